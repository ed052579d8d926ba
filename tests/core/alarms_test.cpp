// The alarms of the core on the board simulator: raised from the settings
// file's limits, kept beside a recording, published for late subscribers.

#include "core/acquisition.h"

#include "board/serialportng.h"
#include "record/alarmcsv.h"
#include "core/alarmwatch.h"
#include "core/readingpublisher.h"
#include "core/recordingcontrol.h"
#include "record/filerecording.h"
#include "tests/support/files.h"
#include "tests/support/mosquittobroker.h"
#include "tests/support/ptbr.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"

#include <gtest/gtest.h>

#include <utility>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using varnix::AlarmChange;
using varnix::AlarmLevel;


// Channel 2 reads 4,995 V: beyond Máx. crítico 4,9; channel 1 reads 2,500 V.
class CoreAlarms : public testing::Test {
protected:
    // Channel 2 gets a title and, under ALARMES, a high limit written with a decimal comma and a
    // critical high written with a point; channel 1 gets a low limit of 3 and a delay of 2.
    void SetUp() override
    {
        ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
        sim.Quiet();
        WriteBytes(dir.filePath("Varnix.ini"),
                   "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit()
                       + "\r\n[CANAL 2]\r\nT\xedtulo=Press\xe3o\r\n[ALARMES]\r\nCanal2Maximo=4,5\r\n"
                         "Canal2MaximoCritico=4.9\r\nCanal1Minimo=3\r\nCanal1Atraso=2\r\n");
        core = std::make_unique<varnix::TAcquisition>(dir.filePath("Varnix.ini"), PtBr);
        // The Transition handler is connected before Start so no alarm is missed; the events below
        // carry the title the file gives.
        QObject::connect(&core->Alarms(), &varnix::TAlarmWatch::Transition,
                         [this](const varnix::AlarmEvent &event) { events.push_back(event); });
        core->Start();
        core->ReloadShownTitles();
        ASSERT_TRUE(WaitFor([&] { return core->Link().Active(); }));
    }

    // Reads the channel at most five times until the given number of transitions is seen, each
    // time waiting for its reading to be shown. Readings are counted only after CountReadings, so
    // without it every wait times out and this returns false.
    bool ReadUntil(int channel, std::size_t transitions)
    {
        for (int i = 0; i < 5 && events.size() < transitions; ++i) {
            const int before = readings;
            core->ReadChannel(channel);
            if (!WaitFor([&] { return readings > before; }))
                return false;
        }
        return events.size() >= transitions;
    }

    QTemporaryDir dir;
    SimulatorProcess sim{{"--fixed", "512,1023,256"}};
    std::unique_ptr<varnix::TAcquisition> core;
    std::vector<varnix::AlarmEvent> events;
    int readings = 0;
    QMetaObject::Connection counting;

    // Publishes under "bancada" to the broker; the settings in force.
    varnix::MqttSettings PublishTo(const MosquittoBroker &broker)
    {
        varnix::MqttSettings mqtt = core->Mqtt();
        mqtt.server = "127.0.0.1";
        mqtt.port = broker.Port();
        mqtt.topic = "bancada";
        mqtt.active = true;
        core->SetMqtt(mqtt);
        return mqtt;
    }

    void CountReadings()
    {
        counting = QObject::connect(core.get(), &varnix::TAcquisition::ReadingShown,
                                    [this](const varnix::ShownReading &) { ++readings; });
    }
};

// 4,995 V is beyond the critical 4.9, so channel 2's alarm starts as Critical, with the value and
// limit as numbers, and Marked counts one.
TEST_F(CoreAlarms, TheFilesLimitsRaiseAlarmsThatAreKeptBesideTheRecording)
{
    CountReadings();
    const QString recording = dir.filePath("bancada.csv");
    core->Recording().ChooseFile(recording, varnix::CsvStyle::Plain);
    ASSERT_TRUE(core->Recording().Start());

    ASSERT_TRUE(ReadUntil(2, 1));
    EXPECT_EQ(events[0].channel, 2);
    EXPECT_EQ(events[0].title, "Pressão");
    EXPECT_EQ(events[0].level, AlarmLevel::Critical);
    EXPECT_EQ(events[0].value, 4.995);
    EXPECT_EQ(events[0].limit, 4.9);
    EXPECT_EQ(core->Alarms().Marked(), 1);

    // Channel 1 is below its Mín. from the first reading, and waits for the second.
    const int before = readings;
    // After this one reading no new event is seen; ReadUntil then reads until the second
    // transition, the Alert, whose text is the shown 2,500 V.
    core->ReadChannel(1);
    ASSERT_TRUE(WaitFor([&] { return readings > before; }));
    EXPECT_EQ(events.size(), 1u);
    ASSERT_TRUE(ReadUntil(1, 2));
    EXPECT_EQ(events[1].level, AlarmLevel::Alert);
    EXPECT_EQ(events[1].text, "2,500 V");

    // Acknowledging all adds one event per alarm, making four, the last an acknowledgement.
    core->Alarms().AcknowledgeAll();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].change, AlarmChange::Acknowledged);

    // Written by the recorder's thread, in the order they happened.
    WaitFor([&] { return ReadBytes(varnix::AlarmFilePath(recording)).count('\n') >= 5; });
    const QList<QByteArray> rows = ReadBytes(varnix::AlarmFilePath(recording)).split('\n');
    ASSERT_EQ(rows.size(), 6) << ReadBytes(varnix::AlarmFilePath(recording)).toStdString();
    // After a first field come channel, title, start, critical, unacknowledged, the value with a
    // point, the shown text quoted for its comma, and the limit.
    EXPECT_TRUE(rows[1].contains(",2,Pressão,início,critico,não,4.995,\"4,995 V\",4.9")) << rows[1].toStdString();
    EXPECT_TRUE(rows[3].contains(",reconhecimento,alerta,sim,")) << rows[3].toStdString();
}

TEST_F(CoreAlarms, ALateSubscriberSeesEachChannelsPresentState)
{
    CountReadings();
    MosquittoBroker broker;
    broker.Start();
    varnix::MqttSettings mqtt = PublishTo(broker);
    ASSERT_TRUE(ReadUntil(2, 1));
    // Waits until nothing is queued and at least four messages went out before a new subscriber
    // comes, so only messages kept at the broker can reach it.
    ASSERT_TRUE(WaitFor([&] { return core->Publisher().Status().waiting == 0
                                     && core->Publisher().Status().delivered >= 4; }, 10s));

    // Channels 1 and 2 have limits; the others publish no alarm state.
    MosquittoSubscriber late(broker, "bancada/alarme/#");
    // Asks for three lines within 3 s yet expects two, so a third message from a channel without
    // limits would show.
    const QStringList lines = late.WaitLines(3, 3s);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    const QString channel2 = lines.filter("bancada/alarme/2 ").value(0);
    // The payload after the first space is JSON; toBool(true) makes a missing acknowledged field
    // fail the check.
    const auto object = QJsonDocument::fromJson(channel2.section(' ', 1).toUtf8()).object();
    EXPECT_EQ(object["state"].toString(), "critico") << channel2.toStdString();
    EXPECT_EQ(object["acknowledged"].toBool(true), false);
    EXPECT_EQ(object["text"].toString(), "4,995 V");
    EXPECT_EQ(object["limit"].toDouble(), 4.9);
    const QString channel1 = lines.filter("bancada/alarme/1 ").value(0);
    EXPECT_TRUE(channel1.contains("\"state\":\"normal\"")) << channel1.toStdString();
    EXPECT_TRUE(channel1.contains("\"title\":\"Canal 1\"")) << channel1.toStdString();

    // Under a new topic, the states are there at once.
    mqtt.topic = "lab/b2";
    core->SetMqtt(mqtt);
    MosquittoSubscriber moved(broker, "lab/b2/alarme/#");
    // Under the new topic exactly one line carries the critical state.
    EXPECT_EQ(moved.WaitLines(2, 10s).filter("\"state\":\"critico\"").size(), 1);
}


TEST_F(CoreAlarms, ABrokerThatRestartedEmptyGetsThePresentStatesAgain)
{
    CountReadings();
    MosquittoBroker::Options options;
    options.persistence = false;
    // Without persistence a restarted broker holds nothing retained, so the states seen afterwards
    // must have been published again by the core.
    MosquittoBroker broker(options);
    broker.Start();
    PublishTo(broker);
    ASSERT_TRUE(ReadUntil(2, 1));
    ASSERT_TRUE(WaitFor([&] { return core->Publisher().Status().waiting == 0
                                     && core->Publisher().Status().delivered >= 3; }, 10s));

    // Restarted without persistence: nothing retained is left at the broker.
    broker.Stop();
    // Waiting for the publisher to see the loss first makes the later Connected a new connection
    // rather than the old one.
    ASSERT_TRUE(WaitFor([&] { return core->Publisher().Status().state != varnix::LinkState::Connected; }, 10s));
    broker.Start();
    ASSERT_TRUE(WaitFor([&] { return core->Publisher().Status().state == varnix::LinkState::Connected; }, 30s));
    MosquittoSubscriber late(broker, "bancada/alarme/#");
    const QStringList lines = late.WaitLines(2, 10s);
    EXPECT_GE(lines.filter("bancada/alarme/2 ").filter("\"state\":\"critico\"").size(), 1) << lines.join('\n').toStdString();
    EXPECT_GE(lines.filter("bancada/alarme/1 ").size(), 1) << lines.join('\n').toStdString();
}

TEST_F(CoreAlarms, AnOldTopicAndAChannelWithoutLimitsKeepNoStateAtTheBroker)
{
    CountReadings();
    MosquittoBroker broker;
    broker.Start();
    varnix::MqttSettings mqtt = PublishTo(broker);
    ASSERT_TRUE(ReadUntil(2, 1));
    // Waits for a connected publisher with nothing queued, so a subscriber made afterwards sees
    // all that was sent by then.
    const auto settled = [&] {
        return WaitFor([&] { return core->Publisher().Status().state == varnix::LinkState::Connected
                                    && core->Publisher().Status().waiting == 0; }, 10s);
    };
    ASSERT_TRUE(settled());
    // Each channel with limits, retained (and maybe again, live, as the
    // broker's taking of the connection is noticed).
    const auto channels = [](const QStringList &lines, const QString &topic) {
        return std::make_pair(lines.filter(topic + "/alarme/1 ").size(), lines.filter(topic + "/alarme/2 ").size());
    };
    // A temporary subscriber lives only for this one wait.
    const QStringList first = MosquittoSubscriber(broker, "bancada/alarme/#").WaitLines(2, 10s);
    ASSERT_GE(channels(first, "bancada").first, 1) << first.join('\n').toStdString();
    ASSERT_GE(channels(first, "bancada").second, 1) << first.join('\n').toStdString();

    mqtt.topic = "lab/b2";
    core->SetMqtt(mqtt);
    ASSERT_TRUE(settled());
    MosquittoSubscriber moved(broker, "lab/b2/alarme/#");
    const QStringList movedLines = moved.WaitLines(2, 10s);
    EXPECT_GE(channels(movedLines, "lab/b2").first, 1) << movedLines.join('\n').toStdString();
    EXPECT_GE(channels(movedLines, "lab/b2").second, 1) << movedLines.join('\n').toStdString();
    // Whoever still reads the old topic is told of no alarm that is not there.
    MosquittoSubscriber old(broker, "bancada/alarme/#");
    // An empty 1.5 s wait shows that nothing is kept any more under the old topic.
    EXPECT_TRUE(old.WaitLines(1, 1500ms).isEmpty()) << old.Lines().join('\n').toStdString();

    // Channel 2 loses all its limits; its alarm ends at the next reading
    // and, once acknowledged, the channel is watched no more.
    varnix::AlarmSettings alarms = core->Alarms().Settings();
    // channels counts from 0, so index 1 is channel 2; with no limits its alarm returns at the
    // next reading.
    alarms.channels[1] = varnix::ChannelLimits{};
    core->SetAlarms(alarms);
    ASSERT_TRUE(ReadUntil(2, 2));
    core->Alarms().AcknowledgeAll();
    ASSERT_FALSE(core->Alarms().Watched(2));
    ASSERT_TRUE(settled());
    MosquittoSubscriber after(broker, "lab/b2/alarme/#");
    // Channel 1's state is still kept under the new topic while channel 2 has none left.
    const QStringList left = after.WaitLines(2, 1500ms);
    EXPECT_GE(channels(left, "lab/b2").first, 1) << left.join('\n').toStdString();
    EXPECT_EQ(channels(left, "lab/b2").second, 0) << left.join('\n').toStdString();
}

} // namespace
