/*
 * Checks Decimate, which draws a SeriesIndex synced from a ReadingHistory as one ChartPoint list
 * per line over a time range and column count. It also checks NearestReading, which finds the
 * reading of one line closest to a time. Each test Appends readings and Syncs the index before
 * querying it.
 */
#include "record/decimation.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnix;

namespace {

constexpr std::int64_t Start = 1'700'000'000'000;

// True when any point has exactly this time and value, wherever it lies in the list.
bool Holds(const std::vector<ChartPoint> &points, std::int64_t timeMs, double value)
{
    return std::any_of(points.begin(), points.end(),
                       [&](const ChartPoint &p) { return p.timeMs == timeMs && p.value == value; });
}

// A million readings of five channels, 400 ms apart, with one reading of
// channel 3 at the top of the scale among readings near its bottom.
TEST(Decimation, ASpikeInAMillionReadingsIsDrawnAtEveryZoom)
{
    ReadingHistory h(1'000'000);
    const std::uint32_t s = h.Intern({"a", "V", 1, 3, 0});
    const std::size_t spikeAt = 654'322;
    for (std::size_t i = 0; i < 1'000'000; ++i)
        h.Append({Start + std::int64_t(i) * 400, s, std::uint16_t(i == spikeAt ? 1023 : 10 + i % 3), std::uint8_t(i % 5)});
    ASSERT_EQ(SeriesLineOf(h.At(spikeAt)), 2);
    SeriesIndex index;
    index.Sync(h);
    const std::int64_t spikeMs = h.At(spikeAt).timeMs;
    const double spike = double(h.Value(h.At(spikeAt)));
    // The views run from the whole 400,000,000 ms span, once in a single column, down to windows
    // of a few milliseconds and a zero-width range at the spike.
    const struct {
        std::int64_t from, to;
        int columns;
    } views[] = {
        {Start, Start + 400'000'000, 500},         {Start, Start + 400'000'000, 1},
        {spikeMs - 3'600'000, spikeMs + 60'000, 428}, {spikeMs - 7, spikeMs + 1'000, 300},
        {spikeMs, spikeMs, 10},                     {spikeMs - 100'000'000, spikeMs + 3, 977},
    };
    for (const auto &v : views) {
        SCOPED_TRACE(testing::Message() << v.from - Start << " to " << v.to - Start << " in " << v.columns);
        const auto lines = Decimate(index, v.from, v.to, v.columns);
        EXPECT_TRUE(Holds(lines[2], spikeMs, spike));
        for (const auto &line : lines) {
            // No line may hold more than two points per column.
            EXPECT_LE(line.size(), 2u * std::size_t(v.columns));
            EXPECT_TRUE(std::is_sorted(line.begin(), line.end(),
                                       [](const ChartPoint &a, const ChartPoint &b) { return a.timeMs < b.timeMs; }));
        }
        EXPECT_TRUE(lines[5].empty());
    }
}

TEST(Decimation, FewReadingsAreDrawnAsTheyAreWithinTheRange)
{
    ReadingHistory h;
    const std::uint32_t s = h.Intern({"a", "V", 2, 3, 0});
    h.Append({1000, s, 100, 0});
    h.Append({1400, s, 200, 0});
    h.Append({1400, s, 300, 7}); // raw volts, on the last line
    h.Append({5000, s, 400, 0});
    SeriesIndex index;
    index.Sync(h);
    // The reading at 5000 lies past the range end of 4999 and is left out.
    const auto lines = Decimate(index, 1000, 4999, 100);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0].timeMs, 1000);
    EXPECT_EQ(lines[0][0].value, double(h.Value(h.At(0))));
    EXPECT_EQ(lines[0][1].timeMs, 1400);
    ASSERT_EQ(lines[5].size(), 1u);
    EXPECT_EQ(lines[5][0].value, double(h.Value(h.At(2))));
}

TEST(NearestReading, IsTheReadingOfTheLineClosestInTime)
{
    ReadingHistory h;
    const std::uint32_t s = h.Intern({"a", "V", 1, 3, 0});
    h.Append({1000, s, 1, 0});
    h.Append({2000, s, 2, 0});
    h.Append({2100, s, 3, 1});
    h.Append({4000, s, 4, 0});
    SeriesIndex index;
    index.Sync(h);
    const struct {
        int line;
        std::int64_t at;
        int count; // of the reading found; 0 for none
    } cases[] = {
        {0, 0, 1},     {0, 1000, 1}, {0, 1499, 1}, {0, 1500, 1}, {0, 1501, 2},
        {0, 2100, 2},  {0, 3001, 4}, {0, 9'000'000'000'000, 4},  {1, 0, 3}, {2, 2000, 0},
    };
    for (const auto &c : cases) {
        const auto r = NearestReading(index, c.line, c.at);
        if (c.count == 0)
            EXPECT_FALSE(r) << c.at;
        else
            EXPECT_TRUE(r && r->rawCount == c.count) << "line " << c.line << " at " << c.at;
    }
}

} // namespace
