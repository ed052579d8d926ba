// The live page in headless Chromium, served by the session's web consumer:
// what it shows once its stream comes back, and how it shows a board that
// is not there.

#include "core/webservice.h"

#include "tests/support/headlesschromium.h"
#include "tests/support/heldport.h"
#include "tests/support/ptyboard.h"

#include <gtest/gtest.h>

#include <QJsonValue>

namespace {

using namespace std::chrono_literals;

// A fixed start time keeps the chart's timestamps the same on every run.
constexpr std::int64_t FirstMs = 1797000000000;

varnix::ShownReading Reading(int channel, std::int64_t timeMs, unsigned raw, std::string text)
{
    varnix::ShownReading r;
    r.timeMs = timeMs;
    r.shown.display = static_cast<unsigned>(channel);
    // Channel n is display n and index n - 1. The volts come from the raw counts, but the text is
    // passed through as given, so the page must show exactly that text.
    r.shown.reading = {static_cast<unsigned>(channel - 1), raw, raw * varnix::VoltsPerCount};
    r.shown.text = std::move(text);
    r.unit = "V";
    return r;
}

varnix::WebSessionStatus Line(bool connected, std::string line)
{
    varnix::WebSessionStatus status;
    status.connected = connected;
    status.line = std::move(line);
    // Every status carries the same recording text, so only the connected flag and the line differ
    // between calls.
    status.recordingText = "Gravação desligada";
    return status;
}

varnix::AlarmEvent Alarm(varnix::AlarmLevel level, bool acknowledged)
{
    varnix::AlarmEvent event;
    event.timeMs = FirstMs;
    event.channel = 1;
    event.title = "Tensão";
    // An acknowledged event is sent as an Acknowledged change and any other as a Start, with the
    // given level either way.
    event.change = acknowledged ? varnix::AlarmChange::Acknowledged : varnix::AlarmChange::Start;
    event.level = level;
    event.acknowledged = acknowledged;
    return event;
}

// Channel 1, "Tensão", has limits; the line is connected and the page is
// served on a loopback port that stays the same across restarts.
class LivePage : public testing::Test {
protected:
    void SetUp() override
    {
        // The test is skipped instead of failed when Chromium is absent.
        if (HeadlessChromium::Program().isEmpty())
            GTEST_SKIP() << "chromium is not installed";
        ASSERT_TRUE(browser.Error().isEmpty()) << browser.Error().toStdString();
        varnix::AnnouncedBoard board;
        board.title = "Bancada";
        board.channels = {{1, "Tensão", "V", true}};
        // The board description and the line status are set before the service is started.
        web.Describe(board);
        web.SetStatus(Line(true, "Conectada: /dev/ttyUSB0"));
        // The held port is released just before Edit and Apply, so the service can bind that same
        // number and keep it across the restarts in the tests.
        port.Release();
        varnix::WebSettings settings;
        settings.active = true;
        settings.port = port.Port();
        web.Edit(settings);
        web.Apply();
    }

    bool Open()
    {
        // The wait for one stream on the server ensures that readings sent after Open reach the
        // page.
        return browser.Open(QStringLiteral("http://127.0.0.1:%1/").arg(port.Port()))
            && WaitFor([&] { return web.ServerStatus().streams == 1; }, 20s);
    }

    QString Text(const QString &selector)
    {
        // The selector is pasted into a single-quoted script, so a selector must not contain a
        // single quote.
        return browser.Evaluate("document.querySelector('" + selector + "').textContent").toString();
    }

    QString Classes() { return browser.Evaluate("document.querySelector('#canal1').className").toString(); }

    double Opacity()
    {
        return browser.Evaluate("parseFloat(getComputedStyle(document.querySelector('#visor1')).opacity)").toDouble();
    }

    // The stretches the chart draws channel 1's line in.
    int Stretches()
    {
        // update('none') lays the chart out without animation before counting segments. The result
        // is -1 when the chart does not exist yet and -2 when the result is not a number.
        return browser
            .Evaluate("grafico ? (grafico.update('none'), grafico.getDatasetMeta(0).dataset.segments.length) : -1")
            .toInt(-2);
    }

    HeadlessChromium browser;
    HeldPort port;
    varnix::TWebService web;
};

TEST_F(LivePage, AReconnectedPageShowsWhatChangedMeanwhile)
{
    web.Take(Reading(1, FirstMs, 512, "2,500 V"));
    ASSERT_TRUE(Open()) << browser.Error().toStdString() << browser.Log().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Text("#visor1") == "2,500 V"; }, 10s)) << Text("#visor1").toStdString();

    // The logger restarts with the page open; the alarm begins, and then is
    // acknowledged, while the reading stays as it was.
    const struct {
        varnix::AlarmEvent meanwhile;
        bool critical;
        bool pending;
    } cases[] = {
        {Alarm(varnix::AlarmLevel::Critical, false), true, true},
        {Alarm(varnix::AlarmLevel::Critical, true), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pending ? "begun" : "acknowledged");
        // Closing the service drops the page's stream, and the page shows its retry line.
        web.Close();
        ASSERT_TRUE(WaitFor([&] { return Text("#linha") == QStringLiteral("Sem contato com o monitor; tentando de novo…"); }, 10s))
            << Text("#linha").toStdString();
        // The alarm is taken while no page is connected, so it can reach the page only in what is
        // sent after the reconnect.
        web.TakeAlarm(c.meanwhile);
        // Apply starts the service again on the same port.
        web.Apply();
        ASSERT_TRUE(WaitFor([&] { return web.ServerStatus().streams == 1; }, 20s));
        EXPECT_TRUE(WaitFor([&] {
            const QString classes = Classes();
            // critico follows the level, and pendente is present only while the alarm is
            // unacknowledged.
            return classes.contains("critico") == c.critical && classes.contains("pendente") == c.pending
                && Text("#linha") == "Conectada: /dev/ttyUSB0";
        }, 10s)) << Classes().toStdString() << " / " << Text("#linha").toStdString();
        // The reading taken before the restart is still shown.
        EXPECT_EQ(Text("#visor1"), "2,500 V");
    }
}

TEST_F(LivePage, AnUnpluggedBoardDimsTheDisplaysAndBreaksTheChartsLine)
{
    web.Take(Reading(1, FirstMs, 512, "2,500 V"));
    web.Take(Reading(1, FirstMs + 1000, 520, "2,541 V"));
    ASSERT_TRUE(Open()) << browser.Error().toStdString() << browser.Log().toStdString();
    // Two readings one second apart are drawn as a single unbroken stretch.
    ASSERT_TRUE(WaitFor([&] { return Text("#visor1") == "2,541 V" && Stretches() == 1; }, 10s))
        << Text("#visor1").toStdString() << " " << Stretches();
    EXPECT_EQ(Opacity(), 1.0);

    web.SetStatus(Line(false, "Desconectada: /dev/ttyUSB0"));
    // While the line is disconnected the display is dimmed below 0.6 opacity.
    EXPECT_TRUE(WaitFor([&] { return Opacity() < 0.6; }, 10s)) << Opacity();
    EXPECT_EQ(Text("#visor1"), "2,541 V") << "the last value stays, dimmed";

    web.SetStatus(Line(true, "Conectada: /dev/ttyUSB0"));
    EXPECT_TRUE(WaitFor([&] { return Opacity() == 1.0; }, 10s)) << Opacity();
    web.Take(Reading(1, FirstMs + 60000, 530, "2,590 V"));
    web.Take(Reading(1, FirstMs + 61000, 540, "2,639 V"));
    // The readings taken after the reconnect form a second stretch, because the disconnection
    // broke the line.
    EXPECT_TRUE(WaitFor([&] { return Text("#visor1") == "2,639 V" && Stretches() == 2; }, 10s))
        << Text("#visor1").toStdString() << " " << Stretches();

    // A page opened later draws the same gap.
    ASSERT_TRUE(browser.Open(QStringLiteral("http://127.0.0.1:%1/").arg(port.Port())));
    // A newly opened page must draw the same two stretches from what the server sends it.
    EXPECT_TRUE(WaitFor([&] { return Text("#visor1") == "2,639 V" && Stretches() == 2; }, 10s))
        << Text("#visor1").toStdString() << " " << Stretches();
}

} // namespace
