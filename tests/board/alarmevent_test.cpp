// Which transitions raise an alarm: the window's sound and whatever else
// wakes a person go by this one rule.

#include "board/alarmevent.h"
#include "tests/support/decodingtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

namespace {

// What the display's text says, as a number.
double NumberOf(std::string text)
{
    text = text.substr(0, text.find(' '));
    std::erase(text, '.');
    std::replace(text.begin(), text.end(), ',', '.');
    return std::stod(text);
}

// An alarm judges a reading by the number its display shows, across the
// decoding table, near-halves included.
TEST(ShownValue, TheNumberTheDisplayShows)
{
    for (const DecodingCase &c : DecodingTable) {
        const auto reading = ShownReadingOf(c);
        if (!reading || !varnix::IsChannelReading(*reading))
            continue;
        SCOPED_TRACE(testing::PrintToString(c));
        EXPECT_EQ(varnix::ShownValue(reading->shown), NumberOf(c.text));
    }
}

} // namespace
