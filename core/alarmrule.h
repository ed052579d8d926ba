#pragma once

// The alarm of one channel as a pure state machine: each reading's shown
// number, judged against the channel's limits, moves its state; so does an
// acknowledgement. A value equal to a limit is not beyond it. An alarm starts
// after `delay` readings in a row beyond a limit, going at once to the worse
// state those readings reach; it eases or ends when a reading is back inside
// by more than the hysteresis; it stays unacknowledged (latched), even once
// back to normal, until someone acknowledges it.

#include "config/alarmsettings.h"

#include <optional>

namespace varnix {

enum class AlarmLevel { Normal, Alert, Critical };

enum class AlarmChange {
    Start,        // from normal into an alarm
    Severity,     // from one alarm state to the other
    Return,       // back to normal
    Acknowledged,
};

struct AlarmState {
    AlarmLevel level = AlarmLevel::Normal;
    bool acknowledged = true;
    // The limit the present alarm crossed, or the last one crossed once it
    // returned.
    std::optional<double> limit;
    // Readings in a row beyond the limits of a worse state than the present one.
    int beyond = 0;

    // Shown as an alarm: in alarm, or returned but not yet acknowledged.
    bool Marked() const { return level != AlarmLevel::Normal || !acknowledged; }
    bool operator==(const AlarmState &) const = default;
};

struct AlarmStep {
    AlarmState state;
    std::optional<AlarmChange> change;
};

AlarmStep JudgeAlarm(const AlarmState &state, const ChannelLimits &limits, double shownValue);
AlarmStep AcknowledgeAlarm(const AlarmState &state);

// "normal", "alerta", "critico": as published and recorded.
const char *AlarmLevelName(AlarmLevel level);
// As the page and the messages show it: "normal", "alerta", "crítico".
const char *AlarmLevelText(AlarmLevel level);
// "início", "mudança", "retorno", "reconhecimento".
const char *AlarmChangeText(AlarmChange change);

} // namespace varnix
