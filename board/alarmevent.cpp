/*
 * Turns alarm states and transitions into the words that are published, shown and logged, and
 * works out the numbers that go with them. AlarmMessage builds a logged line from an AlarmEvent,
 * with AlarmLevelText for the state and ShortestNumberText for the limit in the locale's decimal
 * separator. ShownValue gives the number a display text reads as; AlarmRaised and IsChannelReading
 * answer yes-or-no questions about events and readings.
 */
#include "board/alarmevent.h"

#include "board/timestamp.h"

#include <charconv>

namespace varnix {

const char *AlarmLevelName(AlarmLevel level)
{
    switch (level) {
    case AlarmLevel::Alert: return "alerta";
    case AlarmLevel::Critical: return "critico";
    // Normal leaves the switch, so it, like any value outside the enum, gets "normal".
    case AlarmLevel::Normal: break;
    }
    return "normal";
}

const char *AlarmLevelText(AlarmLevel level)
{
    // Differs from the published name only for Critical, which gains its accent.
    return level == AlarmLevel::Critical ? "crítico" : AlarmLevelName(level);
}

const char *AlarmChangeText(AlarmChange change)
{
    switch (change) {
    case AlarmChange::Start: return "início";
    case AlarmChange::Severity: return "mudança";
    case AlarmChange::Return: return "retorno";
    case AlarmChange::Acknowledged: break;
    }
    return "reconhecimento";
}

std::string ShortestNumberText(double value, const std::string &decimalSeparator)
{
    char text[64];
    // Without a precision, to_chars writes the shortest text that reads back exactly, e.g. 4.9 as
    // "4.9", which becomes "4,9" with a comma separator.
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string shown(text, result.ptr);
    if (const auto point = shown.find('.'); point != std::string::npos)
        shown.replace(point, 1, decimalSeparator);
    return shown;
}

bool AlarmRaised(const AlarmEvent &event)
{
    return event.change == AlarmChange::Start
        || (event.change == AlarmChange::Severity && event.level == AlarmLevel::Critical);
}

double ShownValue(const DisplayText &shown)
{
    const long double value = ScaledValue(shown);
    // Formatted with "." and no grouping so from_chars can read it back; the result is the number
    // the display's text says.
    const std::string text = FormatFixed(value, shown.precision, NumberFormat{".", ""});
    double number = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // If the text cannot be parsed, the unrounded value is returned.
    return result.ec == std::errc() ? number : static_cast<double>(value);
}

bool IsChannelReading(const ShownReading &reading)
{
    // Codes from ChannelCount up belong to no channel.
    return reading.shown.reading.ChannelCode < ChannelCount;
}

std::string AlarmMessage(const AlarmEvent &event, const NumberFormat &format)
{
    const std::string channel = "canal " + std::to_string(event.channel) + " (" + event.title + ")";
    switch (event.change) {
    case AlarmChange::Start:
    case AlarmChange::Severity: {
        std::string line = "Alarme no " + channel + ": " + AlarmLevelText(event.level) + ", " + event.text;
        if (event.limit)
            line += " (limite " + ShortestNumberText(*event.limit, format.decimalSeparator) + ")";
        return line;
    }
    case AlarmChange::Return:
        // A return that was never acknowledged says so.
        return "Alarme no " + channel + " terminou: " + event.text
             + (event.acknowledged ? "" : " (não reconhecido)");
    case AlarmChange::Acknowledged:
        break;
    }
    // Acknowledged, and any value the switch does not return for, gives the acknowledgement line.
    return "Alarme no " + channel + " reconhecido";
}

} // namespace varnix
