// Which transitions raise an alarm: the window's sound and whatever else
// wakes a person go by this one rule.

#include "board/alarmevent.h"

#include <gtest/gtest.h>

namespace {

using varnix::AlarmChange;
using varnix::AlarmLevel;

TEST(AlarmRaised, ABeginningOrAWorseningToCritical)
{
    const struct {
        AlarmChange change;
        AlarmLevel level;
        bool raised;
    } cases[] = {
        {AlarmChange::Start, AlarmLevel::Alert, true},
        {AlarmChange::Start, AlarmLevel::Critical, true},
        {AlarmChange::Severity, AlarmLevel::Critical, true},
        {AlarmChange::Severity, AlarmLevel::Alert, false},
        {AlarmChange::Return, AlarmLevel::Normal, false},
        {AlarmChange::Acknowledged, AlarmLevel::Critical, false},
    };
    for (const auto &c : cases) {
        varnix::AlarmEvent event;
        event.change = c.change;
        event.level = c.level;
        EXPECT_EQ(varnix::AlarmRaised(event), c.raised)
            << varnix::AlarmChangeText(c.change) << " " << varnix::AlarmLevelName(c.level);
    }
}

} // namespace
