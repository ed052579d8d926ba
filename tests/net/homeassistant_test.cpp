/*
 * Tests the Home Assistant discovery helpers. DiscoveryNodeId turns a topic prefix into a node id.
 * ReadingSensorConfig and AlarmSensorConfig build the JSON config for each sensor, and
 * DiscoveryConfigsOf collects them for a board, keyed by topic. DiscoveryUpdates and
 * DiscoveryClears then work out the messages that publish or clear those configs. Board is the
 * shared four-channel fixture, Json parses a payload and fails the test on malformed JSON, and the
 * two key sets hold every name a produced config may use.
 */
#include "net/homeassistant.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <set>

using namespace varnix;

namespace {

// Each channel is its own case: 1 has a quoted title and a unit; 2 has no title; 3 has no unit and
// its fourth field is false; 4 has a fifth field that is false. A later test reads these as "no
// limits" and "not read".
AnnouncedBoard Board()
{
    AnnouncedBoard board;
    board.topicPrefix = "varnix/bancada1";
    board.title = "Placa de aquisição Varnix-S";
    board.channels = {{1, "Pressão \"A\"", "bar", true}, {2, "", "V", true}, {3, "Canal 3", "", false},
                      {4, "Canal 4", "V", true, false}};
    return board;
}

QJsonObject Json(const std::string &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    // The payload is streamed into the failure so a malformed config shows in full; on failure the
    // document is null and an empty object is returned.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload;
    return document.object();
}

// The configuration variables of an MQTT sensor and of its device, as Home
// Assistant documents them (integrations/sensor.mqtt), less the deprecated
// object_id; no abbreviation is used, so the full names alone are listed.
const QSet<QString> SensorKeys = {
    "availability", "availability_mode", "availability_template", "availability_topic", "device", "device_class",
    "enabled_by_default", "encoding", "entity_category", "entity_picture", "expire_after", "force_update", "icon",
    "json_attributes_template", "json_attributes_topic", "last_reset_value_template", "name", "default_entity_id", "options",
    "payload_available", "payload_not_available", "platform", "suggested_display_precision", "qos", "state_class",
    "state_topic", "unique_id", "unit_of_measurement", "value_template"};
// The keys allowed inside the nested device object, checked apart from the config's own keys,
// which only name "device".
const QSet<QString> DeviceKeys = {"configuration_url", "connections", "hw_version", "identifiers", "manufacturer", "model",
                                  "model_id", "name", "serial_number", "suggested_area", "sw_version", "via_device"};

} // namespace

TEST(HomeAssistantDiscovery, NodeIdsAreTakenFromTheTopicPrefixAlone)
{
    struct Case {
        std::string prefix;
        std::string node; // a trailing "*" stands for the hash's eight hex digits
    };
    // "varnix/bancada1//" drops its trailing slashes and gives the same id as the bare prefix.
    // "a_b" already holds an underscore, so it gets the hash suffix. In the last case each of the
    // two UTF-8 bytes of "ó" becomes an underscore, and the space becomes one too.
    const Case cases[] = {
        {"varnix/bancada1", "varnix_bancada1"},
        {"varnix/bancada1//", "varnix_bancada1"},
        {"Lab-2/B", "Lab-2_B"},
        {"a_b", "a_b_*"},
        {"laboratório/bancada 2", "laborat__rio_bancada_2_*"},
    };
    // Every id, hashed or not, must use only letters, digits, underscores and hyphens.
    const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    for (const Case &c : cases) {
        const std::string node = DiscoveryNodeId(c.prefix);
        EXPECT_TRUE(allowed.match(QString::fromStdString(node)).hasMatch()) << node;
        // The hash digits are not fixed here, so starred cases check only the stem and that
        // exactly eight characters follow it.
        if (c.node.ends_with('*')) {
            const std::string stem = c.node.substr(0, c.node.size() - 1);
            EXPECT_EQ(node.substr(0, stem.size()), stem) << c.prefix;
            EXPECT_EQ(node.size(), stem.size() + 8) << c.prefix;
        } else {
            EXPECT_EQ(node, c.node) << c.prefix;
        }
        // A second call must give the same id, so topics built from it do not vary between calls.
        EXPECT_EQ(DiscoveryNodeId(c.prefix), node) << "the same every time";
    }
    // Prefixes a plain replacement would merge stay apart.
    std::set<std::string> nodes;
    // Replacing '/' alone would map "a/b" and "a_b" to one id, and "a_b/c" and "a/b_c" to another;
    // seven distinct ids show they are kept apart.
    for (const char *prefix : {"a/b", "a_b", "a b", "a.b", "a/b/c", "a_b/c", "a/b_c"})
        nodes.insert(DiscoveryNodeId(prefix));
    EXPECT_EQ(nodes.size(), 7u);

    // Reading sensors use the object id node + "_canal_" + channel, placed in
    // homeassistant/sensor/<node>/<object>/config.
    EXPECT_EQ(DiscoveryTopic("varnix_bancada1", ReadingObjectId("varnix_bancada1", 2)),
              "homeassistant/sensor/varnix_bancada1/varnix_bancada1_canal_2/config");
    EXPECT_EQ(AlarmObjectId("n", 5), "n_alarme_5");
}

TEST(HomeAssistantDiscovery, AReadingSensorReadsTheValueOfTheChannelsTopic)
{
    const AnnouncedBoard board = Board();
    // Channel 1's quoted title survives the JSON round trip unchanged, so quotes in the payload
    // are escaped correctly.
    const QJsonObject config = Json(ReadingSensorConfig(board, board.channels[0]));
    EXPECT_EQ(config["name"].toString(), QStringLiteral("Pressão \"A\""));
    EXPECT_EQ(config["unique_id"].toString(), "varnix_bancada1_canal_1");
    EXPECT_EQ(config["default_entity_id"].toString(), "sensor.varnix_bancada1_canal_1");
    // The state topic is the prefix plus "/canal/N", and the template takes the value field of the
    // JSON published there.
    EXPECT_EQ(config["state_topic"].toString(), "varnix/bancada1/canal/1");
    EXPECT_EQ(config["value_template"].toString(), "{{ value_json.value }}");
    EXPECT_EQ(config["unit_of_measurement"].toString(), "bar");
    EXPECT_EQ(config["state_class"].toString(), "measurement");
    EXPECT_EQ(config["availability_topic"].toString(), "varnix/bancada1/estado");
    EXPECT_EQ(config["payload_available"].toString(), "online");
    EXPECT_EQ(config["payload_not_available"].toString(), "offline");
    const QJsonObject device = config["device"].toObject();
    // The node id is the device identifier, which is what groups every sensor of one board under
    // one device.
    EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"varnix_bancada1"});
    EXPECT_EQ(device["name"].toString(), QStringLiteral("Placa de aquisição Varnix-S"));
    EXPECT_EQ(device["manufacturer"].toString(), "Varnix");
    EXPECT_EQ(device["model"].toString(), "Varnix-S");

    // No unit, no unit at all rather than an empty one.
    EXPECT_FALSE(Json(ReadingSensorConfig(board, board.channels[2])).contains("unit_of_measurement"));
    // A new title renames the entity without making another.
    AnnouncedChannel renamed = board.channels[0];
    renamed.title = "Vazão";
    // The unique id is built from node and channel only, so a title change updates the existing
    // entity.
    EXPECT_EQ(Json(ReadingSensorConfig(board, renamed))["unique_id"], config["unique_id"]);
}

TEST(HomeAssistantDiscovery, AnAlarmSensorReadsTheStateOfTheAlarmTopic)
{
    const AnnouncedBoard board = Board();
    const QJsonObject config = Json(AlarmSensorConfig(board, board.channels[0]));
    // The alarm sensor's name is the channel title with " (alarme)" appended.
    EXPECT_EQ(config["name"].toString(), QStringLiteral("Pressão \"A\" (alarme)"));
    EXPECT_EQ(config["unique_id"].toString(), "varnix_bancada1_alarme_1");
    EXPECT_EQ(config["default_entity_id"].toString(), "sensor.varnix_bancada1_alarme_1");
    EXPECT_EQ(config["state_topic"].toString(), "varnix/bancada1/alarme/1");
    EXPECT_EQ(config["value_template"].toString(), "{{ value_json.state }}");
    EXPECT_EQ(config["device_class"].toString(), "enum");
    // The three enum options match the state strings the alarm payload carries, "critico" among
    // them.
    EXPECT_EQ(config["options"].toArray(), (QJsonArray{"normal", "alerta", "critico"}));
    EXPECT_EQ(config["availability_topic"].toString(), "varnix/bancada1/estado");
    EXPECT_EQ(config["device"].toObject()["identifiers"].toArray(), QJsonArray{"varnix_bancada1"});
    // Home Assistant refuses options beside a unit or a state class.
    EXPECT_FALSE(config.contains("unit_of_measurement"));
    EXPECT_FALSE(config.contains("state_class"));
}

TEST(HomeAssistantDiscovery, EveryKeyIsADocumentedOne)
{
    const AnnouncedBoard board = Board();
    // Every topic/payload pair the fixture board produces is parsed and each key is looked up in
    // the documented lists.
    const DiscoveryConfigs configs = DiscoveryConfigsOf(board);
    ASSERT_FALSE(configs.empty());
    for (const auto &[topic, payload] : configs) {
        const QJsonObject config = Json(payload);
        for (const QString &key : config.keys())
            EXPECT_TRUE(SensorKeys.contains(key)) << topic << ": " << key.toStdString();
        for (const QString &key : config["device"].toObject().keys())
            EXPECT_TRUE(DeviceKeys.contains(key)) << topic << ": device " << key.toStdString();
    }
}

TEST(HomeAssistantDiscovery, TitledChannelsAreAnnouncedWithTheirAlarms)
{
    // The expected topics are in lexicographic order, which is the order iteration yields: channel
    // 1 gives an alarm and a reading sensor, and channel 3 gives only a reading sensor.
    const DiscoveryConfigs configs = DiscoveryConfigsOf(Board());
    std::vector<std::string> topics;
    for (const auto &[topic, payload] : configs)
        topics.push_back(topic);
    // Channel 2 has no title; channel 3 has no limits; channel 4 is not read.
    EXPECT_EQ(topics, (std::vector<std::string>{"homeassistant/sensor/varnix_bancada1/varnix_bancada1_alarme_1/config",
                                                "homeassistant/sensor/varnix_bancada1/varnix_bancada1_canal_1/config",
                                                "homeassistant/sensor/varnix_bancada1/varnix_bancada1_canal_3/config"}));
}

TEST(HomeAssistantDiscovery, UpdatesSendWhatChangedAndClearWhatIsGone)
{
    const AnnouncedBoard board = Board();
    AnnouncedBoard retitled = board;
    // This retitles channel 3, whose config should be the only one resent.
    retitled.channels[2].title = "Temperatura";
    AnnouncedBoard moved = board;
    // A new prefix changes the node id to lab_b2, so every discovery topic changes.
    moved.topicPrefix = "lab/b2";
    const DiscoveryConfigs now = DiscoveryConfigsOf(board);
    const std::string channel3 = "homeassistant/sensor/varnix_bancada1/varnix_bancada1_canal_3/config";

    struct Case {
        const char *name;
        DiscoveryConfigs announced;
        DiscoveryConfigs wanted;
        std::vector<std::pair<std::string, bool>> updates; // topic, cleared
    };
    // An empty "announced" publishes all three configs, and an empty "wanted" clears all three;
    // updates follow topic order in both cases.
    const Case cases[] = {
        {"first announcement", {}, now, {{now.begin()->first, false}, {std::next(now.begin())->first, false}, {channel3, false}}},
        {"nothing changed", now, now, {}},
        {"a title changed", now, DiscoveryConfigsOf(retitled), {{channel3, false}}},
        {"turned off", now, {}, {{now.begin()->first, true}, {std::next(now.begin())->first, true}, {channel3, true}}},
    };
    for (const Case &c : cases) {
        const std::vector<OutboundMessage> updates = DiscoveryUpdates(c.announced, c.wanted);
        ASSERT_EQ(updates.size(), c.updates.size()) << c.name;
        for (std::size_t i = 0; i < updates.size(); ++i) {
            EXPECT_EQ(updates[i].topic, c.updates[i].first) << c.name;
            // An empty payload marks a clear; a non-empty one must be exactly the wanted config
            // for that topic.
            EXPECT_EQ(updates[i].payload.empty(), c.updates[i].second) << c.name;
            if (!c.updates[i].second) {
                EXPECT_EQ(updates[i].payload, c.wanted.at(updates[i].topic)) << c.name;
            }
        }
        for (const OutboundMessage &message : updates)
            EXPECT_TRUE(message.pinned) << c.name << ": never moved with the prefix";
    }

    // A new prefix: every old one cleared first, then every new one.
    const std::vector<OutboundMessage> updates = DiscoveryUpdates(now, DiscoveryConfigsOf(moved));
    // Three clears of the old topics come first, then the three configs under the new node.
    ASSERT_EQ(updates.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(updates[i].payload.empty());
        EXPECT_TRUE(now.contains(updates[i].topic));
        EXPECT_NE(updates[i + 3].topic.find("/lab_b2/lab_b2_"), std::string::npos) << updates[i + 3].topic;
        // The new payloads must point at state topics under the new prefix "lab/b2/".
        EXPECT_NE(updates[i + 3].payload.find("\"lab/b2/"), std::string::npos);
    }
}

TEST(HomeAssistantDiscovery, WhatTheBrokerKeptAndIsNoLongerWantedIsCleared)
{
    // The '+' wildcards match any component and object id under this node, so the broker's
    // retained configs for it can be collected.
    EXPECT_EQ(DiscoveryFilter("varnix_bancada1"), "homeassistant/+/varnix_bancada1/+/config");
    const DiscoveryConfigs wanted = DiscoveryConfigsOf(Board());
    const std::string kept = "homeassistant/sensor/varnix_bancada1/varnix_bancada1_canal_1/config";
    const std::string untitled = "homeassistant/sensor/varnix_bancada1/varnix_bancada1_canal_2/config";
    const std::string moved = "homeassistant/sensor/lab_b2/lab_b2_canal_1/config";
    // "kept" is still wanted and gets no clear. The duplicated "untitled" topic yields a single
    // clear. "moved" lies under another node but is cleared because it is not wanted. Clears
    // follow the order of first appearance.
    const std::vector<OutboundMessage> clears = DiscoveryClears({kept, untitled, moved, untitled}, wanted);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].topic, untitled);
    EXPECT_EQ(clears[1].topic, moved);
    for (const OutboundMessage &clear : clears) {
        EXPECT_TRUE(clear.payload.empty()) << clear.topic;
        EXPECT_TRUE(clear.pinned) << clear.topic;
    }
}
