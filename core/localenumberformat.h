#pragma once

// The separators readings are written with, taken from a locale.

#include "board/reading.h"

#include <QLocale>

// Qt's C locale names "," as its group separator although it groups
// nothing; a locale without grouping gives an empty thousands separator.
varnix::NumberFormat LocaleNumberFormat(const QLocale &locale);
