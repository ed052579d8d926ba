#pragma once

// The number type of a reading: an 80-bit extended real (a 64-bit
// significand, exponents of 15 bits), rounded to nearest with ties to even
// as the x87 unit rounds it, but computed with integers. long double is that
// type on x86-64 only: 128 bits wide on aarch64, 64 on 32-bit ARM. With the
// arithmetic done here, a ratio, a quotient and its decimal digits are the
// same on every machine, and so is every text shown.
//
// Only what a reading needs: a decimal text to the nearest extended real, one
// division, and the first decimal digits of the result, all exact before
// their one rounding.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnix {

struct ExtendedReal {
    bool negative = false;
    bool infinite = false;
    std::uint64_t significand = 0; // top bit set, unless subnormal or zero
    int exponent = 0;              // the value is significand x 2^exponent

    bool IsZero() const { return !infinite && significand == 0; }
};

// The extended real nearest to digits x 10^exponent; digits are decimal
// digits only. Beyond the extended range it is infinite, and below half of
// its least subnormal it is zero.
ExtendedReal ExtendedFromDecimal(bool negative, std::string_view digits, long long exponent);

// An integer count x 2^exponent, rounded to the extended type.
ExtendedReal ExtendedFromBinary(bool negative, std::uint64_t count, int exponent);

// The extended real nearest to a long double (exact where long double is
// the 80-bit type), and back (exact where long double is that type or wider).
ExtendedReal ExtendedFromLongDouble(long double value);
long double ToLongDouble(const ExtendedReal &value);

// dividend / divisor, rounded once; infinite when it overflows. The divisor
// is finite and not zero.
ExtendedReal Divide(const ExtendedReal &dividend, const ExtendedReal &divisor);

// value = 0.digits x 10^exponent, with `count` significant digits rounded to
// nearest, ties to even, as C's printf rounds them; zero is "0" with
// exponent 1. Trailing zeros may be left out.
struct DecimalDigits {
    bool negative = false;
    std::string digits = "0";
    int exponent = 1;
};
DecimalDigits SignificantDigits(const ExtendedReal &value, int count);

} // namespace varnix
