#include "core/alarmevent.h"

#include "board/timestamp.h"
#include "net/payload.h"

#include <charconv>

namespace varnix {

namespace {

std::string Optional(const std::optional<double> &value)
{
    return value ? JsonReal(*value) : std::string("null");
}

} // namespace

double ShownValue(const DisplayText &shown)
{
    const long double value = shown.reading.Volts / shown.ratio;
    const std::string text = FormatFixed(value, shown.precision, NumberFormat{".", ""});
    double number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    return result.ec == std::errc() ? number : static_cast<double>(value);
}

bool IsChannelReading(const ShownReading &reading)
{
    return reading.shown.reading.ChannelCode < ChannelCount;
}

std::string AlarmPayload(const AlarmEvent &event)
{
    std::string out = "{\"time\":\"" + IsoTimestamp(event.timeMs, event.utcOffsetMinutes) + "\"";
    out += ",\"channel\":" + std::to_string(event.channel);
    out += ",\"title\":" + JsonString(event.title);
    out += ",\"state\":\"" + std::string(AlarmLevelName(event.level)) + "\"";
    out += std::string(",\"acknowledged\":") + (event.acknowledged ? "true" : "false");
    out += ",\"value\":" + Optional(event.value);
    out += ",\"text\":" + JsonString(event.text);
    out += ",\"limit\":" + Optional(event.limit);
    out += "}";
    return out;
}

std::string AlarmMessage(const AlarmEvent &event, const NumberFormat &format)
{
    const std::string channel = "canal " + std::to_string(event.channel) + " (" + event.title + ")";
    switch (event.change) {
    case AlarmChange::Start:
    case AlarmChange::Severity: {
        std::string line = "Alarme no " + channel + ": " + AlarmLevelText(event.level) + ", " + event.text;
        if (event.limit)
            line += " (limite " + AlarmNumberText(*event.limit, format.decimalSeparator).toStdString() + ")";
        return line;
    }
    case AlarmChange::Return:
        return "Alarme no " + channel + " terminou: " + event.text
             + (event.acknowledged ? "" : " (não reconhecido)");
    case AlarmChange::Acknowledged:
        break;
    }
    return "Alarme no " + channel + " reconhecido";
}

} // namespace varnix
