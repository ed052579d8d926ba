#pragma once

// The number format of the program's own locale, Brazilian Portuguese, that
// most cases read and write with.

#include "board/reading.h"

inline const varnix::NumberFormat PtBr{",", "."};
