#pragma once

// One transition of a channel's alarm, as it is listed, recorded, published
// and logged, and the number an alarm judges a reading by.

#include "board/shownreading.h"
#include "core/alarmrule.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnix {

struct AlarmEvent {
    std::int64_t timeMs = 0; // since the epoch, UTC
    int utcOffsetMinutes = 0;
    int channel = 1;
    std::string title;
    AlarmChange change = AlarmChange::Start;
    AlarmLevel level = AlarmLevel::Normal; // the state it went to
    bool acknowledged = false;
    // The reading it was judged on (for an acknowledgement, the last one),
    // if there was one.
    std::optional<double> value;
    std::string text;
    std::optional<double> limit;
};

// The number the display shows: the scaled value rounded as its text is.
double ShownValue(const DisplayText &shown);

// Whether a reading is one channel's (a raw-volts frame is nobody's).
bool IsChannelReading(const ShownReading &reading);

// {"time":..., "channel":n, "title":..., "state":"critico",
//  "acknowledged":false, "value":4.95, "text":"4,950 V", "limit":4.9},
// value and limit null where there is none.
std::string AlarmPayload(const AlarmEvent &event);

// The one line a logger writes of it, the limit in the locale's format:
// "Alarme no canal 2 (Pressão): crítico, 4,950 V (limite 4,9)".
std::string AlarmMessage(const AlarmEvent &event, const NumberFormat &format);

} // namespace varnix
