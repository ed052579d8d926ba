#pragma once

#include <QIcon>

// The icon of "&Fechar": a small cross drawn on the spot. The style's own
// close icon is read from several image files, a visible part of the
// window's start-up for sixteen pixels.
QIcon CloseIcon();
