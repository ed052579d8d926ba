/*
 * Parameterised tests of NiceAxisFor, which turns a low/high pair into an axis of round ticks, and
 * TickLabels, which writes those ticks as text for a locale. An axis carries low, high and step in
 * plotted units (value / 10^exponent), the exponent and the tick positions. Each row of Cases
 * gives the axis expected for one pair and its first and last labels in Brazilian Portuguese.
 * Every row is also checked for rules that hold whatever the values: a finite span, three to seven
 * ticks at equal steps, both inputs inside, and short, distinct labels.
 */
#include "app/niceaxis.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>
#include <string>

using varnix::NiceAxis;
using varnix::NiceAxisFor;
using varnix::TickLabels;

namespace {

// Limits of double that push the axis to its edges: largest, lowest, infinity and the smallest
// subnormal.
constexpr double Max = std::numeric_limits<double>::max();
constexpr double Lowest = std::numeric_limits<double>::lowest();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Tiniest = std::numeric_limits<double>::denorm_min();

struct AxisCase {
    const char *name;
    double low, high;
    // The axis in plotted units, value / 10^exponent.
    double axisLow, axisHigh, step;
    int exponent;
    // In Brazilian Portuguese.
    const char *firstLabel, *lastLabel;
};

// Google Test uses this PrintTo to show a failing parameter by its name.
void PrintTo(const AxisCase &c, std::ostream *os)
{
    *os << c.name;
}

// Example: "a billion", 0..1e9, takes exponent 9, so it is plotted as 0..1 in steps of 0.2 and
// labelled "0,0e+09".."1,0e+09". "upside down" gives the same axis as the ordered pair, and a
// single value gets a small span around it. Infinite inputs end on the same axis as the whole
// range of doubles.
const AxisCase Cases[] = {
    {"the empty chart", 0, 5, 0, 5, 1, 0, "0", "5"},
    {"volts", 0.0048828125, 4.9951171875, 0, 5, 1, 0, "0", "5"},
    {"upside down", 5, 0, 0, 5, 1, 0, "0", "5"},
    {"one value", 2.5, 2.5, 2.35, 2.65, 0.05, 0, "2,35", "2,65"},
    {"all zero", 0, 0, -0.6, 0.6, 0.2, 0, "-0,6", "0,6"},
    {"across zero in tenths", -0.93, 0.31, -1, 0.5, 0.5, 0, "-1,0", "0,5"},
    {"negative only", -4.2, -0.3, -5, 0, 1, 0, "-5", "0"},
    {"mixed signs", -5, 5e6, -1e6, 5e6, 1e6, 0, "-1.000.000", "5.000.000"},
    {"five million", 0, 5e6, 0, 5e6, 1e6, 0, "0", "5.000.000"},
    {"a billion", 0, 1e9, 0, 1, 0.2, 9, "0,0e+09", "1,0e+09"},
    {"a billion alone", 1e9, 1e9, 0.94, 1.06, 0.02, 9, "0,94e+09", "1,06e+09"},
    {"a billion and ten", 1e9, 1e9 + 10, 1, 1.00000001, 2e-9, 9, "1,000000000e+09", "1,000000010e+09"},
    {"ticks a double cannot tell apart", 1e17, 1e17 + 16, 0.9999999994, 1.0000000006, 2e-10, 17,
     "0,9999999994e+17", "1,0000000006e+17"},
    {"a millionth", 0, 1e-6, 0, 1, 0.2, -6, "0,0e-06", "1,0e-06"},
    {"tiny beside zero", 0, 1e-300, 0, 1, 0.2, -300, "0,0e-300", "1,0e-300"},
    {"tiny alone", 1e-300, 1e-300, 0.94, 1.06, 0.02, -300, "0,94e-300", "1,06e-300"},
    {"the smallest subnormal", Tiniest, Tiniest, 4.6, 5.2, 0.1, -324, "4,6e-324", "5,2e-324"},
    {"1e308", 0, 1e308, 0, 1, 0.2, 308, "0,0e+308", "1,0e+308"},
    {"-1e308 to 1e308", -1e308, 1e308, -1, 1, 0.5, 308, "-1,0e+308", "1,0e+308"},
    {"the largest double", Max, Max, 1.7, 1.9, 0.05, 308, "1,70e+308", "1,90e+308"},
    {"the whole range of doubles", Lowest, Max, -2, 2, 1, 308, "-2e+308", "2e+308"},
    {"infinities as the largest", -Inf, Inf, -2, 2, 1, 308, "-2e+308", "2e+308"},
};

class NiceAxisRule : public testing::TestWithParam<AxisCase> {};

TEST_P(NiceAxisRule, RoundTicksOverTheValues)
{
    const AxisCase &c = GetParam();
    const NiceAxis axis = NiceAxisFor(c.low, c.high);
    EXPECT_DOUBLE_EQ(axis.low, c.axisLow);
    EXPECT_DOUBLE_EQ(axis.high, c.axisHigh);
    EXPECT_DOUBLE_EQ(axis.step, c.step);
    EXPECT_EQ(axis.exponent, c.exponent);

    // What Qt gets: a finite span, at most six intervals, every value inside.
    ASSERT_TRUE(std::isfinite(axis.low) && std::isfinite(axis.high) && std::isfinite(axis.high - axis.low));
    ASSERT_GE(axis.ticks.size(), 3u);
    EXPECT_LE(axis.ticks.size(), 7u);
    EXPECT_EQ(axis.ticks.front(), axis.low);
    EXPECT_EQ(axis.ticks.back(), axis.high);
    // Ticks must rise strictly and sit one step apart, to a relative 1e-6.
    for (std::size_t i = 1; i < axis.ticks.size(); ++i) {
        EXPECT_GT(axis.ticks[i], axis.ticks[i - 1]);
        EXPECT_NEAR(axis.ticks[i] - axis.ticks[i - 1], axis.step, axis.step * 1e-6);
    }
    // Each finite input, once plotted, lies inside the axis within the same tolerance; infinite
    // inputs have no plotted place and are skipped.
    for (double value : {c.low, c.high}) {
        if (!std::isfinite(value))
            continue;
        const double plotted = axis.Plotted(value);
        EXPECT_GE(plotted, axis.low - axis.step * 1e-6) << value;
        EXPECT_LE(plotted, axis.high + axis.step * 1e-6) << value;
    }

    // Short labels, one of its own for each tick, zero without a sign.
    const QStringList labels = TickLabels(axis, QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_EQ(labels.size(), qsizetype(axis.ticks.size()));
    EXPECT_EQ(labels.front(), QString(c.firstLabel));
    EXPECT_EQ(labels.back(), QString(c.lastLabel));
    // Putting the labels into a set shows any two ticks that print alike.
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << labels.join(' ').toStdString();
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_LT(labels[i].size(), 20) << labels[i].toStdString();
        if (axis.ticks[i] == 0) {
            EXPECT_FALSE(labels[i].startsWith('-')) << labels[i].toStdString();
        }
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes "_":
// "a billion" becomes "a_billion".
INSTANTIATE_TEST_SUITE_P(Cases, NiceAxisRule, testing::ValuesIn(Cases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

} // namespace
