#pragma once

// The decoding table: a frame, its channel's precision, ratio and unit, the
// display's text, and the reading's value as a CSV row writes it (18
// significant digits) and as a JSON message does (the shortest text of the
// nearest double). The value is one 80-bit quotient on every machine; a wider
// one, as aarch64's long double is, ends some of these texts otherwise.

#include "board/shownreading.h"
#include "tests/support/ptbr.h"

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>

struct DecodingCase {
    std::uint8_t first, second;
    int precision;
    const char *ratio;
    const char *unit;
    unsigned display;      // 0: no display changes
    const char *text;      // the display's text
    const char *csvValue;  // nothing when no display changes
    const char *jsonValue;
};

inline std::ostream &operator<<(std::ostream &os, const DecodingCase &c)
{
    return os << std::hex << "0x" << int(c.first) << ",0x" << int(c.second) << std::dec << " precision " << c.precision
              << " ratio '" << c.ratio << "'";
}

inline const DecodingCase DecodingTable[] = {
    {0xFF, 0x03, 3, "1", "V", 1, "4,995 V", "4.9951171875", "4.9951171875"},
    {0xFF, 0x03, 2, "1", "V", 1, "5,00 V", "4.9951171875", "4.9951171875"},
    {0xFF, 0x03, 1, "1", "V", 1, "5,0 V", "4.9951171875", "4.9951171875"},
    {0x00, 0x00, 3, "1", "V", 1, "0,000 V", "0", "0.0"},
    {0xFF, 0x4F, 3, "1", "V", 5, "4,995 V", "4.9951171875", "4.9951171875"},
    {0xFF, 0x13, 3, "1", "V", 2, "4,995 V", "4.9951171875", "4.9951171875"},
    {0x10, 0x0C, 3, "1", "V", 1, "0,078 V", "0.078125", "0.078125"},
    {0x40, 0x00, 3, "1", "V", 1, "0,313 V", "0.3125", "0.3125"},
    {0x80, 0x00, 2, "1", "V", 1, "0,63 V", "0.625", "0.625"},
    {0x00, 0x01, 1, "1", "V", 1, "1,3 V", "1.25", "1.25"},
    {0xFF, 0x53, 3, "abc", "V", 1, "4,995 v", "4.9951171875", "4.9951171875"},
    {0xFF, 0xF3, 7, "", "", 1, "4,995 v", "4.9951171875", "4.9951171875"},
    {0xFF, 0x50, 3, "1", "V", 1, "1,245 v", "1.2451171875", "1.2451171875"},
    {0xFF, 0x03, 3, "0,001", "V", 1, "4.995,117 V", "4995.1171875", "4995.1171875"},
    {0xFF, 0x03, 3, " 2 ", "V", 1, "2,498 V", "2.49755859375", "2.49755859375"},
    {0xFF, 0x03, 3, "1,5E1", "V", 1, "0,333 V", "0.3330078125", "0.3330078125"},
    {0xFF, 0x03, 3, "-1", "V", 1, "-4,995 V", "-4.9951171875", "-4.9951171875"},
    {0x00, 0x00, 3, "-1", "V", 1, "0,000 V", "0", "-0.0"},
    {0xFF, 0x03, 3, "1E-20", "V", 1, "4,9951171875E20 V", "4.9951171875e+20", "4.9951171875e+20"},
    {0xFF, 0x03, 3, "1", "", 1, "4,995 ", "4.9951171875", "4.9951171875"},
    {0xFF, 0x03, 4, "abc", "V", 0, "", nullptr, nullptr},
    {0xFF, 0x03, 0, "1", "V", 0, "", nullptr, nullptr},
    {0xFF, 0x03, 3, "1e", "mV", 1, "4,995 mV", "4.9951171875", "4.9951171875"},
    {0xFF, 0x03, 3, ",5", "A", 1, "9,990 A", "9.990234375", "9.990234375"},
    {0xFF, 0x03, 3, "2,", "A", 1, "2,498 A", "2.49755859375", "2.49755859375"},
    {0xFF, 0x03, 3, "+1E+0", "A", 1, "4,995 A", "4.9951171875", "4.9951171875"},
    {0xFF, 0x03, 3, "0,00001", "mm", 1, "499.511,719 mm", "499511.71875", "499511.71875"},
    // Quotients within a hair of a half: a long double wider than 80 bits
    // would round them the other way.
    {0x8C, 0x02, 1, "0,19959835423197492226", "V", 1, "16,0 V", "15.95", "15.95"},
    {0xBE, 0x00, 3, "0,0019014008913319048268", "V", 1, "487,921 V", "487.921499999999999", "487.9215"},
    {0x0C, 0x00, 1, "0,00012290246460409019415814", "V", 1, "476,8 V", "476.75", "476.75"},
    {0x9A, 0x03, 2, "0,050309584008493043555", "V", 1, "89,49 V", "89.485", "89.485"},
    {0x19, 0x02, 2, "0,004468917505347388518199", "V", 1, "586,73 V", "586.734999999999999", "586.735"},
    // Ratios as typed whose quotients a wider long double ends otherwise in
    // the CSV's last digits or in the nearest double.
    {0x38, 0x00, 3, "3,3", "V", 1, "0,083 V", "0.0828598484848484849", "0.08285984848484848"},
    {0x6F, 0x00, 3, "0,123", "V", 1, "4,406 V", "4.40644054878048781", "4.406440548780488"},
    {0xB3, 0x00, 3, "9,81", "V", 1, "0,089 V", "0.089095151630988787", "0.08909515163098879"},
    {0x13, 0x00, 3, "1E-20", "V", 1, "9,27734375E18 V", "9.27734375e+18", "9.27734375e+18"},
    {0xFB, 0x01, 3, "0,050309584008493043555", "V", 1, "49,207 V", "49.2070444685466377", "49.20704446854664"},
};

// The reading a case shows, or nothing.
inline std::optional<varnix::ShownReading> ShownReadingOf(const DecodingCase &c)
{
    const auto shown = varnix::FormatReading(varnix::DecodeFrame(c.first, c.second), c.precision, c.ratio, c.unit, PtBr);
    if (!shown)
        return std::nullopt;
    varnix::ShownReading reading;
    reading.timeMs = 1797001201250;
    reading.utcOffsetMinutes = -180;
    reading.shown = *shown;
    reading.title = "Canal " + std::to_string(shown->display);
    reading.unit = c.unit;
    reading.ratioText = c.ratio;
    reading.recordFlag = true;
    return reading;
}

// FNV-1a of what `text` makes of the reading of every count at precision 3
// with `ratio`, one a line: a whole table's texts in one number.
template <typename Text>
std::uint64_t DigestOfEveryCount(const char *ratio, Text text)
{
    std::uint64_t digest = 14695981039346656037ull;
    for (unsigned count = 0; count < 1024; ++count) {
        const DecodingCase frame{static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8), 3,
                                 ratio, "V", 1, "", "", ""};
        for (const unsigned char byte : text(*ShownReadingOf(frame)) + "\n") {
            digest ^= byte;
            digest *= 1099511628211ull;
        }
    }
    return digest;
}
