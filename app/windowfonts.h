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
