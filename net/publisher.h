#pragma once

// What the window sees of the MQTT publisher. The implementation, which links
// libmosquitto, lives in a plugin loaded on first use (see pluginloader.h),
// so that a monitor that does not publish never loads the library.

#include "net/payload.h"
#include "net/statetext.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnix {

struct PublisherSettings {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string caFile; // the server's certificate is verified against it when tls is on
    std::string user;
    std::string password;
    std::string topicPrefix;
    std::size_t queueCapacity = 0; // 0: OutboundQueue::DefaultCapacity
    std::size_t queueBytes = 0;    // 0: OutboundQueue::DefaultByteCapacity
};

struct PublisherStatus {
    LinkState state = LinkState::Disconnected;
    std::string text;          // what the page shows: a LinkStateText or an error
    std::size_t waiting = 0;   // messages not yet acknowledged by the broker
    std::uint64_t dropped = 0; // oldest messages given up because the queue was full (count or bytes)
    std::uint64_t delivered = 0;
    // Times a broker took the connection: a second one may have come and
    // gone between two looks at the state.
    std::uint64_t connections = 0;
};

class Publisher {
public:
    virtual ~Publisher() = default;

    // Starts connecting in the background; reconnects on its own until
    // destroyed. Returns at once. Called again, it leaves the broker it was
    // given before and connects to these settings, keeping the messages
    // waiting and the counts (the queue's bounds stay as first given).
    // The waiting messages under the old topic prefix move under the new
    // one, since a reading goes where the settings in force say; messages
    // published after the call must carry the new prefix.
    virtual void Start(const PublisherSettings &settings) = 0;
    // Queues a message; never waits on the network.
    virtual void Publish(OutboundMessage message) = 0;
    // Topic filters whose retained messages the broker is asked for at each
    // connection, from the next Start on; Retained() hands over the topics
    // of those that carry something, as often as the broker sends them.
    virtual void ReadBack(std::vector<std::string> filters) = 0;
    virtual std::vector<std::string> Retained() = 0;
    virtual PublisherStatus Status() const = 0;
    // Leaves the broker as destroying it does: what waits goes out as far as
    // a moment allows, then "offline". Returns the status then, whose
    // waiting messages were never delivered, beside those dropped before.
    // Nothing is sent after it.
    virtual PublisherStatus Stop() = 0;
};

// The plugin's one exported symbol: a new publisher, owned by the caller.
using CreatePublisherFunction = Publisher *(*)();
inline constexpr const char *CreatePublisherSymbol = "varnix_create_publisher";

} // namespace varnix
