/*
 * Checks StatisticsOf, which reads a SeriesIndex synced from a ReadingHistory and returns, for
 * every series line, the count, low, high, mean and sample deviation of the readings whose time
 * lies in an inclusive range. It also checks StatisticsTextsOf, which formats one such result. A
 * four-reading history gives hand-worked values. BruteForce recomputes each line reading by
 * reading, for thousands of readings and for a history that drops its oldest, and
 * ExpectLikeBruteForce compares the two. Each test calls Sync after appending and before asking.
 */
#include "record/rangestatistics.h"
#include "tests/support/ptbr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace varnix;

namespace {

// Channel 1 at ratio 1: counts 512, 256, 768 and 0 are 2.5, 1.25, 3.75 and 0 V,
// one a second from 1 s.
ReadingHistory SmallFixture()
{
    ReadingHistory history;
    const std::uint32_t s = history.Intern({"Canal 1", "V", 1, 3, 0});
    const std::uint16_t counts[] = {512, 256, 768, 0};
    for (int i = 0; i < 4; ++i)
        history.Append({1000 * (i + 1), s, counts[i], 0});
    return history;
}

TEST(RangeStatistics, MatchTheValuesWorkedOutByHandAtTheEdgesOfARange)
{
    const ReadingHistory history = SmallFixture();
    SeriesIndex index;
    index.Sync(history);
    const struct {
        const char *name;
        std::int64_t from, to;
        StatisticsTexts texts;
    } cases[] = {
        // Mean 1.875; squared deviations 0.390625 twice and 3.515625 twice, 7.8125 / 3.
        {"all four", 0, 10'000, {"4", "0,000 V", "3,750 V", "1,875 V", "1,614 V"}},
        {"both edges included", 2000, 3000, {"2", "1,250 V", "3,750 V", "2,500 V", "1,768 V"}},
        {"one reading", 1500, 2500, {"1", "1,250 V", "1,250 V", "1,250 V", "—"}},
        {"one reading at an edge", 4000, 4000, {"1", "0,000 V", "0,000 V", "0,000 V", "—"}},
        {"none after the last", 4001, 9000, {"0", "—", "—", "—", "—"}},
        {"none between two", 1001, 1999, {"0", "—", "—", "—", "—"}},
        // 3.75 and 0: mean 1.875, deviation 1.875 x sqrt 2.
        {"starting between two readings", 2500, 4000, {"2", "0,000 V", "3,750 V", "1,875 V", "2,652 V"}},
    };
    // Both ends of a range count: 2000 to 3000 takes 1.25 and 3.75 V, mean 2.5, squared deviations
    // 1.5625 twice over 2 - 1, sqrt 3.125 = 1.768. One reading gives a dash for the deviation, and
    // no reading a dash for all but the count.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto all = StatisticsOf(index, c.from, c.to);
        const StatisticsTexts t = StatisticsTextsOf(all[0], 3, "V", PtBr);
        EXPECT_EQ(t.count, c.texts.count);
        EXPECT_EQ(t.low, c.texts.low);
        EXPECT_EQ(t.high, c.texts.high);
        EXPECT_EQ(t.mean, c.texts.mean);
        EXPECT_EQ(t.deviation, c.texts.deviation);
        for (int line = 1; line < SeriesLineCount; ++line)
            EXPECT_EQ(all[line].count, 0u) << line;
    }
}

TEST(RangeStatistics, TextsFollowThePrecisionAndTheSeparators)
{
    RangeStatistics s;
    s.count = 3;
    s.low = 1234.5678L;
    s.high = 2000;
    s.mean = 1500.25L;
    s.deviation = 0.04L;
    // PtBr groups thousands with a dot and marks decimals with a comma; NumberFormat{".", ""}
    // gives a dot and no grouping. 1234.5678 rounds to 1234.57 at two places, and 0.04 to 0,0 at
    // one.
    const StatisticsTexts pt = StatisticsTextsOf(s, 1, "bar", PtBr);
    EXPECT_EQ(pt.count, "3");
    EXPECT_EQ(pt.low, "1.234,6 bar");
    EXPECT_EQ(pt.deviation, "0,0 bar");
    const StatisticsTexts c = StatisticsTextsOf(s, 2, "bar", NumberFormat{".", ""});
    EXPECT_EQ(c.low, "1234.57 bar");
    EXPECT_EQ(c.mean, "1500.25 bar");
}

struct Expected {
    std::uint64_t count = 0;
    long double low = 0, high = 0, mean = 0, deviation = 0;
};

// Reading by reading, in two passes.
Expected BruteForce(const ReadingHistory &h, int line, std::int64_t from, std::int64_t to)
{
    Expected e;
    long double sum = 0;
    for (std::size_t i = 0; i < h.Size(); ++i) {
        const RecordedReading &r = h.At(i);
        if (SeriesLineOf(r) != line || r.timeMs < from || r.timeMs > to)
            continue;
        const long double v = h.Value(r);
        e.low = e.count == 0 ? v : std::min(e.low, v);
        e.high = e.count == 0 ? v : std::max(e.high, v);
        sum += v;
        ++e.count;
    }
    if (e.count == 0)
        return e;
    e.mean = sum / e.count;
    long double squares = 0;
    for (std::size_t i = 0; i < h.Size(); ++i) {
        const RecordedReading &r = h.At(i);
        if (SeriesLineOf(r) == line && r.timeMs >= from && r.timeMs <= to)
            squares += (h.Value(r) - e.mean) * (h.Value(r) - e.mean);
    }
    e.deviation = e.count > 1 ? std::sqrt(squares / (e.count - 1)) : 0;
    return e;
}

void ExpectLikeBruteForce(const SeriesIndex &index, const ReadingHistory &h, std::int64_t from, std::int64_t to)
{
    const auto all = StatisticsOf(index, from, to);
    for (int line = 0; line < SeriesLineCount; ++line) {
        SCOPED_TRACE(testing::Message() << "line " << line << " [" << from << ", " << to << "]");
        const Expected e = BruteForce(h, line, from, to);
        const RangeStatistics &s = all[line];
        // ASSERT returns from this function, so a wrong count skips the later lines as well.
        ASSERT_EQ(s.count, e.count);
        if (e.count == 0)
            continue;
        // Low and high are readings themselves, so they must match exactly; mean and deviation get
        // a relative tolerance plus a small absolute one that covers a result of 0.
        EXPECT_EQ(s.low, e.low);
        EXPECT_EQ(s.high, e.high);
        EXPECT_NEAR(double(s.mean), double(e.mean), 1e-12 * std::fabs(double(e.mean)) + 1e-15);
        EXPECT_NEAR(double(s.deviation), double(e.deviation), 1e-9 * std::fabs(double(e.deviation)) + 1e-12);
    }
}

// Thousands of readings, so that whole blocks are summed: every line, a
// ratio that changes midway, a large mean with a small spread (a ratio of
// 0.000001), a clock set back, and ranges across and within blocks.
TEST(RangeStatistics, AgreeWithReadingByReadingOverManyBlocks)
{
    ReadingHistory h(50'000);
    std::mt19937 random(31);
    const std::uint32_t plain = h.Intern({"a", "V", 1, 3, 0});
    const std::uint32_t small = h.Intern({"a", "V", 0.000001L, 3, 0});
    const std::uint32_t negative = h.Intern({"a", "V", -2, 3, 0});
    std::int64_t t = 1'700'000'000'000;
    for (int i = 0; i < 20'000; ++i) {
        // Reading i sits at first + 250·i ms until i = 12,345, which lands 60 s back at first +
        // 3,026,000, so times up to first + 3,086,000 occur twice.
        t += i == 12'345 ? -60'000 : 250;
        const auto channel = std::uint8_t(random() % 7);
        std::uint32_t s = plain;
        if (channel == 2)
            s = small;
        else if (channel == 3 && i > 9000)
            s = negative;
        // Channel 2 has counts 1000 or 1001 at ratio 0.000001: 1000 counts are 4.8828125 V, a
        // value of 4,882,812.5, with a spread of one count.
        const auto count = std::uint16_t(channel == 2 ? 1000 + random() % 2 : random() % 1024);
        h.Append({t, s, count, channel});
    }
    SeriesIndex index;
    index.Sync(h);
    const std::int64_t first = h.At(0).timeMs;
    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
        {first, first},
        {first + 100'000, first + 3'000'000},
        {first + 3'000'100, first + 3'020'100},
        {first + 3'086'000, first + 3'100'000},
        {first + 1'000'001, first + 1'000'249},
    };
    // The last range lies strictly between readings 4000 and 4001, at first + 1,000,000 and first
    // + 1,000,250, so every line must report none.
    for (const auto &[from, to] : ranges)
        ExpectLikeBruteForce(index, h, from, to);
}

// A live record past its capacity: blocks go at the front as readings come.
TEST(RangeStatistics, FollowALiveRecordThatDropsItsOldest)
{
    ReadingHistory h(1000);
    const std::uint32_t s = h.Intern({"a", "V", 1, 3, 0});
    SeriesIndex index;
    for (int i = 0; i < 5000; ++i) {
        h.Append({1000 + i * 10, s, std::uint16_t((i * 37) % 1024), std::uint8_t(i % 5)});
        if (i % 333 == 0 || i == 4999) {
            index.Sync(h);
            ExpectLikeBruteForce(index, h, 0, std::numeric_limits<std::int64_t>::max());
            ExpectLikeBruteForce(index, h, h.At(h.Size() / 3).timeMs, h.At(h.Size() / 2).timeMs);
        }
    }
    h.Clear();
    h.Append({5, h.Intern({"a", "V", 1, 3, 0}), 512, 1});
    index.Sync(h);
    EXPECT_EQ(StatisticsOf(index, 0, 10)[1].count, 1u);
    EXPECT_EQ(StatisticsOf(index, 0, 10'000'000)[0].count, 0u);
}

} // namespace
