#pragma once

// The MQTT message of one shown reading: its topic under the user's prefix
// and its JSON body. Pure: no I/O, no locale.

#include "board/alarmevent.h"
#include "board/shownreading.h"

#include <string>
#include <string_view>

namespace varnix {

struct OutboundMessage {
    std::string topic;
    std::string payload;
    // Stays under its topic when the prefix changes: it clears what the old
    // topic retained.
    bool pinned = false;
};

// "varnix/" plus the host name, the prefix a new installation proposes.
std::string DefaultTopicPrefix(std::string_view hostName);

// "<prefix>/canal/<n>" for a scaled reading, "<prefix>/volts" for a
// raw-volts frame; a slash that ends the prefix is not doubled.
std::string ReadingTopic(std::string_view prefix, const ShownReading &reading);

// "<prefix>/canal/<n>": the readings of channel n.
std::string ChannelTopic(std::string_view prefix, int channel);

// "<prefix>/estado": "online" while connected, "offline" as the last will.
std::string StateTopic(std::string_view prefix);

// "<prefix>/alarme/<n>": the alarm state of channel n.
std::string AlarmTopic(std::string_view prefix, int channel);

// The topic moved from under one prefix to the same place under another
// (both taken as ReadingTopic takes them); a topic not under fromPrefix is
// returned as it is.
std::string ReaddressedTopic(std::string_view topic, std::string_view fromPrefix, std::string_view toPrefix);

// {"time":..., "channel":n, "code":c, "title":..., "raw":count, "volts":v,
//  "value":x, "unit":..., "text":...}, with volts and value always written
// with a decimal point so that every reader takes them as real numbers.
std::string ReadingPayload(const ShownReading &reading);

OutboundMessage ReadingMessage(std::string_view prefix, const ShownReading &reading);

// {"time":..., "channel":n, "title":..., "state":"critico",
//  "acknowledged":false, "value":4.95, "text":"4,950 V", "limit":4.9},
// value and limit null where there is none.
std::string AlarmPayload(const AlarmEvent &event);

// A JSON string literal, quotes included; invalid UTF-8 bytes become U+FFFD.
std::string JsonString(std::string_view text);

// The shortest decimal text that reads back as the same double, with a
// decimal point or an exponent always present.
std::string JsonReal(double value);

} // namespace varnix
