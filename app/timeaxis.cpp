/*
 * Picks a time-axis step from a fixed ascending list, taking the finest step whose labels fit the
 * plot width, and rounds the axis ends out to multiples of that step in local time. Local time is
 * a fixed UTC offset, added before the rounding and taken off after it, so the ticks fall on round
 * local clock times. The label format follows from the step and from whether the ends fall on
 * different local days or years. TimeAxisWithin keeps that step and format but puts the ends at
 * the requested range, and TimeTicks lists the step's multiples inside the range.
 */
#include "app/timeaxis.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace varnix {

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;
// About three million years either side of 1970: the tick arithmetic below
// stays far inside 64 bits.
constexpr qint64 FarthestMs = 100'000'000'000'000'000;

// A label's width: its characters at about the chart's label font, and a gap.
constexpr int PixelsPerCharacter = 7;
constexpr int LabelGapPixels = 20;

// Rounds toward negative infinity, not toward zero as C++ division does: FloorDiv(-1, 1000) is -1,
// not 0, so times before 1970 round down like the later ones.
qint64 FloorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The steps in order: the clock's round steps, then 1, 2, 5 times a power
// of ten days, as far as any span needs.
std::vector<qint64> Steps()
{
    std::vector<qint64> steps{1 * Second, 2 * Second, 5 * Second, 10 * Second, 15 * Second, 30 * Second,
                              1 * Minute, 2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute,
                              1 * Hour,   2 * Hour,   3 * Hour,   6 * Hour,    12 * Hour};
    // Stops once the days step passes twice FarthestMs, so even the widest clamped span needs only
    // one or two intervals of the last step.
    for (qint64 days = 1; days * Day <= 2 * FarthestMs; days *= 10)
        for (qint64 m : {1, 2, 5})
            steps.push_back(m * days * Day);
    return steps;
}

std::chrono::year LocalYear(qint64 localMs)
{
    // Floor division puts a local time before 1970 in the day it falls in.
    const std::chrono::sys_days day{std::chrono::days{FloorDiv(localMs, Day)}};
    return std::chrono::year_month_day{day}.year();
}

QString FormatFor(qint64 stepMs, qint64 firstLocalMs, qint64 lastLocalMs)
{
    QString date;
    // A date is shown when the step is whole days or the ends fall on different local days, and
    // the year only when the years differ: a 1 hour step from 23:00 to 01:00 the next day gives
    // "dd/MM HH:mm".
    if (stepMs >= Day || FloorDiv(firstLocalMs, Day) != FloorDiv(lastLocalMs, Day))
        date = LocalYear(firstLocalMs) != LocalYear(lastLocalMs) ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("dd/MM");
    const QString time = stepMs < Minute ? QStringLiteral("HH:mm:ss") : stepMs < Day ? QStringLiteral("HH:mm") : QString();
    if (date.isEmpty())
        return time;
    return time.isEmpty() ? date : date + QLatin1Char(' ') + time;
}

} // namespace

TimeAxis TimeAxisFor(qint64 firstMs, qint64 lastMs, int widthPx, int utcOffsetSeconds)
{
    firstMs = std::clamp(firstMs, -FarthestMs, FarthestMs);
    // Clamping to firstMs also puts the ends in order: a last end before the first becomes the
    // first.
    lastMs = std::clamp(lastMs, firstMs, FarthestMs);
    const qint64 offsetMs = qint64(utcOffsetSeconds) * Second;

    static const std::vector<qint64> steps = Steps();
    TimeAxis axis;
    for (qint64 step : steps) {
        // Ticks fall on multiples of the step in local time.
        const qint64 first = FloorDiv(firstMs + offsetMs, step) * step;
        // Negating before and after the floor rounds the last end up to a multiple of the step.
        qint64 last = -FloorDiv(-(lastMs + offsetMs), step) * step;
        // A range of zero length still gets one interval, so the axis never shrinks to a point.
        if (last == first)
            last += step;
        const qint64 intervals = (last - first) / step;
        const QString format = FormatFor(step, first, last);
        // For example "HH:mm:ss" is 8 characters, so 8 × 7 + 20 = 76 px per label.
        const int labelPx = int(format.size()) * PixelsPerCharacter + LabelGapPixels;
        axis = {first - offsetMs, last - offsetMs, step, int(intervals + 1), format};
        // The first step that fits wins; if none fits, the last one tried stays. The max lets a
        // plot narrower than one label still take a single interval. For 60 s over 400 px, a 10 s
        // step needs 6 × 76 = 456 px and is refused, while 15 s needs 4 × 76 = 304 px and is
        // taken.
        if (intervals * labelPx <= std::max(widthPx, labelPx))
            break;
    }
    return axis;
}

TimeAxis TimeAxisWithin(qint64 firstMs, qint64 lastMs, int widthPx, int utcOffsetSeconds)
{
    TimeAxis axis = TimeAxisFor(firstMs, lastMs, widthPx, utcOffsetSeconds);
    // The ends are clamped as in TimeAxisFor, and tickCount is then recounted from the ticks
    // inside the new ends.
    axis.firstMs = std::clamp(firstMs, -FarthestMs, FarthestMs);
    axis.lastMs = std::clamp(lastMs, axis.firstMs, FarthestMs);
    axis.tickCount = int(TimeTicks(axis, utcOffsetSeconds).size());
    return axis;
}

std::vector<qint64> TimeTicks(const TimeAxis &axis, int utcOffsetSeconds)
{
    const qint64 offsetMs = qint64(utcOffsetSeconds) * Second;
    std::vector<qint64> ticks;
    // The first tick is the first multiple of the step at or after firstMs in local time, and the
    // ticks end at the last one not after lastMs.
    for (qint64 t = -FloorDiv(-(axis.firstMs + offsetMs), axis.stepMs) * axis.stepMs - offsetMs; t <= axis.lastMs;
         t += axis.stepMs)
        ticks.push_back(t);
    return ticks;
}

} // namespace varnix
