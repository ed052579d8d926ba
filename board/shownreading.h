#pragma once

// One reading as the monitor showed it: when, what the frame said, the text
// on the display, and the channel's settings at that moment. Everything that
// keeps or passes on readings (the history, the chart, a recorder, a
// publisher) takes this one value, so none of them reads the window.

#include "board/reading.h"

#include <cstdint>
#include <string>

namespace varnix {

struct ShownReading {
    std::int64_t timeMs = 0; // since the epoch, UTC
    int utcOffsetMinutes = 0;
    DisplayText shown;       // display, text, frame, precision and ratio used
    std::string title;       // the channel's saved title, as its label shows it
    std::string unit;
    std::string ratioText;   // the ratio as typed
    bool recordFlag = false; // the channel's "Registro dos dados" box
};

} // namespace varnix
