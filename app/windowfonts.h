#pragma once

// The window's fonts. The form asks for "MS Sans Serif" and its displays for
// "Arial", which a Linux desktop rarely has; asking Qt for a missing family
// costs a fontconfig fallback search for every size and widget, so the first
// family present is chosen once and every font names only that one.

#include <QFont>

// The form's font (labels, buttons, status bar) at a pixel size.
QFont WindowFont(int pixelSize);

// The large displays' font at a pixel size.
QFont DisplayFont(int pixelSize);

// Makes a font the program's while it lives, then gives the program back
// its own. Qt's line edits lay their text out once in the program's font
// before taking their own: made under the window's font, they spare the
// start a font engine for the desktop's font, which the window never draws
// with, while dialogs keep the desktop's.
class TProgramFontScope {
public:
    explicit TProgramFontScope(const QFont &font);
    ~TProgramFontScope();
    TProgramFontScope(const TProgramFontScope &) = delete;
    TProgramFontScope &operator=(const TProgramFontScope &) = delete;

private:
    QFont program_;
};
