/*
 * Thins readings for drawing and finds the reading nearest a moment, both by walking a SeriesIndex
 * over a time range. Decimate splits the range into equal columns and keeps the lowest and highest
 * value per column and line. It takes a block's count summaries whole when the block falls in one
 * column, and the block's single readings otherwise. NearestReading searches windows that widen
 * around the moment and skips blocks that hold no reading of the line.
 */
#include "record/decimation.h"

#include <algorithm>
#include <limits>

namespace varnix {

namespace {

// The lowest and highest value seen in one column; on equal values the earlier time wins.
struct Column {
    ChartPoint low{0, 0};
    ChartPoint high{0, 0};
    bool used = false;

    void Take(std::int64_t timeMs, double value)
    {
        if (!used || value < low.value || (value == low.value && timeMs < low.timeMs))
            low = {timeMs, value};
        if (!used || value > high.value || (value == high.value && timeMs < high.timeMs))
            high = {timeMs, value};
        used = true;
    }
};

} // namespace

std::array<std::vector<ChartPoint>, SeriesLineCount> Decimate(const SeriesIndex &index, std::int64_t fromMs,
                                                              std::int64_t toMs, int columns)
{
    std::array<std::vector<ChartPoint>, SeriesLineCount> lines;
    const ReadingHistory *history = index.History();
    if (history == nullptr || fromMs > toMs || columns < 1)
        return lines;
    // In long double: a span of the whole clock times a column count would
    // overflow 64 bits.
    const long double span = static_cast<long double>(toMs) - fromMs + 1;
    // From 0 to 999 with 10 columns, span is 1000 and t 999 maps to 9.99, truncated to column 9.
    // The min keeps a time at toMs in the last column even after rounding.
    const auto columnOf = [&](std::int64_t t) {
        return std::min(columns - 1, static_cast<int>((static_cast<long double>(t) - fromMs) * columns / span));
    };
    std::array<std::vector<Column>, SeriesLineCount> grid;
    for (auto &g : grid)
        g.assign(std::size_t(columns), Column{});
    index.Visit(
        fromMs, toMs,
        [&](const SeriesIndex::Block &b) {
            // A block is taken from its summaries only when its first and last times share a
            // column; returning false makes Visit hand over its readings one by one instead.
            const int c = columnOf(b.firstMs);
            if (c != columnOf(b.lastMs))
                return false;
            for (const CountSummary &s : b.summaries) {
                Column &column = grid[s.line][std::size_t(c)];
                column.Take(s.lowTimeMs, double(history->ValueOf(s.lowCount, s.settings)));
                column.Take(s.highTimeMs, double(history->ValueOf(s.highCount, s.settings)));
            }
            return true;
        },
        [&](const RecordedReading &r) {
            grid[SeriesLineOf(r)][std::size_t(columnOf(r.timeMs))].Take(r.timeMs, double(history->Value(r)));
        });
    for (int line = 0; line < SeriesLineCount; ++line) {
        std::vector<ChartPoint> &points = lines[line];
        for (const Column &c : grid[line]) {
            if (!c.used)
                continue;
            // Each column adds its low and high in time order, so the drawn line never goes back
            // in time. A column whose low and high are the same point adds it once, so a line gets
            // at most two points per column.
            const bool lowFirst = c.low.timeMs <= c.high.timeMs;
            points.push_back(lowFirst ? c.low : c.high);
            if (c.low.timeMs != c.high.timeMs || c.low.value != c.high.value)
                points.push_back(lowFirst ? c.high : c.low);
        }
    }
    return lines;
}

std::optional<RecordedReading> NearestReading(const SeriesIndex &index, int line, std::int64_t timeMs)
{
    std::optional<RecordedReading> best;
    std::uint64_t bestDistance = std::numeric_limits<std::uint64_t>::max();
    // Computed in unsigned 64 bits, where the gap between any two int64 times fits without
    // overflow.
    const auto distance = [&](std::int64_t t) {
        return t >= timeMs ? std::uint64_t(t) - std::uint64_t(timeMs) : std::uint64_t(timeMs) - std::uint64_t(t);
    };
    const auto consider = [&](const RecordedReading &r) {
        if (SeriesLineOf(r) != line)
            return;
        const std::uint64_t d = distance(r.timeMs);
        // Passes overlap, so a reading may be considered more than once; on equal distance the
        // earlier reading wins.
        if (d < bestDistance || (d == bestDistance && best && r.timeMs < best->timeMs)) {
            best = r;
            bestDistance = d;
        }
    };
    // Returning true tells Visit the block is handled, so blocks whose summaries show no reading
    // of the line are skipped without reading them.
    const auto hasLine = [&](const SeriesIndex::Block &b) {
        return std::any_of(b.summaries.begin(), b.summaries.end(), [&](const CountSummary &s) { return s.line == line; });
    };
    // Widening windows around the moment: the first that holds a reading of
    // the line bounds the search, and a last pass over that bound settles ties
    // and readings out of time order.
    std::uint64_t radius = 1000;
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min(), highest = std::numeric_limits<std::int64_t>::max();
    // Computed in long double and clamped, so a window near either end of the int64 range does not
    // overflow.
    const auto clampedRange = [&](std::uint64_t r, std::int64_t &from, std::int64_t &to) {
        const long double f = static_cast<long double>(timeMs) - r, t = static_cast<long double>(timeMs) + r;
        from = f < lowest ? lowest : static_cast<std::int64_t>(f);
        to = t > highest ? highest : static_cast<std::int64_t>(t);
    };
    for (;;) {
        std::int64_t from, to;
        clampedRange(radius, from, to);
        bool any = false;
        index.Visit(
            from, to, [&](const SeriesIndex::Block &b) { return !hasLine(b); },
            [&](const RecordedReading &r) {
                if (SeriesLineOf(r) == line)
                    any = true;
                consider(r);
            });
        // Every reading in the window [t−r, t+r] is within r, and every reading outside it is
        // farther, so the best one found is the nearest overall. The loop also ends once the
        // window spans all time, so a line with no reading gives nothing.
        if (any || (from == lowest && to == highest))
            break;
        // The radius grows 16-fold from 1000 ms and saturates at the largest value instead of
        // wrapping.
        radius = radius > std::numeric_limits<std::uint64_t>::max() / 16 ? std::numeric_limits<std::uint64_t>::max()
                                                                          : radius * 16;
    }
    return best;
}

} // namespace varnix
