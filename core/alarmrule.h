#pragma once

// The alarm of one channel as a pure state machine: each reading's shown
// number, judged against the channel's limits, moves its state; so does an
// acknowledgement. A value equal to a limit is not beyond it. An alarm starts
// after `delay` readings in a row beyond a limit, going at once to the worse
// state those readings reach; it eases or ends when a reading is back inside
// by more than the hysteresis; it stays unacknowledged (latched), even once
// back to normal, until someone acknowledges it.

#include "board/alarmevent.h"
#include "config/alarmsettings.h"

#include <optional>

namespace varnix {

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

} // namespace varnix
