#pragma once

// The chart's time axis: ticks on round steps (1, 2, 5, 10, 15, 30 seconds;
// 1, 2, 5, 10, 15, 30 minutes; 1, 2, 3, 6, 12 hours; 1, 2, 5, 10, ... days),
// in local time, as many as their labels leave room for. The axis runs from
// one tick to another, so that ticks spaced evenly by count, as Qt places
// them, fall on the round steps.

#include <QString>
#include <QtGlobal>

#include <vector>

namespace varnix {

struct TimeAxis {
    // Milliseconds since the epoch: the first and last ticks, the axis's ends.
    qint64 firstMs = 0;
    qint64 lastMs = 60'000;
    qint64 stepMs = 10'000;
    int tickCount = 7;
    // QDateTime's format: the date when the axis spans more than one day,
    // the year when it spans more than one year.
    QString format = QStringLiteral("HH:mm:ss");
};

// Ticks over [firstMs, lastMs] for a plot widthPx pixels wide, in a zone
// utcOffsetSeconds ahead of UTC.
TimeAxis TimeAxisFor(qint64 firstMs, qint64 lastMs, int widthPx, int utcOffsetSeconds);

// The same ticks over exactly [firstMs, lastMs]: a zoomed or panned chart
// moves smoothly while its labels stay on round steps.
TimeAxis TimeAxisWithin(qint64 firstMs, qint64 lastMs, int widthPx, int utcOffsetSeconds);

// The multiples of the axis's step in local time from its first end to its last.
std::vector<qint64> TimeTicks(const TimeAxis &axis, int utcOffsetSeconds);

} // namespace varnix
