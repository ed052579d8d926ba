/*
 * Renders a WebSnapshot in Prometheus text: Family writes each family's HELP and TYPE lines, and
 * Sample writes its samples. Board and channel info are gauges of 1 that carry titles and units as
 * labels. The per-channel families go through PerChannel, which writes only the channels marked
 * read out of five fixed slots. The line, reading and recording figures follow, and the MQTT
 * families appear only while publishing.
 */
#include "net/metrics.h"

#include <charconv>
#include <cmath>

namespace varnix {

namespace {

void Family(std::string &out, std::string_view name, std::string_view type, std::string_view help)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// An empty label set writes the bare name with no braces, as the unlabelled series below use.
void Sample(std::string &out, std::string_view name, std::string_view labels, const std::string &value)
{
    out.append(name);
    if (!labels.empty())
        out.append("{").append(labels).append("}");
    out.append(" ").append(value).append("\n");
}

std::string ChannelLabel(int channel)
{
    return "channel=\"" + std::to_string(channel) + "\"";
}

// Alarm levels map to 0, 1 and 2, as the alarm-state help text lists; a value outside the switch
// also gives 0.
int LevelNumber(AlarmLevel level)
{
    switch (level) {
    case AlarmLevel::Alert:
        return 1;
    case AlarmLevel::Critical:
        return 2;
    case AlarmLevel::Normal:
        break;
    }
    return 0;
}

template <typename Value>
void PerChannel(std::string &out, const WebSnapshot &snapshot, std::string_view name, std::string_view type,
                std::string_view help, Value value)
{
    Family(out, name, type, help);
    // Channel n is read from index n - 1, so snapshot.channels must hold at least five entries.
    for (int channel = 1; channel <= 5; ++channel) {
        const WebChannel &c = snapshot.channels[channel - 1];
        // An unread channel gets no sample, so a family may consist of its HELP and TYPE lines
        // alone.
        if (c.read)
            Sample(out, name, ChannelLabel(channel), value(c));
    }
}

} // namespace

std::string MetricLabelValue(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Only the three characters the format requires are escaped; other bytes, such as accented
        // UTF-8 in titles, pass through. Example: Sala "2" becomes Sala \"2\".
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string MetricNumber(double value)
{
    // Handled first because to_chars would write "nan" or "inf" instead of the spellings the
    // format reads.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back to the same double, for
    // example "0.1" or "1e+21"; 64 bytes is more than such text needs.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string MetricsText(const WebSnapshot &s)
{
    std::string out;
    out.reserve(4096);
    Family(out, "varnix_board_info", "gauge", "A placa e o seu título.");
    // The value is the constant 1; the title is carried only as a label of this series.
    Sample(out, "varnix_board_info", "title=\"" + MetricLabelValue(s.boardTitle) + "\"", "1");

    Family(out, "varnix_channel_info", "gauge", "Título e unidade de cada canal lido.");
    for (int channel = 1; channel <= 5; ++channel) {
        const WebChannel &c = s.channels[channel - 1];
        if (c.read)
            Sample(out, "varnix_channel_info",
                   ChannelLabel(channel) + ",title=\"" + MetricLabelValue(c.title) + "\",unit=\""
                       + MetricLabelValue(c.unit) + "\"",
                   "1");
    }
    PerChannel(out, s, "varnix_channel_value", "gauge", "Última leitura do canal, na unidade do canal.",
               [](const WebChannel &c) { return MetricNumber(c.value); });
    PerChannel(out, s, "varnix_channel_raw", "gauge", "Contagem bruta (0 a 1023) da última leitura do canal.",
               [](const WebChannel &c) { return std::to_string(c.raw); });
    PerChannel(out, s, "varnix_channel_last_reading_timestamp_seconds", "gauge",
               "Hora da última leitura do canal, em segundos desde a época Unix.",
               [](const WebChannel &c) { return MetricNumber(static_cast<double>(c.timeMs) / 1000.0); });
    PerChannel(out, s, "varnix_channel_alarm_state", "gauge", "Estado do alarme: 0 normal, 1 alerta, 2 crítico.",
               [](const WebChannel &c) { return std::to_string(LevelNumber(c.level)); });
    PerChannel(out, s, "varnix_channel_alarm_acknowledged", "gauge", "1 se o alarme do canal foi reconhecido.",
               [](const WebChannel &c) { return std::string(c.acknowledged ? "1" : "0"); });

    Family(out, "varnix_line_connected", "gauge", "1 enquanto a linha serial da placa está aberta.");
    // The empty braces give an empty label view, so the sample has no labels.
    Sample(out, "varnix_line_connected", {}, s.status.connected ? "1" : "0");
    Family(out, "varnix_readings_total", "counter", "Leituras recebidas da placa desde que a página é servida.");
    Sample(out, "varnix_readings_total", {}, std::to_string(s.readings));
    Family(out, "varnix_recording", "gauge", "1 enquanto as leituras são gravadas em arquivo.");
    Sample(out, "varnix_recording", {}, s.status.recording ? "1" : "0");
    Family(out, "varnix_recording_rows", "gauge", "Linhas gravadas na gravação em curso.");
    Sample(out, "varnix_recording_rows", {}, std::to_string(s.status.rows));
    // When not publishing, the three MQTT families are left out entirely rather than written as
    // zero.
    if (s.status.publishing) {
        Family(out, "varnix_mqtt_queue_messages", "gauge", "Mensagens à espera da confirmação do broker MQTT.");
        Sample(out, "varnix_mqtt_queue_messages", {}, std::to_string(s.status.queue));
        Family(out, "varnix_mqtt_published_total", "counter", "Mensagens confirmadas pelo broker MQTT.");
        Sample(out, "varnix_mqtt_published_total", {}, std::to_string(s.status.published));
        Family(out, "varnix_mqtt_dropped_total", "counter", "Mensagens descartadas com a fila MQTT cheia.");
        Sample(out, "varnix_mqtt_dropped_total", {}, std::to_string(s.status.dropped));
    }
    return out;
}

} // namespace varnix
