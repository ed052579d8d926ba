// A front end of a few lines on the core: it makes a core, connects a view,
// starts and closes. The session does the rest as the settings file asks:
// it records, publishes, raises an alarm, and ends in order.

#include "core/acquisition.h"

#include "record/alarmcsv.h"
#include "tests/support/files.h"
#include "tests/support/mosquittobroker.h"
#include "tests/support/ptbr.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Session, AFrontEndOfAFewLinesRecordsPublishesAndRaisesAnAlarm)
{
    SimulatorProcess sim({"--fixed", "512,1023"});
    ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
    sim.Quiet();
    MosquittoBroker broker;
    broker.Start();
    MosquittoSubscriber subscriber(broker, "sessao/#");
    QTemporaryDir dir;
    const QString recording = dir.filePath("sessao.csv");
    WriteBytes(dir.filePath("Varnix.ini"),
               "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit()
                   + "\r\n[GRAVA\xc7\xc3O]\r\nArquivo=" + recording.toLocal8Bit()
                   + "\r\nFormato=0\r\nAtiva=1\r\n[MQTT]\r\nServidor=127.0.0.1\r\nPorta="
                   + QByteArray::number(broker.Port()) + "\r\nT\xf3pico=sessao\r\nAtiva=1\r\n"
                   + "[ALARMES]\r\nCanal2Maximo=4\r\n");

    std::vector<std::string> shown;
    {
        // The whole front end.
        varnix::TAcquisition core(dir.filePath("Varnix.ini"), PtBr);
        bool connected = false;
        QObject::connect(&core, &varnix::TAcquisition::ReadingShown,
                         [&](const varnix::ShownReading &reading) { shown.push_back(reading.shown.text); });
        QObject::connect(&core, &varnix::TAcquisition::LineShown, [&](const varnix::LineEvent &event) {
            connected = event.state == varnix::LineState::Connected;
        });
        EXPECT_TRUE(core.Start().isEmpty());
        ASSERT_TRUE(WaitFor([&] { return connected; }));
        core.ReadChannel(2);
        ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
        ASSERT_TRUE(subscriber.WaitLine("sessao/estado online", 10s)) << subscriber.Lines().join('\n').toStdString();
        ASSERT_TRUE(WaitFor([&] { return subscriber.Lines().filter("sessao/alarme/2 ").size() >= 1; }, 10s));
        core.Close();
    }

    EXPECT_EQ(shown, std::vector<std::string>{"4,995 V"});
    EXPECT_TRUE(sim.WaitForReceived("rx 46 F"));
    // Synced and closed: the row is whole on the disk.
    const QByteArray rows = ReadBytes(recording);
    EXPECT_EQ(rows.count('\n'), 2) << rows.toStdString();
    EXPECT_TRUE(rows.contains(",2,1,Canal 2,1023,")) << rows.toStdString();
    EXPECT_TRUE(ReadBytes(varnix::AlarmFilePath(recording)).contains(",2,Canal 2,início,alerta,"));
    const QStringList published = subscriber.WaitLines(5, 5s);
    EXPECT_EQ(published.filter("sessao/canal/2 ").size(), 1) << published.join('\n').toStdString();
    // The present state when the broker took the connection (normal or
    // already alerta, as the reading came first or not), and the transition.
    const QStringList alarm = published.filter("sessao/alarme/2 ");
    ASSERT_FALSE(alarm.isEmpty());
    EXPECT_TRUE(alarm.last().contains("\"state\":\"alerta\"")) << published.join('\n').toStdString();
    EXPECT_TRUE(subscriber.WaitLine("sessao/estado offline", 5s)) << subscriber.Lines().join('\n').toStdString();
}

} // namespace
