// The alarm of one channel, reading by reading: limits, delay, hysteresis,
// severity, return, latch and acknowledgement.

#include "core/alarmrule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using varnix::AlarmChange;
using varnix::AlarmLevel;

// A step: a reading's shown value, or an acknowledgement ("ack").
struct Step {
    std::optional<double> value; // nothing: acknowledge
    AlarmLevel level;
    bool acknowledged;
    std::optional<AlarmChange> change;
    // Checked only when given; level, acknowledgement and change are checked on every step.
    std::optional<double> limit = std::nullopt;
};

struct Case {
    const char *name;
    varnix::ChannelLimits limits;
    std::vector<Step> steps;
};

// One-letter names keep each step on one line of the table.
constexpr auto N = AlarmLevel::Normal;
constexpr auto A = AlarmLevel::Alert;
constexpr auto C = AlarmLevel::Critical;
constexpr auto Start = AlarmChange::Start;
constexpr auto Severity = AlarmChange::Severity;
constexpr auto Return = AlarmChange::Return;
constexpr auto Ack = AlarmChange::Acknowledged;
// An empty optional, so a step written with it acknowledges instead of judging a value.
const std::optional<double> ack;

// Limits run from low critical to high critical, and an empty one means no limit on that side. The
// delay counts readings in a row beyond a limit: with 3, the readings 4.5, 4.5, 3 start the count
// over, and the alert starts on the third 4.5 after that; a return is never held.
varnix::ChannelLimits Limits(std::optional<double> lowCritical, std::optional<double> low, std::optional<double> high,
                             std::optional<double> highCritical, double hysteresis = 0, int delay = 1)
{
    return {lowCritical, low, high, highCritical, hysteresis, delay};
}

class AlarmRule : public testing::TestWithParam<Case> {};

TEST_P(AlarmRule, EachStepMovesTheStateAsItShould)
{
    // A fresh state is Normal and acknowledged, as each case's first steps show; it carries from
    // step to step, while the change belongs to a single step.
    varnix::AlarmState state;
    int i = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        const varnix::AlarmStep next =
            step.value ? varnix::JudgeAlarm(state, GetParam().limits, *step.value) : varnix::AcknowledgeAlarm(state);
        EXPECT_EQ(next.state.level, step.level);
        EXPECT_EQ(next.state.acknowledged, step.acknowledged);
        EXPECT_EQ(next.change, step.change);
        if (step.limit) {
            EXPECT_EQ(next.state.limit, step.limit);
        }
        state = next.state;
    }
}

// A limit is crossed only when strictly exceeded: with 4 and 5, readings of 4.0 and 5.0 change
// nothing while 4.001 and 5.001 do. Leaving takes a value inside by more than the hysteresis: with
// 0.5 above 4, 3.5 holds the alert and 3.49 ends it. With 0.1 under a critical 5, 4.95 stays
// critical and 4.5 eases to an alert as a Severity change. An unacknowledged alarm stays latched
// after its return until acknowledged, and an escalation makes it unacknowledged again.
const Case Cases[] = {
    {"a_value_equal_to_a_limit_is_not_beyond_it", Limits(0, 1, 4, 5),
     {{4.0, N, true, {}}, {1.0, N, true, {}}, {4.001, A, false, Start, 4}, {5.0, A, false, {}},
      {5.001, C, false, Severity, 5}}},
    {"leaving_takes_a_value_inside_by_more_than_the_hysteresis_even_none", Limits({}, {}, 4, {}),
     {{4.5, A, false, Start}, {4.0, A, false, {}}, {3.999, N, false, Return}}},
    {"beyond_each_limit", Limits(0, 1, 4, 5),
     {{0.5, A, false, Start, 1}, {ack, A, true, Ack}, {2, N, true, Return, 1}, {5.5, C, false, Start, 5},
      {ack, C, true, Ack}, {-0.5, C, true, {}, 0}}},
    {"no_limit_no_alarm", Limits({}, {}, {}, {}), {{1e9, N, true, {}}, {-1e9, N, true, {}}}},
    {"one_side_only", Limits({}, {}, 4, {}), {{-100, N, true, {}}, {4.5, A, false, Start, 4}}},
    {"the_delay_counts_readings_in_a_row", Limits({}, {}, 4, {}, 0, 3),
     {{4.5, N, true, {}}, {4.5, N, true, {}}, {3, N, true, {}}, {4.5, N, true, {}}, {4.5, N, true, {}},
      {4.5, A, false, Start, 4}}},
    {"at_once_to_the_worse_state", Limits({}, {}, 4, 5, 0, 2),
     {{4.5, N, true, {}}, {5.5, C, false, Start, 5}}},
    {"a_worse_state_also_waits_for_the_delay", Limits({}, {}, 4, 5, 0, 2),
     {{4.5, N, true, {}}, {4.5, A, false, Start}, {ack, A, true, Ack}, {5.5, A, true, {}},
      {5.5, C, false, Severity, 5}}},
    {"the_hysteresis_keeps_it_until_inside_by_more", Limits({}, 1, 4, {}, 0.5),
     {{4.2, A, false, Start}, {3.8, A, false, {}}, {3.5, A, false, {}}, {3.49, N, false, Return, 4},
      {0.9, A, false, Start, 1}, {1.5, A, false, {}}, {1.51, N, false, Return}}},
    {"critical_eases_to_alert_inside_its_band", Limits({}, {}, 4, 5, 0.1),
     {{5.5, C, false, Start, 5}, {4.95, C, false, {}}, {4.5, A, false, Severity, 4}, {3.95, A, false, {}},
      {3.8, N, false, Return}}},
    {"critical_eases_in_the_alert_deadband_to_alert", Limits({}, {}, 4, 5, 0.1),
     {{5.5, C, false, Start, 5}, {3.95, A, false, Severity, 4}, {3.89, N, false, Return}}},
    {"critical_straight_back_to_normal", Limits({}, {}, 4, 5), {{5.5, C, false, Start}, {2, N, false, Return}}},
    {"the_latch_holds_after_the_return_until_acknowledged", Limits({}, {}, 4, {}),
     {{4.5, A, false, Start}, {2, N, false, Return}, {2, N, false, {}}, {ack, N, true, Ack}, {ack, N, true, {}}}},
    {"an_acknowledged_alarm_goes_quietly_and_a_new_one_latches_again", Limits({}, {}, 4, {}),
     {{4.5, A, false, Start}, {ack, A, true, Ack}, {2, N, true, Return}, {4.5, A, false, Start}}},
    {"acknowledging_nothing_changes_nothing", Limits({}, {}, 4, {}), {{ack, N, true, {}}, {3, N, true, {}}}},
    {"a_jump_across_to_the_other_side_keeps_the_alarm", Limits({}, 1, 4, {}),
     {{4.5, A, false, Start, 4}, {0.5, A, false, {}, 1}, {2, N, false, Return, 1}}},
    {"an_escalation_unacknowledges", Limits({}, {}, 4, 5),
     {{4.5, A, false, Start}, {ack, A, true, Ack}, {5.5, C, false, Severity}, {4.5, A, false, Severity}}},
    {"the_delay_does_not_hold_a_return", Limits({}, {}, 4, {}, 0, 3),
     {{5, N, true, {}}, {5, N, true, {}}, {5, A, false, Start}, {3, N, false, Return}}},
};

// Names each instance after its case, which already uses only letters, digits and underscores as
// gtest needs.
INSTANTIATE_TEST_SUITE_P(Cases, AlarmRule, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
