/*
 * Computes each alarm step as a pure function of the previous state, the channel's limits and one
 * value. BeyondLimits finds the worst level the value passes, and JudgeAlarm counts towards a
 * worse level, holds, eases from critical to alert or returns to normal. Nothing is stored here:
 * the caller keeps the returned state and passes it back with the next reading.
 */
#include "core/alarmrule.h"

namespace varnix {

namespace {

struct Beyond {
    AlarmLevel level = AlarmLevel::Normal;
    std::optional<double> limit;
};

Beyond BeyondLimits(const ChannelLimits &limits, double value)
{
    // Critical is checked before alert, and high before low, so a value past both high and
    // highCritical gives Critical with highCritical as its limit.
    if (limits.highCritical && value > *limits.highCritical)
        return {AlarmLevel::Critical, limits.highCritical};
    if (limits.lowCritical && value < *limits.lowCritical)
        return {AlarmLevel::Critical, limits.lowCritical};
    if (limits.high && value > *limits.high)
        return {AlarmLevel::Alert, limits.high};
    if (limits.low && value < *limits.low)
        return {AlarmLevel::Alert, limits.low};
    return {};
}

// Inside the limits of the level by more than the hysteresis, on both sides.
bool InsideBy(const ChannelLimits &limits, AlarmLevel level, double value)
{
    const auto &low = level == AlarmLevel::Critical ? limits.lowCritical : limits.low;
    const auto &high = level == AlarmLevel::Critical ? limits.highCritical : limits.high;
    // Example: low 10, hysteresis 0.5 gives 10.4 not inside and 10.6 inside; an absent limit
    // counts as met on its side.
    return (!low || value > *low + limits.hysteresis) && (!high || value < *high - limits.hysteresis);
}

// The alarm limit on the side of the critical one crossed, or the other
// side's when that side has none.
std::optional<double> AlertLimitBeside(const ChannelLimits &limits, const std::optional<double> &critical)
{
    // The crossed side is found by comparing the stored limit's value with highCritical; if it
    // matches neither, it counts as the low side.
    const bool high = critical && limits.highCritical && *critical == *limits.highCritical;
    const auto &same = high ? limits.high : limits.low;
    return same ? same : (high ? limits.low : limits.high);
}

} // namespace

AlarmStep JudgeAlarm(const AlarmState &state, const ChannelLimits &limits, double value)
{
    AlarmStep step{state, std::nullopt};
    AlarmState &next = step.state;
    const Beyond beyond = BeyondLimits(limits, value);
    // Only a strictly worse level counts. With delay 3, two readings beyond only raise the counter
    // and the third raises the level; a delay below 1 counts as 1.
    if (beyond.level > state.level) {
        if (++next.beyond >= std::max(1, limits.delay)) {
            step.change = state.level == AlarmLevel::Normal ? AlarmChange::Start : AlarmChange::Severity;
            next.level = beyond.level;
            next.limit = beyond.limit;
            next.acknowledged = false;
            next.beyond = 0;
        }
        return step;
    }
    next.beyond = 0;
    if (state.level == AlarmLevel::Normal)
        return step;
    // Still within the hysteresis of the present level's limits, so the level holds; the limit
    // follows the side crossed now if that level is still passed.
    if (!InsideBy(limits, state.level, value)) {
        if (beyond.level == state.level)
            next.limit = beyond.limit;
        return step;
    }
    if (state.level == AlarmLevel::Critical && !InsideBy(limits, AlarmLevel::Alert, value)) {
        next.level = AlarmLevel::Alert;
        next.limit = beyond.level == AlarmLevel::Alert ? beyond.limit : AlertLimitBeside(limits, state.limit);
        step.change = AlarmChange::Severity;
        return step;
    }
    // The acknowledged flag and the limit stay as they were, so a returned alarm stays marked
    // until someone acknowledges it.
    next.level = AlarmLevel::Normal;
    step.change = AlarmChange::Return;
    return step;
}

AlarmStep AcknowledgeAlarm(const AlarmState &state)
{
    AlarmStep step{state, std::nullopt};
    if (!state.acknowledged) {
        step.state.acknowledged = true;
        step.change = AlarmChange::Acknowledged;
    }
    return step;
}

} // namespace varnix
