#pragma once

// A channel's alarm as the readings' consumers see it: its states, one
// transition as it is listed, recorded, published and logged, and the number
// an alarm judges a reading by. Pure: the rule that moves the states is
// core/alarmrule.h.

#include "board/shownreading.h"

#include <cstdint>
#include <optional>
#include <string>

namespace varnix {

enum class AlarmLevel { Normal, Alert, Critical };

enum class AlarmChange {
    Start,        // from normal into an alarm
    Severity,     // from one alarm state to the other
    Return,       // back to normal
    Acknowledged,
};

// "normal", "alerta", "critico": as published and recorded.
const char *AlarmLevelName(AlarmLevel level);
// As the page and the messages show it: "normal", "alerta", "crítico".
const char *AlarmLevelText(AlarmLevel level);
// "início", "mudança", "retorno", "reconhecimento".
const char *AlarmChangeText(AlarmChange change);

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

// Whether the transition raises an alarm: one begins, or one worsens to
// crítico. The alarm's sound starts again for it; an easing to alerta, a
// return or an acknowledgement raises nothing.
bool AlarmRaised(const AlarmEvent &event);

// The number the display shows: the scaled value rounded as its text is.
double ShownValue(const DisplayText &shown);

// Whether a reading is one channel's (a raw-volts frame is nobody's).
bool IsChannelReading(const ShownReading &reading);

// The shortest text that reads back as the same number, with this decimal
// separator: how limits are kept in the settings file and the events rows.
std::string ShortestNumberText(double value, const std::string &decimalSeparator = ".");

// The one line a logger writes of it, the limit in the locale's format:
// "Alarme no canal 2 (Pressão): crítico, 4,950 V (limite 4,9)".
std::string AlarmMessage(const AlarmEvent &event, const NumberFormat &format);

} // namespace varnix
