#pragma once

// What the chart draws of each line over a stretch of time: for every pixel
// column the lowest and the highest reading, in time order, so that one
// reading far from its neighbours stays drawn among a million; and the
// reading nearest a moment, for the cursor.

#include "record/seriesindex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varnix {

struct ChartPoint {
    std::int64_t timeMs;
    double value;
};

// [fromMs, toMs], edges included, cut into `columns` columns of equal time.
std::array<std::vector<ChartPoint>, SeriesLineCount> Decimate(const SeriesIndex &index, std::int64_t fromMs,
                                                              std::int64_t toMs, int columns);

// The line's reading nearest timeMs (the earlier of two as near), or nothing
// when the line has none.
std::optional<RecordedReading> NearestReading(const SeriesIndex &index, int line, std::int64_t timeMs);

} // namespace varnix
