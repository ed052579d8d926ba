#pragma once

// The messages waiting for the broker, oldest first, bounded both in count
// (100,000 by default) and in bytes of topic and payload (32 MiB by default,
// which a hundred thousand usual readings of about 200 bytes stay under,
// while readings with titles of 2,047 characters reach it near 8,000): past
// either bound the oldest are dropped and counted. Each message carries a
// sequence number so that an acknowledgement removes the message it belongs
// to and never one that took its place. Not thread-safe; its owner locks.

#include "net/payload.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace varnix {

class OutboundQueue {
public:
    struct Entry {
        std::uint64_t sequence = 0;
        OutboundMessage message;
    };

    static constexpr std::size_t DefaultCapacity = 100000;
    static constexpr std::size_t DefaultByteCapacity = 32 * 1024 * 1024;

    // The newest message is kept even when it alone passes a bound.
    explicit OutboundQueue(std::size_t capacity = DefaultCapacity, std::size_t byteCapacity = DefaultByteCapacity);

    void Push(OutboundMessage message);
    // The oldest entry, copied, so that the caller may send it unlocked.
    std::optional<Entry> Front() const;
    // The oldest entry newer than the given sequence number (0: the oldest of all).
    std::optional<Entry> After(std::uint64_t sequence) const;
    // Removes the oldest entry when it is the one with this sequence number.
    bool PopIf(std::uint64_t sequence);
    // Moves the waiting messages under one topic prefix to under another
    // (ReaddressedTopic), all but the pinned ones; sequence numbers stay, and
    // a longer prefix that passes the byte bound drops the oldest.
    void Readdress(std::string_view fromPrefix, std::string_view toPrefix);

    std::size_t Size() const { return entries_.size(); }
    std::size_t Capacity() const { return capacity_; }
    // Bytes of the waiting topics and payloads.
    std::size_t Bytes() const { return bytes_; }
    std::size_t ByteCapacity() const { return byteCapacity_; }
    std::uint64_t Dropped() const { return dropped_; }

private:
    // Drops the oldest until a message of this many bytes fits beside the rest.
    void MakeRoom(std::size_t incoming);
    void PopFront();

    std::size_t capacity_;
    std::size_t byteCapacity_;
    std::size_t bytes_ = 0;
    std::deque<Entry> entries_;
    std::uint64_t next_ = 1;
    std::uint64_t dropped_ = 0;
};

} // namespace varnix
