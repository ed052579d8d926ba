// Home Assistant's discovery as the core publishes it to a real broker: the
// configurations of the titled channels, again when a title or a unit
// changes, and cleared when the switch goes off or the topic moves.

#include "core/acquisition.h"
#include "core/alarmwatch.h"
#include "core/readingpublisher.h"
#include "net/homeassistant.h"
#include "tests/support/files.h"
#include "tests/support/mosquittobroker.h"
#include "tests/support/ptbr.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace std::chrono_literals;

// What a subscriber to "homeassistant/#" holds: the last configuration of
// each topic, an empty message removing it.
std::map<QString, QJsonObject> Configs(const QStringList &lines)
{
    // Lines are replayed in order, so the map keeps only the latest message of each topic.
    std::map<QString, QJsonObject> configs;
    for (const QString &line : lines) {
        // Each line is the topic, one space, then the payload, which may itself contain spaces.
        const QString topic = line.section(' ', 0, 0);
        const QString payload = line.section(' ', 1);
        // An empty or "(null)" payload is treated as a cleared retained message, so the topic
        // leaves the map instead of holding an empty object.
        if (payload.trimmed().isEmpty() || payload == "(null)")
            configs.erase(topic);
        else
            configs[topic] = QJsonDocument::fromJson(payload.toUtf8()).object();
    }
    return configs;
}

// The configuration under topic, or none.
QJsonObject At(const std::map<QString, QJsonObject> &configs, const QString &topic)
{
    const auto found = configs.find(topic);
    // An absent topic gives an empty object, so chained lookups such as
    // ["device"].toObject()["name"] compare unequal instead of throwing while a wait is still
    // polling.
    return found == configs.end() ? QJsonObject() : found->second;
}

QString ReadingConfig(const QString &node, int channel)
{
    // Built through the library's own DiscoveryTopic and ReadingObjectId, so the tests follow its
    // naming instead of spelling topics out.
    return QString::fromStdString(varnix::DiscoveryTopic(node.toStdString(), varnix::ReadingObjectId(node.toStdString(), channel)));
}

QString AlarmConfig(const QString &node, int channel)
{
    return QString::fromStdString(varnix::DiscoveryTopic(node.toStdString(), varnix::AlarmObjectId(node.toStdString(), channel)));
}

MosquittoBroker::Options Forgetful()
{
    MosquittoBroker::Options options;
    // With persistence off, a broker the test restarts comes back with nothing retained, so only a
    // republish by the core can fill it again.
    options.persistence = false;
    return options;
}

// Channel 2 is "Pressão" in bar with limits, channel 3 has no title; the
// file publishes under "bancada" with the announcement on.
class CoreHomeAssistant : public testing::Test {
protected:
    void SetUp() override
    {
        // A simulator that failed to start would only show up later as timeouts, so its error is
        // reported here.
        ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
        sim.Quiet();
        // What a run remembers stays in this test.
        stateHome = qgetenv("XDG_STATE_HOME");
        // The earlier value is kept so TearDown can put it back.
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        broker.Start();
        subscriber = std::make_unique<MosquittoSubscriber>(broker, "homeassistant/#");
        // The file has to exist before TAcquisition is built from its path; an empty result from
        // Start is taken as success.
        WriteBytes(dir.filePath("Varnix.ini"), Settings());
        core = std::make_unique<varnix::TAcquisition>(dir.filePath("Varnix.ini"), PtBr);
        ASSERT_TRUE(core->Start().isEmpty());
    }

    void TearDown() override
    {
        // The core is destroyed before XDG_STATE_HOME is restored, so it is gone while the
        // variable still names the temporary folder.
        core.reset();
        qputenv("XDG_STATE_HOME", stateHome);
    }

    // The settings file, with these sections before [ALARMES] and these
    // lines ending [MQTT].
    QByteArray Settings(const QByteArray &sections = {}, const QByteArray &mqtt = "T\xf3pico=bancada\r\nHomeAssistant=1\r\n")
    {
        // Channel 3's empty title keeps it out of the announcement, and the critical maximum on
        // channel 2 is the only limit. The first announcement is therefore five configurations:
        // readings 1, 2, 4 and 5 and the alarm of channel 2.
        return "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit()
            + "\r\n[SOFTWARE]\r\nT\xedtulo=Bancada 1\r\n[CANAL 1]\r\nUnidade=V\r\n[CANAL 2]\r\nT\xedtulo=Press\xe3o\r\n"
              "Unidade=bar\r\n[CANAL 3]\r\nT\xedtulo=\r\n"
            + sections + "[ALARMES]\r\nCanal2MaximoCritico=4.9\r\n[MQTT]\r\nServidor=127.0.0.1\r\nPorta="
            + QByteArray::number(broker.Port()) + "\r\nAtiva=1\r\n" + mqtt;
    }

    // The session ends and another starts on these settings, as when the
    // logger is restarted after its file was edited.
    void Restart(const QByteArray &settings)
    {
        // The session is closed before the object is destroyed and before the file is rewritten
        // for the next core to read.
        core->Close();
        core.reset();
        WriteBytes(dir.filePath("Varnix.ini"), settings);
        core = std::make_unique<varnix::TAcquisition>(dir.filePath("Varnix.ini"), PtBr);
        ASSERT_TRUE(core->Start().isEmpty());
    }

    MosquittoSubscriber &Live() { return *subscriber; }

    // Waits until what the subscriber holds passes the check.
    bool Holds(MosquittoSubscriber &subscriber, const std::function<bool(const std::map<QString, QJsonObject> &)> &check)
    {
        // Every poll re-parses all the lines received so far; the wait gives up after 10 seconds.
        return WaitFor([&] { return check(Configs(subscriber.Lines())); }, 10s);
    }

    // What the broker retains under "homeassistant/", as a new subscriber
    // gets it: all of it has come once a marker published after it has.
    std::map<QString, QJsonObject> Retained()
    {
        // The marker topic is a second subscription passed as extra arguments, so its message
        // arrives after the retained configurations.
        MosquittoSubscriber late(broker, "homeassistant/#", {}, {"-t", "teste/marcador"});
        EXPECT_TRUE(WaitSubscribed(broker, late, "teste/marcador"));
        QStringList lines = late.Lines();
        // Marker lines are dropped so only discovery configurations are parsed.
        lines.removeIf([](const QString &line) { return line.startsWith("teste/"); });
        return Configs(lines);
    }

    QTemporaryDir dir;
    QTemporaryDir state;
    QByteArray stateHome;
    SimulatorProcess sim{{"--fixed", "512,1023,256"}};
    // Restarted, it forgets what it retained.
    MosquittoBroker broker{Forgetful()};
    std::unique_ptr<MosquittoSubscriber> subscriber;
    std::unique_ptr<varnix::TAcquisition> core;
};

TEST_F(CoreHomeAssistant, EachTitledChannelIsAnnouncedWithEveryField)
{
    const QString node = "bancada";
    // Five entries are expected: the readings of channels 1, 2, 4 and 5 and the alarm of channel
    // 2, with untitled channel 3 left out.
    ASSERT_TRUE(Holds(Live(), [&](const auto &configs) { return configs.size() == 5; })) << Live().Lines().join('\n').toStdString();
    // Reading them again through a late subscriber checks that they are retained, not only sent
    // live.
    const auto configs = Retained();
    std::vector<QString> topics;
    for (const auto &[topic, config] : configs)
        topics.push_back(topic);
    // The expected order is the map's QString order, in which the alarm topic sorts first.
    EXPECT_EQ(topics, (std::vector<QString>{AlarmConfig(node, 2), ReadingConfig(node, 1), ReadingConfig(node, 2),
                                            ReadingConfig(node, 4), ReadingConfig(node, 5)}));

    const QJsonObject pressure = configs.at(ReadingConfig(node, 2));
    EXPECT_EQ(pressure["name"].toString(), QStringLiteral("Pressão"));
    EXPECT_EQ(pressure["unique_id"].toString(), "bancada_canal_2");
    EXPECT_EQ(pressure["default_entity_id"].toString(), "sensor.bancada_canal_2");
    // The entity name travels in default_entity_id, checked just above.
    EXPECT_FALSE(pressure.contains("object_id")) << "deprecated";
    EXPECT_EQ(pressure["state_topic"].toString(), "bancada/canal/2");
    EXPECT_EQ(pressure["value_template"].toString(), "{{ value_json.value }}");
    EXPECT_EQ(pressure["unit_of_measurement"].toString(), "bar");
    EXPECT_EQ(pressure["availability_topic"].toString(), "bancada/estado");
    EXPECT_EQ(pressure["payload_available"].toString(), "online");
    EXPECT_EQ(pressure["payload_not_available"].toString(), "offline");
    const QJsonObject device = pressure["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"bancada"});
    EXPECT_EQ(device["name"].toString(), "Bancada 1");
    EXPECT_EQ(device["manufacturer"].toString(), "Varnix");
    EXPECT_EQ(device["model"].toString(), "Varnix-S");
    const QJsonObject alarm = configs.at(AlarmConfig(node, 2));
    EXPECT_EQ(alarm["state_topic"].toString(), "bancada/alarme/2");
    EXPECT_EQ(alarm["value_template"].toString(), "{{ value_json.state }}");
    EXPECT_EQ(alarm["device"].toObject()["identifiers"].toArray(), QJsonArray{"bancada"});

    // The topics named carry what the templates read.
    MosquittoSubscriber states(broker, "bancada/#");
    // A read is forced so the state topics named by the templates carry a message to check.
    core->ReadChannel(2);
    ASSERT_TRUE(WaitFor([&] {
        // Channel 2's reading must appear exactly once. It lies above the 4.9 critical maximum, so
        // the alarm topic must report critico, and the availability topic must say online.
        return states.Lines().filter(QRegularExpression("^bancada/canal/2 .*\"value\":4\\.995")).size() == 1
            && states.Lines().filter("bancada/alarme/2 {").filter("\"state\":\"critico\"").size() >= 1
            && states.Lines().contains("bancada/estado online");
    }, 10s)) << states.Lines().join('\n').toStdString();
    // The options come from the alarm configuration taken from the retained set above.
    const QJsonArray options = alarm["options"].toArray();
    EXPECT_TRUE(options.contains("critico") && options.contains("normal") && options.contains("alerta"));
}

TEST_F(CoreHomeAssistant, ANewTitleUnitOrBoardTitleIsAnnouncedAgain)
{
    const QString channel1 = ReadingConfig("bancada", 1);
    ASSERT_TRUE(Holds(Live(), [&](const auto &configs) { return configs.size() == 5; }));

    // The unit and the board title take effect without a save.
    core->Settings().SetUnit(1, "mV");
    core->Settings().SetBoardTitle("Bancada 2");
    EXPECT_TRUE(Holds(Live(), [&](const auto &configs) {
        return At(configs, channel1)["unit_of_measurement"] == "mV"
            && At(configs, channel1)["device"].toObject()["name"] == "Bancada 2";
    })) << Live().Lines().join('\n').toStdString();

    // Titles are those the readings carry: the saved ones.
    core->Settings().SetTitle(1, "Vazão");
    ASSERT_EQ(core->Save(false, core->Alarms().Settings()), varnix::SaveResult::Saved);
    ASSERT_TRUE(core->ReloadShownTitles());
    EXPECT_TRUE(Holds(Live(), [&](const auto &configs) { return At(configs, channel1)["name"] == QStringLiteral("Vazão"); }))
        << Live().Lines().join('\n').toStdString();
    // This is checked in what the broker retains, not only in the live stream.
    EXPECT_EQ(Retained().at(channel1)["unique_id"].toString(), "bancada_canal_1") << "the same entity, renamed";

    // A title cleared takes the channel away; limits cleared, its alarm.
    core->Settings().SetTitle(5, "");
    // Saving an empty AlarmSettings removes channel 2's only limit, and with it the alarm
    // configuration.
    ASSERT_EQ(core->Save(false, varnix::AlarmSettings{}), varnix::SaveResult::Saved);
    ASSERT_TRUE(core->ReloadShownTitles());
    EXPECT_TRUE(Holds(Live(), [&](const auto &configs) {
        // Three entries remain: the readings of channels 1, 2 and 4.
        return configs.size() == 3 && !configs.contains(ReadingConfig("bancada", 5)) && !configs.contains(AlarmConfig("bancada", 2));
    })) << Live().Lines().join('\n').toStdString();
}

TEST_F(CoreHomeAssistant, AMovedTopicOrTheSwitchOffClearsWhatWasAnnounced)
{
    ASSERT_TRUE(Holds(Live(), [&](const auto &configs) { return configs.size() == 5; }));

    varnix::MqttSettings mqtt = core->Mqtt();
    // The slash becomes an underscore in the node name, while the state topic keeps the topic as
    // given; the checks below show both.
    mqtt.topic = "lab/b2";
    core->SetMqtt(mqtt);
    EXPECT_TRUE(Holds(Live(), [&](const auto &configs) {
        return configs.size() == 5 && configs.contains(ReadingConfig("lab_b2", 2))
            && At(configs, ReadingConfig("lab_b2", 2))["state_topic"] == "lab/b2/canal/2";
    })) << Live().Lines().join('\n').toStdString();
    const auto moved = Retained();
    EXPECT_EQ(moved.size(), 5u);
    for (const auto &[topic, config] : moved)
        EXPECT_TRUE(topic.startsWith("homeassistant/sensor/lab_b2/lab_b2_")) << topic.toStdString();

    mqtt.homeAssistant = false;
    // Turning the announcement off clears every configuration while readings keep flowing over the
    // same link.
    core->SetMqtt(mqtt);
    EXPECT_TRUE(Holds(Live(), [&](const auto &configs) { return configs.empty(); })) << Live().Lines().join('\n').toStdString();
    EXPECT_TRUE(Retained().empty());
    EXPECT_EQ(core->Publisher().Status().state, varnix::LinkState::Connected) << "the readings are still published";
}

TEST_F(CoreHomeAssistant, ABrokerThatRestartedEmptyOrAnotherBrokerGetsThemAll)
{
    ASSERT_TRUE(Holds(Live(), [&](const auto &configs) { return configs.size() == 5; }));

    broker.Stop();
    // The test waits until the core has seen the link drop, so the connection that follows is a
    // real reconnect.
    ASSERT_TRUE(WaitFor([&] { return core->Publisher().Status().state != varnix::LinkState::Connected; }, 10s));
    broker.Start();
    // Up to 30 seconds are allowed for the core's own reconnect.
    ASSERT_TRUE(WaitFor([&] { return core->Publisher().Status().state == varnix::LinkState::Connected; }, 30s));
    // The broker came back empty, so five configurations here mean the core published them again
    // after reconnecting.
    MosquittoSubscriber again(broker, "homeassistant/#");
    EXPECT_TRUE(Holds(again, [&](const auto &configs) { return configs.size() == 5; })) << again.Lines().join('\n').toStdString();

    MosquittoBroker other;
    other.Start();
    varnix::MqttSettings mqtt = core->Mqtt();
    mqtt.port = other.Port();
    // Only the port changes. The other broker starts with nothing, so the full set has to be
    // published there as well.
    core->SetMqtt(mqtt);
    MosquittoSubscriber moved(other, "homeassistant/#");
    EXPECT_TRUE(Holds(moved, [&](const auto &configs) { return configs.size() == 5; })) << moved.Lines().join('\n').toStdString();
}

TEST_F(CoreHomeAssistant, WhatAnEarlierRunAnnouncedAndIsNoLongerWantedIsCleared)
{
    ASSERT_TRUE(Holds(Live(), [&](const auto &configs) { return configs.size() == 5; }));

    // Builds the expected topics for node bancada: the alarm of channel 2, then the listed
    // readings in ascending order.
    const auto bancada = [](std::initializer_list<int> channels) {
        std::vector<QString> topics{AlarmConfig("bancada", 2)};
        for (const int channel : channels)
            topics.push_back(ReadingConfig("bancada", channel));
        return topics;
    };
    std::vector<QString> moved{AlarmConfig("lab_b2", 2)};
    for (const int channel : {1, 2, 4, 5})
        moved.push_back(ReadingConfig("lab_b2", channel));
    // Sorted to match the map order that Retained() returns.
    std::sort(moved.begin(), moved.end());
    const struct {
        const char *change;
        QByteArray settings;
        std::vector<QString> retained;
    } cases[] = {
        {"a title cleared", Settings("[CANAL 5]\r\nT\xedtulo=\r\n"), bancada({1, 2, 4})},
        {"another topic", Settings({}, "T\xf3pico=lab/b2\r\nHomeAssistant=1\r\n"), moved},
        {"the announcement off", Settings({}, "T\xf3pico=lab/b2\r\nHomeAssistant=0\r\n"), {}},
    };
    // The cases run in order against one broker. Each restart starts from what the previous run
    // left retained, so a case passes only if the new run clears what the earlier run announced
    // and no longer wants.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        // Restart rewrites the settings file and builds a new core from it.
        Restart(c.settings);
        std::vector<QString> topics;
        // Each try uses a fresh late subscriber, for up to 20 seconds.
        EXPECT_TRUE(WaitFor([&] {
            topics.clear();
            for (const auto &[topic, config] : Retained())
                topics.push_back(topic);
            return topics == c.retained;
        }, 20s)) << QStringList(topics.begin(), topics.end()).join('\n').toStdString();
        // The settings file must come back byte for byte as written.
        EXPECT_EQ(ReadBytes(dir.filePath("Varnix.ini")), c.settings) << "what was announced is kept elsewhere";
        EXPECT_EQ(core->Publisher().Status().state, varnix::LinkState::Connected);
    }
    EXPECT_FALSE(QDir(state.filePath("Varnix")).isEmpty()) << "kept in the state folder";
}

TEST_F(CoreHomeAssistant, OnlyTheChannelsReadAreAnnounced)
{
    ASSERT_TRUE(Holds(Live(), [&](const auto &configs) { return configs.size() == 5; }));
    // As the logger reads: the ticked channels, or those of --channels.
    const struct {
        const char *step;
        std::function<void()> action;
        std::vector<QString> announced;
    } steps[] = {
        {"only the automatic reading", [&] { core->ReadOnlyAutomatically(); },
         {AlarmConfig("bancada", 2), ReadingConfig("bancada", 1), ReadingConfig("bancada", 2), ReadingConfig("bancada", 4),
          ReadingConfig("bancada", 5)}},
        {"channel 4 unticked", [&] { core->Settings().SetRecordFlag(4, false); },
         {AlarmConfig("bancada", 2), ReadingConfig("bancada", 1), ReadingConfig("bancada", 2), ReadingConfig("bancada", 5)}},
        {"--channels 1,2", [&] { core->SetAutoReadingChannels({1, 2}); },
         {AlarmConfig("bancada", 2), ReadingConfig("bancada", 1), ReadingConfig("bancada", 2)}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        // The action runs first; the wait then checks the full, sorted set of topics held.
        s.action();
        EXPECT_TRUE(Holds(Live(), [&](const auto &configs) {
            std::vector<QString> topics;
            for (const auto &[topic, config] : configs)
                topics.push_back(topic);
            return topics == s.announced;
        })) << Live().Lines().join('\n').toStdString();
    }
}

} // namespace
