/*
 * Builds the topics and JSON bodies of outbound messages as plain strings. Every topic goes
 * through TrimmedPrefix, so a prefix gives the same topics with or without trailing slashes, and
 * ReaddressedTopic relies on that to recognise them. Text fields pass through JsonString, which
 * escapes quotes and control characters and replaces bad UTF-8. Numbers pass through JsonReal.
 */
#include "net/payload.h"

#include "board/timestamp.h"

#include <charconv>
#include <cmath>

namespace varnix {

namespace {

// Strips every trailing slash: "a/b//" becomes "a/b", and a prefix made only of slashes becomes
// empty.
std::string TrimmedPrefix(std::string_view prefix)
{
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    return std::string(prefix);
}

// Length of the valid UTF-8 sequence at text[i], or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    // ASCII is one byte. A continuation byte, or any lead byte outside the three patterns below,
    // falls to the else branch and is invalid.
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (below the smallest value for that length), values past U+10FFFF and
    // UTF-16 surrogates. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80,
    // so the length is 2.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string OptionalReal(const std::optional<double> &value)
{
    return value ? JsonReal(*value) : std::string("null");
}

} // namespace

std::string DefaultTopicPrefix(std::string_view hostName)
{
    return "varnix/" + std::string(hostName);
}

std::string ReadingTopic(std::string_view prefix, const ShownReading &reading)
{
    // A frame whose channel code is past the scaled channels goes to the volts topic. Any other
    // frame uses the displayed channel number, not the code.
    if (reading.shown.reading.ChannelCode >= ChannelCount)
        return TrimmedPrefix(prefix) + "/volts";
    return ChannelTopic(prefix, reading.shown.display);
}

std::string ChannelTopic(std::string_view prefix, int channel)
{
    return TrimmedPrefix(prefix) + "/canal/" + std::to_string(channel);
}

std::string StateTopic(std::string_view prefix)
{
    return TrimmedPrefix(prefix) + "/estado";
}

std::string AlarmTopic(std::string_view prefix, int channel)
{
    return TrimmedPrefix(prefix) + "/alarme/" + std::to_string(channel);
}

std::string ReaddressedTopic(std::string_view topic, std::string_view fromPrefix, std::string_view toPrefix)
{
    // The slash appended to fromPrefix stops a prefix from matching a longer sibling: with
    // fromPrefix "varnix/a", the topic "varnix/ab/canal/1" is returned unchanged.
    const std::string from = TrimmedPrefix(fromPrefix) + "/";
    if (topic.substr(0, from.size()) != from)
        return std::string(topic);
    return TrimmedPrefix(toPrefix) + "/" + std::string(topic.substr(from.size()));
}

std::string JsonString(std::string_view text)
{
    static const char Hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        // An invalid byte becomes one U+FFFD, and the scan resumes at the next byte, so a valid
        // sequence right after it is still kept.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // Valid multi-byte characters are copied unescaped, as JSON allows.
        if (length > 1) {
            out.append(text.substr(i, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return out + "\"";
}

std::string JsonReal(double value)
{
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    // to_chars with no format gives the shortest text that reads back as the same double. For 3.0
    // it gives "3", which then gets ".0"; 1e+20 already has an exponent and is left as it is.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string ReadingPayload(const ShownReading &reading)
{
    const DisplayText &shown = reading.shown;
    const long double value = ScaledValue(shown);
    std::string out;
    out.reserve(256);
    out += "{\"time\":\"" + IsoTimestamp(reading.timeMs, reading.utcOffsetMinutes) + "\"";
    out += ",\"channel\":" + std::to_string(shown.display);
    out += ",\"code\":" + std::to_string(shown.reading.ChannelCode);
    out += ",\"title\":" + JsonString(reading.title);
    out += ",\"raw\":" + std::to_string(shown.reading.RawCount);
    out += ",\"volts\":" + JsonReal(static_cast<double>(shown.reading.Volts));
    out += ",\"value\":" + JsonReal(static_cast<double>(value));
    // A raw-volts frame shows volts whatever channel 1's unit is.
    const bool rawVolts = shown.reading.ChannelCode >= ChannelCount;
    out += ",\"unit\":" + JsonString(rawVolts ? std::string("v") : reading.unit);
    out += ",\"text\":" + JsonString(shown.text);
    out += "}";
    return out;
}

OutboundMessage ReadingMessage(std::string_view prefix, const ShownReading &reading)
{
    return {ReadingTopic(prefix, reading), ReadingPayload(reading)};
}

std::string AlarmPayload(const AlarmEvent &event)
{
    std::string out = "{\"time\":\"" + IsoTimestamp(event.timeMs, event.utcOffsetMinutes) + "\"";
    out += ",\"channel\":" + std::to_string(event.channel);
    out += ",\"title\":" + JsonString(event.title);
    out += ",\"state\":\"" + std::string(AlarmLevelName(event.level)) + "\"";
    // A bare JSON boolean, not a quoted string.
    out += std::string(",\"acknowledged\":") + (event.acknowledged ? "true" : "false");
    out += ",\"value\":" + OptionalReal(event.value);
    out += ",\"text\":" + JsonString(event.text);
    out += ",\"limit\":" + OptionalReal(event.limit);
    out += "}";
    return out;
}

} // namespace varnix
