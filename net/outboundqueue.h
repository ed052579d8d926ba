#pragma once

// The messages waiting for the broker, oldest first, bounded: past the
// capacity the oldest is dropped and counted. Each message carries a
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

    explicit OutboundQueue(std::size_t capacity = DefaultCapacity);

    void Push(OutboundMessage message);
    // The oldest entry, copied, so that the caller may send it unlocked.
    std::optional<Entry> Front() const;
    // The oldest entry newer than the given sequence number (0: the oldest of all).
    std::optional<Entry> After(std::uint64_t sequence) const;
    // Removes the oldest entry when it is the one with this sequence number.
    bool PopIf(std::uint64_t sequence);
    // Moves the waiting messages under one topic prefix to under another
    // (ReaddressedTopic); sequence numbers stay.
    void Readdress(std::string_view fromPrefix, std::string_view toPrefix);

    std::size_t Size() const { return entries_.size(); }
    std::size_t Capacity() const { return capacity_; }
    std::uint64_t Dropped() const { return dropped_; }

private:
    std::size_t capacity_;
    std::deque<Entry> entries_;
    std::uint64_t next_ = 1;
    std::uint64_t dropped_ = 0;
};

} // namespace varnix
