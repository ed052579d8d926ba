/*
 * Turns two-byte board frames into display text and values. DecodeFrame splits the bytes;
 * FormatReading parses the channel's ratio into an extended real, divides the exact voltage by it
 * once and formats the quotient. Formatting goes through a Decimal of at most 18 significant
 * digits, taken from SignificantDigits for a binary value or from DecimalOf for a decimal text.
 * FormatDigits rounds that Decimal to the wanted places, halves away from zero, or hands it to
 * FormatGeneral at 10^18 and above. ScaledValue repeats the same single division for the number,
 * so text and value come from one quotient.
 */
#include "board/reading.h"

#include "board/extendedreal.h"

#include <algorithm>
#include <cmath>

namespace varnix {

namespace {

// A value is first cut to this many significant digits; FormatDigits switches to the general
// notation once the integer part alone would need more.
constexpr int SignificantDecimals = 18;
// The general notation keeps at most this many digits, fewer than a reading's 18.
constexpr int GeneralDigits = 15;

// A finite value as decimal digits: value = 0.d1d2d3... x 10^exponent.
struct Decimal {
    bool negative = false;
    std::string digits; // no leading zeros unless the value is zero
    // 12.5 is digits "125" with exponent 2; 0.05 is "5" with exponent -1.
    int exponent = 0;
};

// The value taken to 18 significant digits, to nearest.
Decimal ToDecimal(const ExtendedReal &value)
{
    const DecimalDigits digits = SignificantDigits(value, SignificantDecimals);
    return Decimal{digits.negative, digits.digits, digits.exponent};
}

// Adds one to the last digit kept; a carry out of the first digit raises the
// exponent.
void AddOneUlp(Decimal &d)
{
    // "1299" becomes "1300"; "999" with exponent 3 becomes "1000" with exponent 4, one digit
    // longer than before.
    int i = static_cast<int>(d.digits.size()) - 1;
    for (; i >= 0 && d.digits[i] == '9'; --i)
        d.digits[i] = '0';
    if (i >= 0) {
        ++d.digits[i];
    } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
    }
}

// Keeps the first `keep` digits, rounding halves away from zero; a carry out
// of the first digit raises the exponent.
void RoundDigits(Decimal &d, int keep)
{
    // A negative keep means the value lies wholly below a tenth of the last place shown, so no
    // digit survives and it formats as zero.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    if (static_cast<int>(d.digits.size()) <= keep)
        return;
    // 0.0005 at 3 places has keep 0: the digits empty, the carry inserts "1" and the exponent
    // becomes -2, which is 0.001.
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up)
        AddOneUlp(d);
}

std::string GroupThousands(const std::string &digits, const std::string &separator)
{
    if (separator.empty())
        return digits;
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A separator goes before each digit that has a multiple of three digits after it:
        // "1234567" gives 1.234.567.
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

std::string FormatGeneral(Decimal d, const NumberFormat &format)
{
    RoundDigits(d, GeneralDigits);
    // Trailing zeros go so that only significant digits are written.
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1)
        out += format.decimalSeparator + d.digits.substr(1);
    // One digit stands before the separator, so the written exponent is one less: digits
    // 49951171875 with exponent 21 print as 4,9951171875E20.
    return out + "E" + std::to_string(d.exponent - 1);
}

const char *SkipBlanks(const char *p, const char *end)
{
    while (p < end && *p == ' ')
        ++p;
    return p;
}

bool StartsWith(const char *p, const char *end, const std::string &s)
{
    // An empty separator never matches, so the ratio parser then reads no fraction at all.
    return !s.empty() && static_cast<std::size_t>(end - p) >= s.size() && std::string_view(p, s.size()) == s;
}

// Digits beyond the 18th rounded to nearest, ties to even, as
// SignificantDigits rounds a binary value.
void RoundToSignificant(Decimal &d)
{
    if (static_cast<int>(d.digits.size()) <= SignificantDecimals)
        return;
    const char next = d.digits[SignificantDecimals];
    // above is true when any digit after the 19th is non-zero, which makes a 19th digit of 5 more
    // than a tie.
    const bool above = d.digits.find_first_not_of('0', SignificantDecimals + 1) != std::string::npos;
    const bool odd = (d.digits[SignificantDecimals - 1] - '0') % 2 == 1;
    d.digits.resize(SignificantDecimals);
    // Below 5, or an exact 5 after an even 18th digit, the cut digits are simply dropped.
    if (next < '5' || (next == '5' && !above && !odd))
        return;
    AddOneUlp(d);
    // The carry can leave 19 digits ("99…9" becomes "100…0" with the exponent raised); the extra
    // trailing zero is dropped.
    d.digits.resize(SignificantDecimals);
}

std::string FormatDigits(Decimal d, int decimals, const NumberFormat &format)
{
    // At 10^18 and above the integer part would need more digits than the 18 kept, so the general
    // notation is used.
    if (d.exponent > SignificantDecimals)
        return FormatGeneral(d, format);

    // exponent + decimals counts the digits down to the last place shown: 12.3456 at 2 places
    // keeps 4 digits, and the 5 after them rounds "1234" up to "1235".
    RoundDigits(d, d.exponent + decimals);
    // Digits now stand for the value to `decimals` places; pad them so that
    // every integer and decimal place is present.
    std::string integer, fraction;
    if (d.exponent > 0) {
        std::string all = d.digits;
        // Missing places are padded with zeros: digits "12" with exponent 4 at 1 place give "1200"
        // and "0".
        all.resize(std::max<std::size_t>(all.size(), d.exponent + decimals), '0');
        integer = all.substr(0, d.exponent);
        fraction = all.substr(d.exponent, decimals);
    } else {
        // Below 1 the zeros after the point come first: digits "5" with exponent -1 at 3 places
        // give fraction "050".
        std::string all = std::string(-d.exponent, '0') + d.digits;
        all.resize(std::max<std::size_t>(all.size(), decimals), '0');
        integer = "0";
        fraction = all.substr(0, decimals);
    }
    const std::size_t firstNonZero = integer.find_first_not_of('0');
    // Leading zeros are stripped, leaving "0" when the integer part has no non-zero digit.
    integer = firstNonZero == std::string::npos ? "0" : integer.substr(firstNonZero);

    // A negative value that rounds to all zeros, such as -0.0004 at 3 places, is written without
    // its sign.
    const bool zero = integer == "0" && fraction.find_first_not_of('0') == std::string::npos;
    std::string out = (d.negative && !zero) ? "-" : "";
    return out + GroupThousands(integer, format.thousandsSeparator) + format.decimalSeparator + fraction;
}

std::string FormatExtended(const ExtendedReal &value, int decimals, const NumberFormat &format)
{
    return FormatDigits(ToDecimal(value), decimals, format);
}

// A decimal text, [-]digits[.digits][e[+-]digits], as its digits; nothing
// when it is not one.
std::optional<Decimal> DecimalOf(std::string_view text)
{
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        d.negative = true;
        ++i;
    }
    long long exponent = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are not kept. Each integer digit from the first non-zero one raises
            // the exponent, and each zero between the point and the first non-zero digit lowers
            // it: "0.05" gives "5" with exponent -1.
            if (c != '0' || !d.digits.empty())
                d.digits += c;
            if (!point && !d.digits.empty())
                ++exponent;
            else if (point && d.digits.empty())
                --exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return std::nullopt;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            return std::nullopt;
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        if (i == text.size())
            return std::nullopt;
        long long written = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            // The written exponent saturates at a billion, so a long run of digits cannot
            // overflow.
            written = std::min(written * 10 + (text[i] - '0'), 1000000000LL);
        }
        exponent += negative ? -written : written;
    }
    // When every digit was zero, find_last_not_of gives npos, npos + 1 wraps to 0, and the erase
    // empties the string.
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    // Far below a display's last place it is zero, and far above it the
    // exponent is only written.
    if (d.digits.empty() || exponent < -SignificantDecimals * 2) {
        d.digits = "0";
        exponent = 1;
    }
    // Capped before narrowing to int; such a value then takes the general notation.
    d.exponent = static_cast<int>(std::min(exponent, 1000000000LL));
    // Rounding to 18 digits here makes a text round as a reading's value does, before FormatDigits
    // rounds it to places.
    RoundToSignificant(d);
    return d;
}

// A count's voltage, count x 5/1024: exact.
ExtendedReal VoltsOf(unsigned rawCount)
{
    // 1023 counts give 5115/1024, which is 4.9951171875 V.
    return ExtendedFromBinary(false, std::uint64_t(rawCount) * 5, -10);
}

// The one division of a reading, rounded once. The ratio is finite and not
// zero.
ExtendedReal Scaled(unsigned rawCount, const ExtendedReal &ratio)
{
    return Divide(VoltsOf(rawCount), ratio);
}

// The ratio's text by its grammar, as the extended real nearest to it.
ExtendedReal ParseExtendedRatio(std::string_view text, const NumberFormat &format)
{
    const auto invalid = [&] {
        return ReadingError("'" + std::string(text) + "' is not a valid floating point value");
    };
    const char *p = text.data();
    const char *end = p + text.size();

    p = SkipBlanks(p, end);
    bool negative = false;
    // Unlike DecimalOf, a plus sign and the locale's separator are accepted, and leading zeros
    // stay in the digits.
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    std::string digits;
    long long exponent = 0;
    bool separator = false;
    while (p < end) {
        if (*p >= '0' && *p <= '9') {
            digits += *p++;
            // Digits after the separator lower the exponent: "2,5" with a comma separator gives
            // digits "25" and exponent -1.
            if (separator)
                --exponent;
        } else if (!separator && StartsWith(p, end, format.decimalSeparator)) {
            p += format.decimalSeparator.size();
            separator = true;
        } else {
            break;
        }
    }
    if (digits.empty())
        throw invalid();
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-'))
            negativeExponent = *p++ == '-';
        // Any number of digits: past a billion, the value is out of range
        // or zero whatever follows.
        long long written = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            written = std::min(written * 10 + (*p - '0'), 1000000000LL);
        exponent += negativeExponent ? -written : written;
    }
    p = SkipBlanks(p, end);
    // Only blanks may follow, so a thousands separator or any other character makes the text
    // invalid.
    if (p != end)
        throw invalid();

    const ExtendedReal value = ExtendedFromDecimal(negative, digits, exponent);
    // A text beyond the extended range comes back infinite and is refused like a malformed one.
    if (value.infinite)
        throw invalid();
    return value;
}

} // namespace

Reading DecodeFrame(std::uint8_t first, std::uint8_t second)
{
    Reading r;
    // Bytes 0xFF and 0x23 give RawCount 255 + 256 x 3 = 1023 and ChannelCode 2, shown in display
    // 3.
    r.RawCount = first + 256u * (second & 3u);
    r.ChannelCode = second >> 4;
    r.Volts = r.RawCount * VoltsPerCount;
    return r;
}

std::string FormatFixed(long double value, int decimals, const NumberFormat &format)
{
    return FormatExtended(ExtendedFromLongDouble(value), decimals, format);
}

std::optional<std::string> FormatDecimalText(std::string_view text, int decimals, const NumberFormat &format)
{
    const std::optional<Decimal> d = DecimalOf(text);
    if (!d)
        return std::nullopt;
    return FormatDigits(*d, decimals, format);
}

long double ParseRatio(std::string_view text, const NumberFormat &format)
{
    return ToLongDouble(ParseExtendedRatio(text, format));
}

long double ScaledValue(unsigned rawCount, long double ratio)
{
    // Not a number or infinite, or zero over an infinite ratio: exact.
    if (ratio == 0 || !std::isfinite(ratio))
        return rawCount * VoltsPerCount / ratio;
    // Other ratios take the same extended division that FormatReading formats, so the number
    // matches the shown text.
    return ToLongDouble(Scaled(rawCount, ExtendedFromLongDouble(ratio)));
}

long double ScaledValue(const DisplayText &shown)
{
    // A raw-volts frame divides by 1, which gives its volts.
    const bool raw = shown.reading.ChannelCode >= ChannelCount;
    return ScaledValue(shown.reading.RawCount, raw ? 1.0L : shown.ratio);
}

std::optional<DisplayText> FormatReading(const Reading &reading, int precision, std::string_view ratio,
                                         std::string_view unit, const NumberFormat &format)
{
    const ExtendedReal volts = VoltsOf(reading.RawCount);
    // A raw-volts frame ignores precision, ratio and unit: it shows three places and " v" in
    // display 1.
    if (reading.ChannelCode >= ChannelCount)
        return DisplayText{1, FormatExtended(volts, 3, format) + " v", reading, 3, 1};
    if (precision < 1 || precision > 3)
        return std::nullopt;

    const ExtendedReal divisor = ParseExtendedRatio(ratio, format);
    // The zero check comes before the division; zero over zero and non-zero over zero throw
    // different messages.
    if (divisor.IsZero()) {
        if (volts.IsZero())
            throw ReadingError("Invalid floating point operation");
        throw ReadingError("Floating point division by zero");
    }
    const ExtendedReal scaled = Scaled(reading.RawCount, divisor);
    // The volts are at most about 5, so only a tiny ratio overflows, and it throws instead of
    // showing infinity.
    if (scaled.infinite)
        throw ReadingError("Floating point overflow");
    return DisplayText{reading.ChannelCode + 1, FormatExtended(scaled, precision, format) + " " + std::string(unit),
                       reading, precision, ToLongDouble(divisor)};
}

std::optional<DisplayText> ReadCluster(std::string_view cluster,
                                       const std::function<ChannelFields(unsigned channel)> &fields,
                                       const NumberFormat &format)
{
    if (cluster.empty())
        return std::nullopt;
    const Reading reading = DecodeFrame(static_cast<std::uint8_t>(cluster[0]),
                                        cluster.size() > 1 ? static_cast<std::uint8_t>(cluster[1]) : 0);
    if (reading.ChannelCode >= ChannelCount)
        return FormatReading(reading, 0, {}, {}, format);
    const ChannelFields channel = fields(reading.ChannelCode + 1);
    return FormatReading(reading, channel.precision, channel.ratio, channel.unit, format);
}

} // namespace varnix
