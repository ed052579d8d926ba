#pragma once

// The statistics of each line's readings over a stretch of time, edges
// included, from a record's block summaries (see seriesindex.h), and their
// texts as the displays write readings.

#include "board/reading.h"
#include "record/seriesindex.h"

#include <array>
#include <cstdint>
#include <string>

namespace varnix {

struct RangeStatistics {
    std::uint64_t count = 0;
    long double low = 0;
    long double high = 0;
    long double mean = 0;
    // The sample standard deviation; 0 below two readings.
    long double deviation = 0;
};

std::array<RangeStatistics, SeriesLineCount> StatisticsOf(const SeriesIndex &index, std::int64_t fromMs,
                                                          std::int64_t toMs);

// Each value as a display writes a reading ("4,995 V") at `precision`
// decimals; the count as a bare number. Where a value has no meaning (no
// reading; a deviation of fewer than two) its text is a dash.
struct StatisticsTexts {
    std::string count;
    std::string low;
    std::string high;
    std::string mean;
    std::string deviation;
};

inline constexpr const char *NoStatistic = "—";

StatisticsTexts StatisticsTextsOf(const RangeStatistics &statistics, int precision, const std::string &unit,
                                  const NumberFormat &format);

} // namespace varnix
