#pragma once

// Home Assistant's MQTT discovery: the retained configuration messages that
// make each titled channel a session reads appear there as a sensor of the
// board's device, reading the topics the publisher already fills. The ids
// come from the topic prefix, the one name a lab keeps unique per board, so
// that an entity keeps its history when a title changes. Pure: no I/O.

#include "net/payload.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace varnix {

struct AnnouncedChannel {
    int channel = 1;
    std::string title; // an empty title is not announced
    std::string unit;
    bool alarm = false; // its alarm state is published (it has limits)
    bool read = true;   // the session reads it: a channel never read gets no state

    bool operator==(const AnnouncedChannel &) const = default;
};

struct AnnouncedBoard {
    std::string topicPrefix;
    std::string title;
    std::vector<AnnouncedChannel> channels;

    bool operator==(const AnnouncedBoard &) const = default;
};

inline constexpr std::string_view DiscoveryPrefix = "homeassistant";

// The prefix (ending slashes dropped) with each "/" as "_", as discovery
// takes only [A-Za-z0-9_-] there; a prefix with any other character also
// gets "_" and eight hex digits of a hash of its bytes, so that two
// prefixes never share a node.
std::string DiscoveryNodeId(std::string_view topicPrefix);
// "<node>_canal_<n>" and "<node>_alarme_<n>": object ids and unique ids.
std::string ReadingObjectId(std::string_view nodeId, int channel);
std::string AlarmObjectId(std::string_view nodeId, int channel);
// "homeassistant/sensor/<node>/<object>/config".
std::string DiscoveryTopic(std::string_view nodeId, std::string_view objectId);

// The sensor of a channel's readings: the value of its JSON (ReadingPayload)
// in the channel's unit.
std::string ReadingSensorConfig(const AnnouncedBoard &board, const AnnouncedChannel &channel);
// The sensor of a channel's alarm state: the state of its JSON
// (AlarmPayload), one of "normal", "alerta", "critico".
std::string AlarmSensorConfig(const AnnouncedBoard &board, const AnnouncedChannel &channel);

// "homeassistant/+/<node>/+/config": every configuration under the node.
std::string DiscoveryFilter(std::string_view nodeId);

// Discovery topic to payload.
using DiscoveryConfigs = std::map<std::string, std::string>;

// Every configuration the board announces: one per titled channel read,
// and one more for each of those with an alarm.
DiscoveryConfigs DiscoveryConfigsOf(const AnnouncedBoard &board);

// What takes the broker from the configurations announced to those wanted:
// an empty message for each that is gone (Home Assistant removes its
// entity), then each that is new or changed. All are pinned: they are not
// readings and never follow a change of prefix.
std::vector<OutboundMessage> DiscoveryUpdates(const DiscoveryConfigs &announced, const DiscoveryConfigs &wanted);

// An empty message for each configuration the broker was found to keep
// (each topic once) that is not wanted: what an earlier run announced and
// no longer does, under this node or another.
std::vector<OutboundMessage> DiscoveryClears(const std::vector<std::string> &kept, const DiscoveryConfigs &wanted);

} // namespace varnix
