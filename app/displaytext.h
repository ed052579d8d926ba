#pragma once

// The channel displays: a reading is shown whole, from its first character.

#include <QString>

class QFont;
class QLineEdit;

inline constexpr int DisplayPixelSize = 40;

// Writes text into the display at the 40-pixel display font, or at the
// largest smaller size at which the whole text fits.
void ShowDisplayText(QLineEdit *display, const QString &text);

// The largest pixel size, at most that of font, at which text fits into
// width pixels of a line edit's text area; at least 1.
int FittingPixelSize(const QFont &font, const QString &text, int width);
