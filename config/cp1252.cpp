/*
 * Converts between Windows-1252 bytes and QString. Decoding maps bytes 0x80..0x9F through the
 * table and every other byte to the code point of the same value. Encoding reverses this one
 * UTF-16 unit at a time, writing "?" where a unit has no byte.
 */
#include "config/cp1252.h"

#include <array>

namespace {

// Code points of the bytes 0x80..0x9F.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Units below 0x80 and from 0xA0 to 0xFF are their own byte. Any other unit is searched for in the
// table, and its position gives the byte: position 0 gives 0x80. A unit not found becomes "?".
char EncodeUnit(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < kHighControlRange.size(); ++i) {
        if (kHighControlRange[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QString FromCp1252(QByteArrayView bytes)
{
    // Each byte yields exactly one unit, so the text is sized to the byte count and every slot is
    // set by the loop.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = (byte >= 0x80 && byte < 0xA0) ? QChar(kHighControlRange[byte - 0x80]) : QChar(byte);
    }
    return text;
}

QByteArray ToCp1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // One character outside the Basic Multilingual Plane: one "?".
            ++i;
            bytes.append('?');
            continue;
        }
        // A lone surrogate, with no low half after it, is passed on to EncodeUnit like any other
        // unit.
        bytes.append(EncodeUnit(c.unicode()));
    }
    return bytes;
}
