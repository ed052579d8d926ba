#pragma once

// Whether the topic prefix typed on the page "Rede" can be published under.
// A broker takes no wildcard ("#", "+") in a topic it is sent, no control
// character or non-character, nothing longer than 65,535 bytes of UTF-8;
// topics beginning with "$" are its own, and what a client sends there never
// reaches a subscriber. Pure: no I/O.

#include <QString>

namespace varnix {

// The longest the publisher adds to the prefix: "/canal/5" (net/payload.h).
inline constexpr int MqttTopicSuffixBytes = 8;
inline constexpr int MqttTopicMaxBytes = 65535;

// Why the prefix, as the page gives it (blanks around it removed), cannot be
// used, in Portuguese for the page; empty when it can. Slashes that end it
// are dropped by the publisher and so count for nothing.
QString MqttTopicRefusal(const QString &prefix);

} // namespace varnix
