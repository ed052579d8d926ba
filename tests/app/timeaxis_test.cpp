/*
 * Tests the time-axis helpers. TimeAxisFor chooses a round tick step, a first and last tick around
 * the data and a label format, from a span in UTC milliseconds, a plot width and a UTC offset.
 * TimeAxisWithin keeps the ends it is given, and TimeTicks lists the ticks that lie between them.
 * A parameterised table covers typical spans, and loops cover the extremes of 64-bit times.
 */
#include "app/timeaxis.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QDateTime>

using varnix::TimeAxis;
using varnix::TimeAxisFor;
using varnix::TimeAxisWithin;
using varnix::TimeTicks;

namespace {

// Durations in milliseconds, the unit of all the times here.
constexpr qint64 Second = 1000, Minute = 60 * Second, Hour = 60 * Minute, Day = 24 * Hour;

// Appending Z makes the text parse as UTC; an unparsable text fails the test at the caller.
qint64 Utc(const char *isoTime)
{
    const QDateTime time = QDateTime::fromString(QString(isoTime) + 'Z', Qt::ISODateWithMs);
    EXPECT_TRUE(time.isValid()) << isoTime;
    return time.toMSecsSinceEpoch();
}

// Formats as UTC and drops the trailing Z, so failures print times in the table's own form.
std::string Iso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).chopped(1).toStdString();
}

struct TimeCase {
    const char *name;
    const char *first, *last; // UTC
    int widthPx;
    int utcOffsetSeconds;
    qint64 stepMs;
    const char *firstTick, *lastTick; // UTC
    const char *format;
};

// Lets gtest print a case by its name alone.
void PrintTo(const TimeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Ticks fall on multiples of the step counted from the epoch in local time: with a 500-day step,
// 2020-08-26 is day 18500, 37 times 500, and in India (+5:30) 05:30 UTC is 11:00 local.
const TimeCase TimeCases[] = {
    {"eleven seconds", "2023-11-14T23:55:00.400", "2023-11-14T23:55:11", 450, 0, 5 * Second, "2023-11-14T23:55:00",
     "2023-11-14T23:55:15", "HH:mm:ss"},
    {"a narrow plot", "2023-11-14T23:55:00.400", "2023-11-14T23:55:11", 100, 0, 15 * Second, "2023-11-14T23:55:00",
     "2023-11-14T23:55:15", "HH:mm:ss"},
    {"one minute", "2023-11-14T12:00:10", "2023-11-14T12:01:05", 450, 0, 15 * Second, "2023-11-14T12:00:00",
     "2023-11-14T12:01:15", "HH:mm:ss"},
    {"forty minutes", "2023-11-14T10:03:20", "2023-11-14T10:43:00", 450, 0, 10 * Minute, "2023-11-14T10:00:00",
     "2023-11-14T10:50:00", "HH:mm"},
    {"overnight", "2023-11-14T22:10:00", "2023-11-15T03:20:00", 450, 0, 2 * Hour, "2023-11-14T22:00:00",
     "2023-11-15T04:00:00", "dd/MM HH:mm"},
    {"a day in Brasília", "2023-11-14T04:10:00", "2023-11-14T22:20:00", 450, -3 * 3600, 3 * Hour,
     "2023-11-14T03:00:00", "2023-11-15T00:00:00", "HH:mm"},
    {"hours in India", "2023-11-14T06:10:00", "2023-11-14T12:50:00", 450, 5 * 3600 + 1800, 1 * Hour,
     "2023-11-14T05:30:00", "2023-11-14T13:30:00", "HH:mm"},
    {"three weeks", "2023-11-01T10:00:00", "2023-11-22T08:00:00", 450, 0, 5 * Day, "2023-10-30T00:00:00",
     "2023-11-24T00:00:00", "dd/MM"},
    {"across the new year", "2023-12-20T10:00:00", "2024-01-10T08:00:00", 450, 0, 5 * Day, "2023-12-19T00:00:00",
     "2024-01-13T00:00:00", "dd/MM/yyyy"},
    {"years", "2021-06-01T00:00:00", "2024-02-01T00:00:00", 450, 0, 500 * Day, "2020-08-26T00:00:00",
     "2024-10-04T00:00:00", "dd/MM/yyyy"},
    {"no span", "2023-11-14T12:00:00.500", "2023-11-14T12:00:00.500", 450, 0, 1 * Second, "2023-11-14T12:00:00",
     "2023-11-14T12:00:01", "HH:mm:ss"},
    {"before 1970", "1969-12-31T23:59:58.500", "1970-01-01T00:00:03", 450, 0, 5 * Second, "1969-12-31T23:59:55",
     "1970-01-01T00:00:05", "dd/MM/yyyy HH:mm:ss"},
};

// Parameterised fixture that runs one test for each row of TimeCases.
class TimeAxisRule : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeAxisRule, TicksOnRoundStepsThatFitTheirLabels)
{
    const TimeCase &c = GetParam();
    const TimeAxis axis = TimeAxisFor(Utc(c.first), Utc(c.last), c.widthPx, c.utcOffsetSeconds);
    EXPECT_EQ(axis.stepMs, c.stepMs);
    EXPECT_EQ(Iso(axis.firstMs), Iso(Utc(c.firstTick)));
    EXPECT_EQ(Iso(axis.lastMs), Iso(Utc(c.lastTick)));
    EXPECT_EQ(axis.format, QString(c.format));
    // Qt spaces the ticks evenly by their count: every one falls on a step.
    EXPECT_EQ(axis.firstMs + (axis.tickCount - 1) * axis.stepMs, axis.lastMs);
    EXPECT_LE(axis.firstMs, Utc(c.first));
    EXPECT_GE(axis.lastMs, Utc(c.last));
}

// gtest names allow only letters, digits and underscores, so every other byte becomes '_'; the
// cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, TimeAxisRule, testing::ValuesIn(TimeCases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Whatever the span, a handful of ticks that stay within 64 bits.
TEST(TimeAxisExtremes, AnySpanGetsAFewTicks)
{
    // Spans from none to the largest 64-bit value, each tried from four starting points.
    const qint64 spans[] = {0, 1, 999, Day, 1000 * 365 * Day, std::numeric_limits<qint64>::max()};
    for (qint64 span : spans) {
        for (qint64 first : {std::numeric_limits<qint64>::min(), qint64(-1), qint64(0), qint64(1'700'000'000'000)}) {
            // Clamps the end to the largest value when the start plus the span would overflow; for
            // example, 1'700'000'000'000 plus the maximum span gives the maximum.
            const qint64 last = span > std::numeric_limits<qint64>::max() - std::max<qint64>(first, 0)
                                    ? std::numeric_limits<qint64>::max()
                                    : first + span;
            const TimeAxis axis = TimeAxisFor(first, last, 450, 0);
            // However extreme the span, the axis has 2 to 8 ticks and its step arithmetic reaches
            // the last tick exactly.
            EXPECT_GE(axis.tickCount, 2) << first << " + " << span;
            EXPECT_LE(axis.tickCount, 8) << first << " + " << span;
            EXPECT_LT(axis.firstMs, axis.lastMs);
            EXPECT_EQ(axis.firstMs + (axis.tickCount - 1) * axis.stepMs, axis.lastMs);
        }
    }
}

} // namespace

// A zoomed chart's axis ends where the stretch shown ends, its ticks still on
// the step's multiples in local time.
TEST(TimeAxisWithin, EndsWhereAskedWithTicksOnRoundSteps)
{
    // Zoomed stretches with odd ends, one of them only a second long, in three UTC offsets.
    const struct {
        const char *first, *last;
        int utcOffsetSeconds;
    } cases[] = {
        {"2023-11-14T10:03:17.300", "2023-11-14T10:04:02.100", 0},
        {"2023-11-14T10:03:17.300", "2023-11-14T13:44:00", -3 * 3600},
        {"2023-11-14T12:00:00.250", "2023-11-14T12:00:01.250", 0},
        {"2023-11-13T22:10:00", "2023-11-15T03:20:00", 5 * 3600 + 1800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const TimeAxis axis = TimeAxisWithin(Utc(c.first), Utc(c.last), 450, c.utcOffsetSeconds);
        EXPECT_EQ(axis.firstMs, Utc(c.first));
        EXPECT_EQ(axis.lastMs, Utc(c.last));
        // The label format is the one TimeAxisFor would choose for the same stretch.
        EXPECT_EQ(axis.format, TimeAxisFor(Utc(c.first), Utc(c.last), 450, c.utcOffsetSeconds).format);
        const std::vector<qint64> ticks = TimeTicks(axis, c.utcOffsetSeconds);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(qint64(ticks.size()), axis.tickCount);
        for (qint64 t : ticks) {
            // Adding the offset in milliseconds gives local time, where each tick must be a
            // multiple of the step.
            EXPECT_EQ((t + c.utcOffsetSeconds * 1000LL) % axis.stepMs, 0) << Iso(t);
            EXPECT_GE(t, axis.firstMs);
            EXPECT_LE(t, axis.lastMs);
        }
        // No multiple of the step is left out at either end of the stretch.
        EXPECT_LT(ticks.front() - axis.stepMs, axis.firstMs);
        EXPECT_GT(ticks.back() + axis.stepMs, axis.lastMs);
    }
}
