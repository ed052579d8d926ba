// The 80-bit extended real computed with integers: the values and digits it
// gives, and, where long double is that type, the same as the hardware's.

#include "board/extendedreal.h"
#include "board/reading.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace varnix;

namespace {

// The significand's top bit. A value is significand times 2 to the binary exponent, so 1 is Top
// with exponent -63 and 0.5 is Top with exponent -64.
constexpr std::uint64_t Top = std::uint64_t(1) << 63;

// Decimal digits times 10 to the exponent are parsed to the nearest value. For example, 1e-1 gives
// 0xCCCCCCCCCCCCCCCD at exponent -67, rounded up in its last bit, and leading zeros in 0001000e-3
// still give exactly 1.
TEST(ExtendedReal, DecimalTextsToTheNearestValue)
{
    const struct {
        const char *digits;
        long long exponent;
        std::uint64_t significand;
        int binaryExponent;
    } cases[] = {
        {"1", 0, Top, -63},
        {"5", -1, Top, -64},
        {"1", -1, 0xCCCCCCCCCCCCCCCDull, -67},
        {"0001000", -3, Top, -63},
        // 2^64 + 1 and 2^64 + 3: halfway, to the even significand.
        {"18446744073709551617", 0, Top, 1},
        {"18446744073709551619", 0, Top + 2, 1},
        {"118973149535723176502", 4912, ~std::uint64_t(0), 16320},
        {"36451995318824746025", -4970, 1, -16445},
        {"2", -4951, 1, -16445},
        {"1", -4951, 0, 0},
        {"1", -4952, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.digits) + "e" + std::to_string(c.exponent));
        const ExtendedReal value = ExtendedFromDecimal(false, c.digits, c.exponent);
        EXPECT_FALSE(value.infinite);
        EXPECT_EQ(value.significand, c.significand);
        // For results that round to zero, as in the last two cases, only the significand is
        // checked.
        if (c.significand != 0) {
            EXPECT_EQ(value.exponent, c.binaryExponent);
        }
    }
    // 119e4930 lies past the largest finite value, about 1.19e4932 as in the third case, so it is
    // infinite. A zero digit string stays zero even with a huge exponent.
    EXPECT_TRUE(ExtendedFromDecimal(false, "119", 4930).infinite);
    EXPECT_TRUE(ExtendedFromDecimal(true, "1", 1000000000).infinite);
    EXPECT_TRUE(ExtendedFromDecimal(true, "0", 1000000000).IsZero());
}

// SignificantDigits rounds to the given count of digits, halves to even, and returns them with a
// decimal exponent so that the value is 0.digits times 10 to it. 5115 times 2^-10 is 4.9951171875,
// which is 0.49951171875e1. 0.75 to one digit is 8, since 7 is odd. Nineteen nines ending in 5
// carry to 1 with exponent 20.
TEST(ExtendedReal, SignificantDigitsRoundHalvesToEven)
{
    const struct {
        std::uint64_t count;
        int exponent;
        int digits;
        const char *text;
        int decimalExponent;
    } cases[] = {
        {1000000000000000005ull, 0, 18, "100000000000000000", 19},
        {1000000000000000015ull, 0, 18, "100000000000000002", 19},
        {1000000000000000016ull, 0, 18, "100000000000000002", 19},
        {9999999999999999995ull, 0, 18, "100000000000000000", 20},
        {5115, -10, 18, "49951171875", 1},
        {1, -1, 1, "5", 0},
        {3, -2, 1, "8", 0},
        {0, 0, 18, "0", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const DecimalDigits d = SignificantDigits(ExtendedFromBinary(false, c.count, c.exponent), c.digits);
        std::string digits = d.digits;
        // The digits are padded with zeros to the expected length, so a result that leaves off
        // trailing zeros still compares equal.
        digits.resize(std::string_view(c.text).size(), '0');
        EXPECT_EQ(digits, c.text);
        EXPECT_EQ(d.exponent, c.decimalExponent);
    }
}

// One third comes out as 0xAAAAAAAAAAAAAAAB at exponent -65, rounded up once. The quotient's sign
// follows a negative divisor. About 5 divided by 1e-4940 overflows to infinity, and zero divided
// by three stays zero.
TEST(ExtendedReal, DivisionRoundsOnceAndOverflowsToInfinity)
{
    const ExtendedReal one = ExtendedFromBinary(false, 1, 0);
    const ExtendedReal three = ExtendedFromBinary(false, 3, 0);
    const ExtendedReal third = Divide(one, three);
    EXPECT_EQ(third.significand, 0xAAAAAAAAAAAAAAABull);
    EXPECT_EQ(third.exponent, -65);
    const ExtendedReal negative = Divide(one, ExtendedFromBinary(true, 3, 0));
    EXPECT_TRUE(negative.negative);
    EXPECT_EQ(negative.significand, third.significand);
    EXPECT_TRUE(Divide(ExtendedFromBinary(false, 5115, -10), ExtendedFromDecimal(false, "1", -4940)).infinite);
    EXPECT_TRUE(Divide(ExtendedFromBinary(false, 0, 0), three).IsZero());
}

// Where long double is the 80-bit type (x86-64), the integer arithmetic and
// the hardware agree on every value, quotient and digit: the texts shown on
// an ARM machine are then those shown here.
class ExtendedRealAndHardware : public testing::Test {
protected:
    // A 64-bit mantissa and a maximum exponent of 16384 identify the 80-bit format; on other
    // machines every test of this fixture is skipped.
    void SetUp() override
    {
        if (LDBL_MANT_DIG != 64 || LDBL_MAX_EXP != 16384)
            GTEST_SKIP() << "long double is not the 80-bit extended type on this machine";
    }
};

// %.17Le prints 18 significant digits as d.ddd…e±XX; the ExtendedReal overload below builds the
// same shape, so the two strings compare directly.
std::string Digits(long double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", value);
    return buffer;
}

// SignificantDigits counts its exponent for 0.d form, so scientific notation needs one less. Zero
// prints with e+00, and a negative value gets a leading minus.
std::string Digits(const ExtendedReal &value)
{
    const DecimalDigits d = SignificantDigits(value, 18);
    std::string digits = d.digits;
    digits.resize(18, '0');
    char exponent[16];
    const int e = value.IsZero() ? 0 : d.exponent - 1;
    std::snprintf(exponent, sizeof exponent, "e%c%02d", e < 0 ? '-' : '+', std::abs(e));
    return (d.negative ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + exponent;
}

// The fixed seed repeats the same 20000 cases on every run. Every hundredth exponent ranges over
// -4970 to 4969, past both ends of the range; the rest stay within -25 to 14.
TEST_F(ExtendedRealAndHardware, AgreeOnValuesQuotientsAndDigits)
{
    std::mt19937_64 random(32);
    for (int i = 0; i < 20000; ++i) {
        // A ratio of 1 to 30 digits, anywhere in the range and beyond it.
        std::string digits;
        const int length = 1 + static_cast<int>(random() % 30);
        for (int k = 0; k < length; ++k)
            digits += static_cast<char>('0' + random() % 10);
        const long long exponent = i % 100 == 0 ? static_cast<long long>(random() % 9940) - 4970
                                                : static_cast<long long>(random() % 40) - 25;
        const std::string text = digits + "e" + std::to_string(exponent);
        SCOPED_TRACE(text);
        const ExtendedReal ratio = ExtendedFromDecimal(false, digits, exponent);
        const long double hardware = std::strtold(text.c_str(), nullptr);
        // The parse must equal strtold's result bit for bit. Zero and infinite ratios end their
        // round here, since they are not used as divisors.
        ASSERT_EQ(ToLongDouble(ratio), hardware);
        if (ratio.IsZero() || ratio.infinite)
            continue;
        const unsigned count = static_cast<unsigned>(random() % 1024);
        // The integer dividend stands for count times VoltsPerCount on the hardware side. The
        // quotient must agree in value, in its 18 printed digits and in its significand.
        const ExtendedReal quotient = Divide(ExtendedFromBinary(false, count * 5u, -10), ratio);
        const long double expected = count * VoltsPerCount / hardware;
        ASSERT_EQ(ToLongDouble(quotient), expected) << "count " << count;
        ASSERT_EQ(Digits(quotient), Digits(expected)) << "count " << count;
        ASSERT_EQ(ExtendedFromLongDouble(expected).significand, quotient.significand);
    }
}

// Quotients of any two values, subnormal ones and those that overflow or
// fall below the least subnormal included.
TEST_F(ExtendedRealAndHardware, AgreeOnTheQuotientsOfAnyTwoValues)
{
    std::mt19937_64 random(7);
    // Draws random values with binary exponents spread from -16500 to 16499, some of them beyond
    // the range. One draw in eight lacks the forced top bit, giving a smaller significand.
    const auto any = [&random]() -> long double {
        const int exponent = static_cast<int>(random() % 33000) - 16500;
        const std::uint64_t significand = random() | (random() % 8 == 0 ? 0 : std::uint64_t(1) << 63);
        return std::ldexp(static_cast<long double>(significand), exponent - 64);
    };
    for (int i = 0; i < 50000; ++i) {
        // Every third divisor is scaled down by 2^-16300, which reaches subnormal divisors and
        // quotients that overflow.
        const long double a = any(), b = i % 3 == 0 ? std::ldexp(any(), -16300) : any();
        // A zero or infinite divisor is skipped, since there is no quotient to compare.
        if (b == 0 || !std::isfinite(b))
            continue;
        SCOPED_TRACE(Digits(a) + " / " + Digits(b));
        const ExtendedReal quotient = Divide(ExtendedFromLongDouble(a), ExtendedFromLongDouble(b));
        ASSERT_EQ(ToLongDouble(quotient), a / b);
    }
}

} // namespace
