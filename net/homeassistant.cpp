/*
 * Builds Home Assistant discovery topics and JSON payloads for an AnnouncedBoard, and works out
 * which messages to send. DiscoveryNodeId turns the topic prefix into the node part of every topic
 * and id. The two sensor builders assemble JSON by hand from JsonString pieces plus the shared
 * Availability and Device fragments. DiscoveryConfigsOf maps each topic to its payload.
 * DiscoveryUpdates and DiscoveryClears compare such a map with what was announced or with what was
 * found kept.
 */
#include "net/homeassistant.h"

#include <cstdint>
#include <cstdio>
#include <set>

namespace varnix {

namespace {

bool NodeCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// 32-bit FNV-1a over the prefix's bytes, used only to tell apart prefixes whose node ids would
// otherwise be equal.
std::uint32_t Fnv1a(std::string_view bytes)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string Availability(const AnnouncedBoard &board)
{
    // The publisher's will and its greeting on each connection.
    return ",\"availability_topic\":" + JsonString(StateTopic(board.topicPrefix))
         + ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"";
}

std::string Device(const AnnouncedBoard &board)
{
    return ",\"device\":{\"identifiers\":[" + JsonString(DiscoveryNodeId(board.topicPrefix)) + "]"
         + ",\"name\":" + JsonString(board.title) + ",\"manufacturer\":\"Varnix\",\"model\":\"Varnix-S\"}";
}

std::string Ids(std::string_view objectId)
{
    return ",\"unique_id\":" + JsonString(objectId) + ",\"default_entity_id\":" + JsonString("sensor." + std::string(objectId));
}

} // namespace

std::string DiscoveryNodeId(std::string_view topicPrefix)
{
    // Trailing slashes go first, so "lab/a/" and "lab/a" give the same node and the same hash.
    while (!topicPrefix.empty() && topicPrefix.back() == '/')
        topicPrefix.remove_suffix(1);
    std::string node;
    bool lossy = false;
    for (const char c : topicPrefix) {
        if (NodeCharacter(c)) {
            node += c;
        } else {
            node += '_';
            // Only a slash is replaced without loss. Example: "lab/a" gives "lab_a", while "lab_a"
            // also gives "lab_a" but is lossy, since '_' is not a node character. It therefore
            // gets "_" and eight hex digits, and the two differ.
            lossy = lossy || c != '/';
        }
    }
    if (lossy) {
        // Ten bytes: the underscore, eight hex digits padded by %08x, and the terminating NUL.
        char hash[10];
        std::snprintf(hash, sizeof hash, "_%08x", static_cast<unsigned>(Fnv1a(topicPrefix)));
        node += hash;
    }
    return node;
}

std::string ReadingObjectId(std::string_view nodeId, int channel)
{
    return std::string(nodeId) + "_canal_" + std::to_string(channel);
}

std::string AlarmObjectId(std::string_view nodeId, int channel)
{
    return std::string(nodeId) + "_alarme_" + std::to_string(channel);
}

std::string DiscoveryTopic(std::string_view nodeId, std::string_view objectId)
{
    return std::string(DiscoveryPrefix) + "/sensor/" + std::string(nodeId) + "/" + std::string(objectId) + "/config";
}

std::string ReadingSensorConfig(const AnnouncedBoard &board, const AnnouncedChannel &channel)
{
    std::string out = "{\"name\":" + JsonString(channel.title);
    out += Ids(ReadingObjectId(DiscoveryNodeId(board.topicPrefix), channel.channel));
    out += ",\"state_topic\":" + JsonString(ChannelTopic(board.topicPrefix, channel.channel));
    out += ",\"value_template\":\"{{ value_json.value }}\"";
    // An empty unit leaves the key out instead of sending an empty string.
    if (!channel.unit.empty())
        out += ",\"unit_of_measurement\":" + JsonString(channel.unit);
    out += ",\"state_class\":\"measurement\"";
    out += Availability(board);
    out += Device(board);
    return out + "}";
}

std::string AlarmSensorConfig(const AnnouncedBoard &board, const AnnouncedChannel &channel)
{
    std::string out = "{\"name\":" + JsonString(channel.title + " (alarme)");
    out += Ids(AlarmObjectId(DiscoveryNodeId(board.topicPrefix), channel.channel));
    out += ",\"state_topic\":" + JsonString(AlarmTopic(board.topicPrefix, channel.channel));
    out += ",\"value_template\":\"{{ value_json.state }}\"";
    out += ",\"device_class\":\"enum\",\"options\":[\"normal\",\"alerta\",\"critico\"]";
    out += Availability(board);
    out += Device(board);
    return out + "}";
}

DiscoveryConfigs DiscoveryConfigsOf(const AnnouncedBoard &board)
{
    DiscoveryConfigs configs;
    const std::string node = DiscoveryNodeId(board.topicPrefix);
    for (const AnnouncedChannel &channel : board.channels) {
        // Untitled or unread channels get no configuration, so DiscoveryUpdates removes any one
        // announced for them before.
        if (channel.title.empty() || !channel.read)
            continue;
        configs[DiscoveryTopic(node, ReadingObjectId(node, channel.channel))] = ReadingSensorConfig(board, channel);
        // The alarm configuration exists only beside a reading configuration of the same channel.
        if (channel.alarm)
            configs[DiscoveryTopic(node, AlarmObjectId(node, channel.channel))] = AlarmSensorConfig(board, channel);
    }
    return configs;
}

std::vector<OutboundMessage> DiscoveryUpdates(const DiscoveryConfigs &announced, const DiscoveryConfigs &wanted)
{
    std::vector<OutboundMessage> updates;
    // First pass: each announced topic that is no longer wanted gets an empty payload. These
    // removals come before any new or changed topic.
    for (const auto &[topic, payload] : announced)
        if (!wanted.contains(topic))
            updates.push_back({topic, std::string(), true});
    for (const auto &[topic, payload] : wanted) {
        const auto before = announced.find(topic);
        // A topic is sent when it is new or its payload text differs; an identical payload sends
        // nothing. Example: announced {A:x, B:y} and wanted {B:y2, C:z} give A empty, then B y2,
        // then C z, in key order.
        if (before == announced.end() || before->second != payload)
            updates.push_back({topic, payload, true});
    }
    return updates;
}

std::string DiscoveryFilter(std::string_view nodeId)
{
    return std::string(DiscoveryPrefix) + "/+/" + std::string(nodeId) + "/+/config";
}

std::vector<OutboundMessage> DiscoveryClears(const std::vector<std::string> &kept, const DiscoveryConfigs &wanted)
{
    std::vector<OutboundMessage> clears;
    // Views into kept's strings drop topics listed more than once; kept outlives the set.
    std::set<std::string_view> cleared;
    for (const std::string &topic : kept)
        if (!wanted.contains(topic) && cleared.insert(topic).second)
            clears.push_back({topic, std::string(), true});
    return clears;
}

} // namespace varnix
