/*
 * Converts decimal text, binary integers and long doubles to ExtendedReal, divides two of them and
 * prints decimal digits. Each value is reduced to an exact integer times a power of two, or an
 * exact quotient of two integers, before its one rounding. Natural supplies unbounded integer
 * arithmetic. Round does the general rounding: subnormals, overflow and the carry out of the
 * significand. RoundNormal is a shortcut for results already holding 64 bits in the normal range;
 * when it returns nothing, callers fall back to Round or RoundQuotient.
 */
#include "board/extendedreal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace varnix {

namespace {

// The leading bit is stored explicitly, so a normal value has bit 63 set.
constexpr int SignificandBits = 64;
// The exponent of a subnormal's last bit (2^-16445), and the largest
// exponent of a finite value, (2^64 - 1) x 2^16320.
constexpr long long MinExponent = -16445;
constexpr long long MaxExponent = 16320;
// Digits beyond which a decimal text is surely infinite (the largest
// extended real is 1.19e4932), or surely rounds to zero (the least
// subnormal is 3.65e-4951).
constexpr long long OverflowDecimals = 4934;
constexpr long long UnderflowDecimals = -4952;
// A quotient carries two bits more than the significand, and a sticky bit
// for the remainder, for its one rounding.
constexpr int QuotientBits = SignificandBits + 2;

// An unsigned integer of any size, in 32-bit limbs, least significant first.
class Natural {
public:
    // Zero is the empty limb vector, and every operation leaves the top limb nonzero: Trim does
    // this, or only a nonzero carry is pushed. IsZero, BitLength and Compare depend on this.
    Natural() = default;
    explicit Natural(std::uint64_t value)
    {
        while (value != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(value));
            value >>= 32;
        }
    }

    bool IsZero() const { return limbs_.empty(); }

    // Limbs {0, 5} give 32 bits for the lower limb plus 3 for 5, so 35.
    int BitLength() const
    {
        if (limbs_.empty())
            return 0;
        int bits = static_cast<int>(limbs_.size() - 1) * 32;
        for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1)
            ++bits;
        return bits;
    }

    // Positions that are negative or past the top limb read as 0. The i >= 0 test runs before the
    // limb is indexed.
    bool Bit(long long i) const
    {
        const auto limb = static_cast<std::size_t>(i / 32);
        return i >= 0 && limb < limbs_.size() && (limbs_[limb] >> (i % 32)) & 1u;
    }

    // Whether any bit below bit `count` is set.
    bool AnyBelow(long long count) const
    {
        // For count 40, limb 0 is tested whole and limb 1 under the mask 0xFF. Round uses the
        // result as the sticky bit below the half.
        for (std::size_t limb = 0; limb < limbs_.size() && static_cast<long long>(limb) * 32 < count; ++limb) {
            const long long left = count - static_cast<long long>(limb) * 32;
            const std::uint32_t mask = left >= 32 ? ~0u : (1u << left) - 1;
            if (limbs_[limb] & mask)
                return true;
        }
        return false;
    }

    // Up to 64 bits from bit `from` on.
    std::uint64_t Bits(long long from, int count) const
    {
        std::uint64_t out = 0;
        // The highest requested bit is taken first, so bit `from` ends as bit 0 of the result.
        for (int i = count - 1; i >= 0; --i)
            out = (out << 1) | (Bit(from + i) ? 1u : 0u);
        return out;
    }

    void MultiplyAdd(std::uint32_t factor, std::uint32_t addend)
    {
        // The carry always fits 32 bits, since (2^32 - 1)^2 + (2^32 - 1) is below 2^64. On an
        // empty value this stores just the addend.
        std::uint64_t carry = addend;
        for (std::uint32_t &limb : limbs_) {
            const std::uint64_t product = std::uint64_t(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0)
            limbs_.push_back(static_cast<std::uint32_t>(carry));
    }

    void MultiplyPower(std::uint32_t base, long long power)
    {
        // The largest power of 5 or 10 that one limb holds.
        const int step = base == 5 ? 13 : 9;
        // 5^13 and 10^9 are the largest powers that fit a limb. For example, 10^30 is three
        // multiplications by 10^9 and then three by 10. Any base other than 5 takes the step of 9.
        std::uint32_t big = 1;
        for (int i = 0; i < step; ++i)
            big *= base;
        for (; power >= step; power -= step)
            MultiplyAdd(big, 0);
        for (; power > 0; --power)
            MultiplyAdd(base, 0);
    }

    void ShiftLeft(long long bits)
    {
        // Bits are moved within limbs first, each limb's top `part` bits carrying into the next;
        // then whole zero limbs are inserted at the bottom.
        if (IsZero() || bits <= 0)
            return;
        const auto whole = static_cast<std::size_t>(bits / 32);
        const int part = static_cast<int>(bits % 32);
        if (part != 0) {
            std::uint32_t carry = 0;
            for (std::uint32_t &limb : limbs_) {
                const std::uint32_t next = limb >> (32 - part);
                limb = (limb << part) | carry;
                carry = next;
            }
            if (carry != 0)
                limbs_.push_back(carry);
        }
        limbs_.insert(limbs_.begin(), whole, 0u);
    }

    void ShiftRightOne()
    {
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            limbs_[i] >>= 1;
            if (i + 1 < limbs_.size())
                limbs_[i] |= limbs_[i + 1] << 31;
        }
        Trim();
    }

    void SetBit(long long i)
    {
        const auto limb = static_cast<std::size_t>(i / 32);
        if (limbs_.size() <= limb)
            limbs_.resize(limb + 1, 0u);
        limbs_[limb] |= 1u << (i % 32);
    }

    friend int Compare(const Natural &a, const Natural &b)
    {
        if (a.limbs_.size() != b.limbs_.size())
            return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
        for (std::size_t i = a.limbs_.size(); i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i])
                return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

    // *this -= other, which is not larger.
    void Subtract(const Natural &other)
    {
        // A negative limb difference gets 2^32 added back and passes a borrow of 1 upward.
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < limbs_.size(); ++i) {
            std::int64_t difference = std::int64_t(limbs_[i]) - borrow - (i < other.limbs_.size() ? other.limbs_[i] : 0);
            borrow = difference < 0;
            limbs_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
        }
        Trim();
    }

    // *this /= divisor; the remainder is left in `remainder`.
    Natural DivideBy(const Natural &divisor, Natural &remainder) const
    {
        // Binary long division: the divisor is aligned with the dividend's top bit, then
        // subtracted wherever it fits at each of shift + 1 positions. For 13 / 3: shift is 2; 12
        // fits (bit 2, remainder 1), 6 and 3 do not, giving 4 remainder 1. A shorter dividend
        // gives 0 with itself as remainder.
        remainder = *this;
        Natural quotient;
        const int shift = BitLength() - divisor.BitLength();
        if (shift < 0)
            return quotient;
        Natural step = divisor;
        step.ShiftLeft(shift);
        for (int i = shift; i >= 0; --i) {
            if (Compare(remainder, step) >= 0) {
                remainder.Subtract(step);
                quotient.SetBit(i);
            }
            step.ShiftRightOne();
        }
        return quotient;
    }

    std::string Decimal() const
    {
        if (IsZero())
            return "0";
        // Each pass divides by 10^9 from the top limb down and writes the leftover as nine digits,
        // least significant first. The final zeros of the string are the number's leading zeros.
        // For 1234: "432100000", then stripped to "4321", then reversed to "1234".
        Natural rest = *this;
        std::string out;
        while (!rest.IsZero()) {
            std::uint64_t remainder = 0;
            for (std::size_t i = rest.limbs_.size(); i-- > 0;) {
                const std::uint64_t current = (remainder << 32) | rest.limbs_[i];
                rest.limbs_[i] = static_cast<std::uint32_t>(current / 1000000000u);
                remainder = current % 1000000000u;
            }
            rest.Trim();
            for (int i = 0; i < 9; ++i) {
                out += static_cast<char>('0' + remainder % 10);
                remainder /= 10;
            }
        }
        while (out.size() > 1 && out.back() == '0')
            out.pop_back();
        return {out.rbegin(), out.rend()};
    }

private:
    void Trim()
    {
        while (!limbs_.empty() && limbs_.back() == 0)
            limbs_.pop_back();
    }

    std::vector<std::uint32_t> limbs_;
};

ExtendedReal Zero(bool negative)
{
    ExtendedReal zero;
    zero.negative = negative;
    return zero;
}

ExtendedReal Infinite(bool negative)
{
    ExtendedReal infinite;
    infinite.negative = negative;
    infinite.infinite = true;
    return infinite;
}

// count x 2^exponent, plus a little when `inexact` (a remainder below the
// last bit of count), rounded to nearest with ties to even.
ExtendedReal Round(bool negative, const Natural &count, bool inexact, long long exponent)
{
    if (count.IsZero())
        return Zero(negative);
    const int length = count.BitLength();
    // `drop` is how many low bits go: enough to leave at most 64, and at least enough that no kept
    // bit is finer than 2^MinExponent. A 3-bit count at exponent 0 gives drop -61: it is shifted
    // up to bit 63, exponent -61. When the MinExponent term wins, fewer than 64 bits remain and
    // the value is subnormal.
    long long drop = std::max<long long>(length - SignificandBits, MinExponent - exponent);
    std::uint64_t significand;
    if (drop <= 0) {
        significand = count.Bits(0, length) << -drop;
    } else {
        // Only the subnormal case drops every bit, and the half bit can still round the result up
        // to 1. Count 1 at exponent MinExponent - 1 is an exact tie and goes to even, giving zero.
        // Count 3 there rounds up to 2 x 2^MinExponent.
        significand = drop >= length ? 0 : count.Bits(drop, static_cast<int>(std::min<long long>(length - drop, 64)));
        const bool half = count.Bit(drop - 1);
        const bool above = inexact || count.AnyBelow(drop - 1);
        if (half && (above || (significand & 1u))) {
            // All ones carry out to 2^64, kept as 2^63 with one more bit dropped.
            if (++significand == 0) {
                significand = std::uint64_t(1) << 63;
                ++drop;
            }
        }
    }
    exponent += drop;
    if (significand == 0)
        return Zero(negative);
    if (exponent > MaxExponent)
        return Infinite(negative);
    ExtendedReal out;
    out.negative = negative;
    out.significand = significand;
    out.exponent = static_cast<int>(exponent);
    return out;
}

// numerator / denominator x 2^exponent, rounded once.
ExtendedReal RoundQuotient(bool negative, Natural numerator, const Natural &denominator, long long exponent)
{
    // The numerator gets QuotientBits more bits than the denominator, so the quotient exceeds 2^65
    // and holds the 64 bits and the half bit. A nonzero remainder becomes Round's inexact flag.
    const long long shift = std::max(0, QuotientBits + denominator.BitLength() - numerator.BitLength());
    numerator.ShiftLeft(shift);
    Natural remainder;
    const Natural quotient = numerator.DivideBy(denominator, remainder);
    return Round(negative, quotient, !remainder.IsZero(), exponent - shift);
}

// A value of the normal range, significand x 2^exponent with the top bit
// set, plus `below` (bits under the significand, the first of them the half);
// nothing when it is subnormal or beyond the range, which Round takes.
std::optional<ExtendedReal> RoundNormal(bool negative, std::uint64_t significand, long long exponent, bool half,
                                        bool below)
{
    // Below MinExponent, the last bit is finer than a subnormal holds, so Round must redo the
    // value.
    if (exponent < MinExponent)
        return std::nullopt;
    if (half && (below || (significand & 1u)) && ++significand == 0) {
        significand = std::uint64_t(1) << 63;
        ++exponent;
    }
    if (exponent > MaxExponent)
        return std::nullopt;
    ExtendedReal out;
    out.negative = negative;
    out.significand = significand;
    out.exponent = static_cast<int>(exponent);
    return out;
}

} // namespace

ExtendedReal ExtendedFromDecimal(bool negative, std::string_view digits, long long exponent)
{
    // Empty or all-zero text is a signed zero. Trailing zeros move into the exponent: "001200" at
    // -3 becomes "12" at -1.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos)
        return Zero(negative);
    digits.remove_prefix(first);
    const std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<long long>(digits.size() - last - 1);
    digits.remove_suffix(digits.size() - last - 1);

    // The value lies below 10^magnitude: "12" at -1 is 1.2, magnitude 1.
    const long long magnitude = static_cast<long long>(digits.size()) + exponent;
    if (magnitude > OverflowDecimals)
        return Infinite(negative);
    if (magnitude < UnderflowDecimals)
        return Zero(negative);

    Natural value;
    // Each chunk multiplies by 10 per digit it holds, so a short last chunk scales correctly:
    // "12345678901" is 123456789 x 100 + 1.
    for (std::size_t i = 0; i < digits.size(); i += 9) {
        const std::string_view chunk = digits.substr(i, 9);
        std::uint32_t factor = 1, addend = 0;
        for (char c : chunk) {
            factor *= 10;
            addend = addend * 10 + static_cast<std::uint32_t>(c - '0');
        }
        value.MultiplyAdd(factor, addend);
    }
    if (exponent >= 0) {
        value.MultiplyPower(10, exponent);
        return Round(negative, value, false, 0);
    }
    Natural scale(1);
    scale.MultiplyPower(10, -exponent);
    return RoundQuotient(negative, value, scale, 0);
}

ExtendedReal ExtendedFromBinary(bool negative, std::uint64_t count, int exponent)
{
    if (count != 0) {
        // Count 1 at exponent 0 becomes 2^63 x 2^-63. Zero and counts below the normal range go
        // through Round.
        const int shift = std::countl_zero(count);
        if (const auto normal = RoundNormal(negative, count << shift, static_cast<long long>(exponent) - shift, false, false))
            return *normal;
    }
    return Round(negative, Natural(count), false, exponent);
}

ExtendedReal ExtendedFromLongDouble(long double value)
{
    // NaN is not finite, so it also becomes infinite, with its sign bit.
    const bool negative = std::signbit(value);
    if (!std::isfinite(value))
        return Infinite(negative);
    int exponent = 0;
    // The frexp fraction lies in [0.5, 1), so a whole `whole` has bit 63 set and the value is
    // whole x 2^(exponent - 64).
    long double fraction = std::frexp(std::fabs(value), &exponent);
    // A value of 64 significant bits or fewer, as every reading's is.
    const long double whole = fraction * 0x1p64L;
    if (fraction != 0 && whole == static_cast<long double>(static_cast<std::uint64_t>(whole)))
        if (const auto normal = RoundNormal(negative, static_cast<std::uint64_t>(whole),
                                            static_cast<long long>(exponent) - SignificandBits, false, false))
            return *normal;
    // Every bit of the significand, 32 at a time: exact for any width.
    Natural count;
    long long scale = exponent;
    while (fraction != 0) {
        // Each step lifts the next 32 bits above the point as a limb. The loop ends because a
        // finite binary fraction runs out of bits. Zero skips it and becomes a signed zero.
        fraction = std::ldexp(fraction, 32);
        const auto limb = static_cast<std::uint32_t>(fraction);
        fraction -= limb;
        count.ShiftLeft(32);
        count.MultiplyAdd(1, limb);
        scale -= 32;
    }
    return Round(negative, count, false, scale);
}

long double ToLongDouble(const ExtendedReal &value)
{
    if (value.infinite)
        return value.negative ? -HUGE_VALL : HUGE_VALL;
    const long double magnitude = std::ldexp(static_cast<long double>(value.significand), value.exponent);
    return value.negative ? -magnitude : magnitude;
}

ExtendedReal Divide(const ExtendedReal &dividend, const ExtendedReal &divisor)
{
    const bool negative = dividend.negative != divisor.negative;
    if (dividend.infinite)
        return Infinite(negative);
    if (dividend.IsZero())
        return Zero(negative);
    // Both significands with their top bit set, the quotient's first 66 or
    // 67 bits in two steps of 128-bit division, and the rest as a sticky bit.
    const int a = std::countl_zero(dividend.significand), b = std::countl_zero(divisor.significand);
    // Normalizing puts subnormal significands at bit 63 as well, so first / under has 63 or 64
    // bits. The three remainder bits make the quotient floor(top x 2^66 / under), 66 or 67 bits.
    // Everything fits in 128 bits.
    const std::uint64_t top = dividend.significand << a, under = divisor.significand << b;
    const unsigned __int128 first = static_cast<unsigned __int128>(top) << 63;
    const unsigned __int128 second = (first % under) << 3;
    const unsigned __int128 quotient = (first / under) << 3 | second / under;
    const bool sticky = second % under != 0;
    // `drop` leaves 64 bits worth 2^(drop - 66) each, adjusted by the normalizing shifts. For 1 /
    // 1, both 2^63 x 2^-63: quotient 2^66, drop 3, significand 2^63, exponent -63.
    const int drop = quotient >> 66 ? 3 : 2;
    const long long exponent = static_cast<long long>(dividend.exponent) - a - divisor.exponent + b - 66 + drop;
    const bool half = (quotient >> (drop - 1)) & 1u;
    const unsigned __int128 belowHalf = (static_cast<unsigned __int128>(1) << (drop - 1)) - 1;
    const bool below = sticky || (quotient & belowHalf) != 0;
    // Subnormal or overflowing quotients are recomputed exactly from the original significands.
    if (const auto normal = RoundNormal(negative, static_cast<std::uint64_t>(quotient >> drop), exponent, half, below))
        return *normal;
    return RoundQuotient(negative, Natural(dividend.significand), Natural(divisor.significand),
                         static_cast<long long>(dividend.exponent) - divisor.exponent);
}

DecimalDigits SignificantDigits(const ExtendedReal &value, int count)
{
    DecimalDigits out;
    out.negative = value.negative;
    // An infinite value returns the same "0" as zero, with only the sign set.
    if (value.infinite || value.IsZero())
        return out;
    // significand x 2^-k is significand x 5^k x 10^-k: an integer's digits.
    Natural whole(value.significand);
    int scale = 0;
    // 0.75 as 3 x 2^-2 becomes 3 x 25 = 75 with scale -2: digits "75" and exponent 0.
    if (value.exponent >= 0) {
        whole.ShiftLeft(value.exponent);
    } else {
        whole.MultiplyPower(5, -static_cast<long long>(value.exponent));
        scale = value.exponent;
    }
    std::string digits = whole.Decimal();
    out.exponent = static_cast<int>(digits.size()) + scale;
    // Rounds half to even on the first dropped digit. This indexes digits[count - 1], so count
    // must be at least 1.
    if (static_cast<int>(digits.size()) > count) {
        const char next = digits[count];
        const bool above = digits.find_first_not_of('0', count + 1) != std::string::npos;
        const bool odd = (digits[count - 1] - '0') % 2 == 1;
        digits.resize(count);
        if (next > '5' || (next == '5' && (above || odd))) {
            // A carry through all nines gives a 1 and zeros, one digit too many. "996" to two
            // digits becomes "10" with the exponent raised by one.
            int i = count - 1;
            for (; i >= 0 && digits[i] == '9'; --i)
                digits[i] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                ++out.exponent;
            }
        }
    }
    out.digits = std::move(digits);
    return out;
}

} // namespace varnix
