/*
 * Checks how two-byte board frames become readings and then locale text. DecodeFrame splits a byte
 * pair into a raw count, a channel code and volts. FormatReading divides the volts by a ratio that
 * ParseRatio reads in the locale's format, rounds to the given precision and returns the display
 * number with the text, or throws ReadingError with a fixed message. FormatDecimalText applies the
 * same rounding to digits already written as text. ReadCluster decodes the first frame of a
 * received cluster and asks a callback for the fields of the channel it names.
 */
#include "board/reading.h"
#include "tests/support/decodingtable.h"
#include "tests/support/ptbr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace varnix;

namespace {

class FrameToText : public testing::TestWithParam<DecodingCase> {};

TEST_P(FrameToText, ShowsTheExpectedText)
{
    // A display of 0 in the table marks a frame for which FormatReading yields nothing, so only
    // the absence of a result is checked.
    const DecodingCase &c = GetParam();
    const Reading reading = DecodeFrame(c.first, c.second);
    const auto shown = FormatReading(reading, c.precision, c.ratio, c.unit, PtBr);
    if (c.display == 0) {
        EXPECT_FALSE(shown.has_value());
        return;
    }
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->display, c.display);
    EXPECT_EQ(shown->text, c.text);
}

INSTANTIATE_TEST_SUITE_P(PtBrLocale, FrameToText, testing::ValuesIn(DecodingTable));

struct FailureCase {
    std::uint8_t first, second;
    const char *ratio;
    const char *message;
};

// gtest prints a parameter through this overload in failure output, and only the ratio is shown.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << "ratio '" << c.ratio << "'";
}

class FailedReading : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedReading, ThrowsWithTheFailureText)
{
    const FailureCase &c = GetParam();
    try {
        // Frame FF 03 is 1023 counts, about 4.995 V, and the ratio divides it. "0" and "-0,0" give
        // division by zero, 0 V over a zero ratio gives an invalid operation, and 1E-4940 drives
        // the quotient past the long double range. A point, grouping, a tab, several commas or an
        // exponent too large is refused before any division.
        FormatReading(DecodeFrame(c.first, c.second), 3, c.ratio, "V", PtBr);
        FAIL() << "no failure for ratio '" << c.ratio << "'";
    } catch (const ReadingError &error) {
        EXPECT_STREQ(error.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, FailedReading, testing::Values(
    FailureCase{0xFF, 0x03, "abc", "'abc' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, "", "'' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, "1.5", "'1.5' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, "1.000,5", "'1.000,5' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, "\t1", "'\t1' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, "1,2,3", "'1,2,3' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, ",", "',' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, "1E99999", "'1E99999' is not a valid floating point value"},
    FailureCase{0xFF, 0x03, "0", "Floating point division by zero"},
    FailureCase{0xFF, 0x03, "-0,0", "Floating point division by zero"},
    FailureCase{0x00, 0x00, "0", "Invalid floating point operation"},
    FailureCase{0xFF, 0x03, "1E-4940", "Floating point overflow"}));

// In NumberFormat the first text is the decimal mark and the second the group separator, empty for
// no grouping, as the 1234567.5 cases show.
struct FixedCase {
    long double value;
    int decimals;
    NumberFormat format;
    const char *text;
};

void PrintTo(const FixedCase &c, std::ostream *os)
{
    *os << "expects " << c.text;
}

class Fixed : public testing::TestWithParam<FixedCase> {};

TEST_P(Fixed, Formats)
{
    const FixedCase &c = GetParam();
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.format), c.text);
}

// Halves round away from zero (0.3125 to 0,313, 1.25 to 1,3), and a result that rounds to zero
// loses its minus sign. A carry can add a group (999.9996 to 1.000,000). From 1e18 on, the text
// becomes a mantissa with E and an exponent, while 999999999999999999 still prints in full.
INSTANTIATE_TEST_SUITE_P(Values, Fixed, testing::Values(
    FixedCase{0.3125L, 3, PtBr, "0,313"},
    FixedCase{-0.3125L, 3, PtBr, "-0,313"},
    FixedCase{0.625L, 2, PtBr, "0,63"},
    FixedCase{1.25L, 1, PtBr, "1,3"},
    FixedCase{-0.0004L, 3, PtBr, "0,000"},
    FixedCase{-0.0L, 1, PtBr, "0,0"},
    FixedCase{999.9996L, 3, PtBr, "1.000,000"},
    FixedCase{1234567.5L, 1, PtBr, "1.234.567,5"},
    FixedCase{123456.0L, 2, PtBr, "123.456,00"},
    FixedCase{1234567.5L, 1, NumberFormat{".", ","}, "1,234,567.5"},
    FixedCase{1234567.5L, 1, NumberFormat{",", ""}, "1234567,5"},
    FixedCase{1234567.5L, 1, NumberFormat{",", "\u202F"}, "1\u202F234\u202F567,5"},
    FixedCase{999999999999999999.0L, 3, PtBr, "999.999.999.999.999.999,000"},
    FixedCase{1e18L, 3, PtBr, "1E18"},
    FixedCase{-4.9951171875e20L, 3, PtBr, "-4,9951171875E20"},
    FixedCase{1.0e-30L, 3, PtBr, "0,000"},
    FixedCase{0.0005L, 3, PtBr, "0,001"}));

// A recorded value's text, as the display rounds it, from its digits alone.
TEST(FormatDecimalText, RoundsTheDigitsAsTheDisplayRoundsAValue)
{
    // Digits are read with a point and an optional exponent. A leading plus, a comma, inf, nan, a
    // second point or a bare exponent is not a number, while ".5" and "5." are. 1e400 still
    // formats although it lies beyond double range.
    const struct {
        const char *text;
        int decimals;
        const char *shown; // nullptr: not a number
    } cases[] = {
        {"0.15625", 2, "0,16"},
        {"-0.15625", 2, "-0,16"},
        {"-0.0004", 3, "0,000"},
        {"-0", 1, "0,0"},
        {"999.9996", 3, "1.000,000"},
        {"1234567.5", 1, "1.234.567,5"},
        {".5", 1, "0,5"},
        {"5.", 1, "5,0"},
        {"2.5e3", 3, "2.500,000"},
        {"2.5E-3", 3, "0,003"},
        {"4.9951171875e+20", 3, "4,9951171875E20"},
        {"1e-400", 3, "0,000"},
        {"1e400", 3, "1E400"},
        // The first 18 digits, rounded to even, then halves away from zero.
        {"89.4849999999999999", 2, "89,48"},
        {"89.48499999999999999", 2, "89,49"},
        {"0.0000000000000000001", 3, "0,000"},
        {"abc", 3, nullptr},
        {"", 3, nullptr},
        {"-", 3, nullptr},
        {"1e", 3, nullptr},
        {"1e+", 3, nullptr},
        {"+1", 3, nullptr},
        {"1,5", 3, nullptr},
        {"inf", 3, nullptr},
        {"nan", 3, nullptr},
        {"1.2.3", 3, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Worked case: 89.48499999999999999 has 19 significant digits, and rounding the last into
        // the first 18 gives 89.4850000…, whose half then goes away from zero to 89,49. The
        // 18-digit 89.4849999999999999 is not rounded first and stays 89,48.
        const auto shown = FormatDecimalText(c.text, c.decimals, PtBr);
        // The streamed *shown is evaluated only when the expectation fails, that is, only when a
        // value is present.
        if (c.shown == nullptr)
            EXPECT_FALSE(shown.has_value()) << *shown;
        else
            EXPECT_EQ(shown.value_or("(nothing)"), c.shown);
    }
}

TEST(Ratio, UsesTheLocaleSeparator)
{
    // The English format takes a point as the decimal mark, so "0,5" is refused there but read as
    // 0.5 under PtBr.
    const NumberFormat english{".", ","};
    EXPECT_EQ(ParseRatio("0.5", english), 0.5L);
    EXPECT_THROW(ParseRatio("0,5", english), ReadingError);
    EXPECT_EQ(ParseRatio("0,5", PtBr), 0.5L);
}

TEST(Ratio, ParsesInExtendedPrecision)
{
    // 0.1 to the nearest 64-bit significand, whatever long double's width.
    EXPECT_EQ(ParseRatio("0,1", PtBr), 0xC.CCCCCCCCCCCCCCDp-7L);
    // A parse through double would give the double nearest 0.1, which this expectation rejects.
    EXPECT_NE(ParseRatio("0,1", PtBr), static_cast<long double>(0.1));
}

// The texts of every count, at each precision, with the ratios above, as the
// 80-bit arithmetic has always shown them (FNV-1a of the texts, one a line):
// the same on every machine.
TEST(FrameToText, EveryCountShowsTheSameTextsOnEveryMachine)
{
    const struct {
        const char *ratio;
        std::uint64_t digests[3];
    } cases[] = {
        {"1", {0xfe49e29a753cc1dcull, 0x8eaec19946d74526ull, 0x9e35135429033671ull}},
        {"0,001", {0x2fc10bcbe81ac801ull, 0xe569d45ea8ac36b3ull, 0xd44efd062e34f07full}},
        {" 2 ", {0x8e6da3e2272bd110ull, 0x7d534543c0fe9caaull, 0x166d162de70ce297ull}},
        {"1,5E1", {0xdcbf73566bb5a212ull, 0xb37655ae0b38c811ull, 0xeebe9cead59057e9ull}},
        {"-1", {0x92219e7c37737787ull, 0x27432653a73c1ceaull, 0xf085316963e27c0eull}},
        {"1E-20", {0x936bf51a7938e94aull, 0x5238b154b1fff4ecull, 0xfa9d78ab066a5032ull}},
        {",5", {0x14de2cfb758698b4ull, 0x8ac0bbc40daa7e81ull, 0x098ca81d76c89c49ull}},
        {"0,00001", {0xbad519ecf83de0cdull, 0x7b2eadf7876208adull, 0x41041a59be111251ull}},
        {"0,19959835423197492226", {0xf5cd67bf76f46550ull, 0x8a79b0fc637b8629ull, 0x97bf4e515c798997ull}},
    };
    for (const auto &c : cases) {
        for (int precision = 1; precision <= 3; ++precision) {
            SCOPED_TRACE(std::string("ratio '") + c.ratio + "' precision " + std::to_string(precision));
            // 14695981039346656037 and 1099511628211 are the 64-bit FNV-1a offset basis and prime.
            // Each byte is XORed in and then multiplied, so a changed text alters the digest.
            std::uint64_t digest = 14695981039346656037ull;
            for (unsigned count = 0; count < 1024; ++count) {
                // count & 0xFF and count >> 8 give second bytes 0 to 3, which covers all 1024 raw
                // counts of channel code 0. The "\n" after each text keeps characters from
                // shifting between neighbouring texts unnoticed.
                const auto shown = FormatReading(DecodeFrame(count & 0xFF, count >> 8), precision, c.ratio, "V", PtBr);
                ASSERT_TRUE(shown.has_value());
                for (const unsigned char byte : shown->text + "\n") {
                    digest ^= byte;
                    digest *= 1099511628211ull;
                }
            }
            EXPECT_EQ(digest, c.digests[precision - 1]);
        }
    }
}

// Every byte pair is a frame: decoding is total and stays in range.
TEST(DecodeFrame, IsTotalOverAllBytePairs)
{
    // The loop covers 65536 pairs. Example: (0xFF, 0x53) gives 255 + 256·3 = 1023 counts, channel
    // code 5 and 4.9951171875 V. Codes 0 to 4 show on display code+1 and higher codes on display
    // 1. Bits 2 and 3 of the second byte play no part.
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const Reading r = DecodeFrame(first, second);
            ASSERT_EQ(r.RawCount, first + 256 * (second & 3)) << first << "," << second;
            ASSERT_EQ(r.ChannelCode, second >> 4);
            ASSERT_EQ(r.Volts, r.RawCount * 5.0L / 1024.0L);
            const auto shown = FormatReading(r, 3, "1", "V", PtBr);
            ASSERT_TRUE(shown.has_value());
            ASSERT_EQ(shown->display, r.ChannelCode < 5 ? r.ChannelCode + 1 : 1u);
        }
    }
}

} // namespace

namespace {

TEST(ReadCluster, TakesTheFirstFrameAndAsksOnlyTheNamedChannel)
{
    // The callback records each channel number it is asked for and answers precision 2, ratio "1"
    // and unit "A".
    std::vector<unsigned> asked;
    const auto fields = [&](unsigned channel) {
        asked.push_back(channel);
        return ChannelFields{2, "1", "A"};
    };
    // First case: frame FF 23 is 1023 counts on code 2, so channel 3 is asked and 4.995 V rounds
    // to "5,00 A"; the frame after it is ignored. A lone 0x80 decodes as 128 counts, 0.625 V,
    // "0,63 A" on display 1. Code 5 asks nothing and shows three decimals with "v". An empty
    // cluster gives nothing and asks nothing.
    const struct {
        std::string cluster;
        std::optional<unsigned> display;
        const char *text;
        std::vector<unsigned> asked;
    } cases[] = {
        {std::string("\xff\x23\x00\x10", 4), 3u, "5,00 A", {3}},
        {std::string("\x80", 1), 1u, "0,63 A", {1}},
        {std::string("\xff\x53", 2), 1u, "4,995 v", {}},
        {std::string(), std::nullopt, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        asked.clear();
        const auto shown = ReadCluster(c.cluster, fields, PtBr);
        ASSERT_EQ(shown.has_value(), c.display.has_value());
        if (shown) {
            EXPECT_EQ(shown->display, *c.display);
            EXPECT_EQ(shown->text, c.text);
        }
        EXPECT_EQ(asked, c.asked);
    }
}

} // namespace
