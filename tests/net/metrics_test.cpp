// /metrics as Prometheus reads it: the series of the channels read so far,
// titles only in the info series, and a text promtool finds clean.

#include "net/metrics.h"
#include "net/webstate.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

using namespace varnix;

namespace {

ShownReading ShownAt(int channel, unsigned raw, std::string title, std::string unit)
{
    ShownReading r;
    r.timeMs = 1797000000250;
    r.shown.display = static_cast<unsigned>(channel);
    r.shown.reading = {static_cast<unsigned>(channel - 1), raw, raw * VoltsPerCount};
    r.shown.ratio = 1;
    r.shown.text = "x";
    r.title = std::move(title);
    r.unit = std::move(unit);
    return r;
}

// The described title of channel 2 holds a backslash, quotes and a newline, while the readings
// carry shorter titles; the info series is expected to show the described one. Channel 4 also gets
// an unacknowledged critical alarm.
void FillTwoChannels(WebState &state)
{
    AnnouncedBoard board;
    board.title = "Bancada \"A\"";
    board.channels = {{2, "Temperatura \\ \"sala\"\nnorte", "°C", false}, {4, "Pressão", "bar", true}};
    state.Describe(board);
    state.Take(ShownAt(2, 1023, "Temperatura", "°C"));
    state.Take(ShownAt(4, 512, "Pressão", "bar"));
    AlarmEvent alarm;
    alarm.channel = 4;
    alarm.level = AlarmLevel::Critical;
    alarm.acknowledged = false;
    state.TakeAlarm(alarm);
}

} // namespace

TEST(Metrics, LabelValuesAndNumbersAreWrittenAsTheFormatAsks)
{
    // Only backslash, double quote and newline are escaped; other characters, non-ASCII included,
    // pass through unchanged.
    const std::pair<const char *, const char *> labels[] = {
        {"plain", "plain"}, {"a\\b", "a\\\\b"}, {"\"q\"", "\\\"q\\\""}, {"l1\nl2", "l1\\nl2"}, {"Pressão", "Pressão"}};
    for (const auto &[text, written] : labels)
        EXPECT_EQ(MetricLabelValue(text), written) << text;
    // Numbers are written without trailing zeros, and infinities and NaN use the exposition
    // format's spellings.
    EXPECT_EQ(MetricNumber(4.9951171875), "4.9951171875");
    EXPECT_EQ(MetricNumber(0), "0");
    EXPECT_EQ(MetricNumber(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(MetricNumber(-std::numeric_limits<double>::infinity()), "-Inf");
    EXPECT_EQ(MetricNumber(std::nan("")), "NaN");
}

TEST(Metrics, OnlyChannelsReadHaveSeriesAndTitlesAreOnlyInTheInfo)
{
    WebState state;
    FillTwoChannels(state);
    const std::string text = state.Metrics();
    // These expected strings are escaped twice over: once by the metrics format and once by the
    // C++ literal.
    EXPECT_NE(text.find("varnix_board_info{title=\"Bancada \\\"A\\\"\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("varnix_channel_info{channel=\"2\",title=\"Temperatura \\\\ \\\"sala\\\"\\nnorte\",unit=\"°C\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("varnix_channel_value{channel=\"2\"} 4.9951171875\n"), std::string::npos) << text;
    EXPECT_NE(text.find("varnix_channel_raw{channel=\"4\"} 512\n"), std::string::npos) << text;
    EXPECT_NE(text.find("varnix_channel_last_reading_timestamp_seconds{channel=\"2\"} 1797000000.25\n"),
              std::string::npos)
        << text;
    // A critical alarm is exported as state 2, and an unacknowledged one as 0.
    EXPECT_NE(text.find("varnix_channel_alarm_state{channel=\"4\"} 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("varnix_channel_alarm_acknowledged{channel=\"4\"} 0\n"), std::string::npos) << text;
    // Two Take calls give a readings total of 2.
    EXPECT_NE(text.find("varnix_readings_total 2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("channel=\"1\""), std::string::npos) << "channel 1 was never read";
    // Value series carry only the channel label, so a title change does not start a new series.
    EXPECT_EQ(text.find("varnix_channel_value{channel=\"2\",title"), std::string::npos);
    // With no status set, no MQTT series are written.
    EXPECT_EQ(text.find("varnix_mqtt_"), std::string::npos) << "nothing is published";
}

TEST(Metrics, TheBrokersCountsAppearWhilePublishing)
{
    WebState state;
    FillTwoChannels(state);
    WebSessionStatus status;
    status.connected = true;
    status.recording = true;
    status.rows = 42;
    status.publishing = true;
    status.queue = 3;
    status.published = 1000;
    status.dropped = 7;
    state.SetStatus(status);
    const std::string text = state.Metrics();
    // Once publishing is true, the queue, published and dropped counters appear beside the line
    // and recording gauges.
    for (const char *line : {"varnix_line_connected 1\n", "varnix_recording 1\n", "varnix_recording_rows 42\n",
                             "varnix_mqtt_queue_messages 3\n", "varnix_mqtt_published_total 1000\n",
                             "varnix_mqtt_dropped_total 7\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST(Metrics, PromtoolFindsTheTextClean)
{
    const QString promtool = QStandardPaths::findExecutable("promtool");
    // The test is skipped rather than failed when promtool is not on the PATH.
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool (Debian's prometheus package) is not installed";
    WebState state;
    FillTwoChannels(state);
    WebSessionStatus status;
    // Publishing is switched on so the MQTT series are linted too.
    status.publishing = true;
    state.SetStatus(status);
    QProcess check;
    check.start(promtool, {"check", "metrics"});
    ASSERT_TRUE(check.waitForStarted(5000));
    // The metrics text goes to promtool's stdin; closing the write channel ends its input so it
    // can finish.
    check.write(QByteArray::fromStdString(state.Metrics()));
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
    // Any output fails the test, not only a non-zero exit, so lint warnings count as failures too.
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
}
