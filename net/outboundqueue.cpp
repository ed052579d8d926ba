/*
 * Keeps the waiting messages in a deque with a running byte total of topics and payloads. Every
 * push, pop and readdress updates that total, so the byte bound is checked without rescanning.
 * Sequence numbers come from a counter that starts at 1 and is never reused, so a late
 * acknowledgement cannot remove a newer message.
 */
#include "net/outboundqueue.h"

#include <algorithm>

namespace varnix {

namespace {

std::size_t SizeOf(const OutboundMessage &message)
{
    return message.topic.size() + message.payload.size();
}

} // namespace

// A count bound of 0 becomes 1, so MakeRoom never empties the queue over the count alone. A byte
// bound of 0 is kept as given, and it leaves just the newest message.
OutboundQueue::OutboundQueue(std::size_t capacity, std::size_t byteCapacity)
    : capacity_(std::max<std::size_t>(capacity, 1))
    , byteCapacity_(byteCapacity)
{
}

void OutboundQueue::PopFront()
{
    bytes_ -= SizeOf(entries_.front().message);
    entries_.pop_front();
}

void OutboundQueue::MakeRoom(std::size_t incoming)
{
    // Stops on an empty queue, so the incoming message is still stored when it alone passes the
    // byte bound. Example: with capacity 3 and 3 entries, one entry is dropped to make room for
    // the fourth.
    while (!entries_.empty() && (entries_.size() >= capacity_ || bytes_ + incoming > byteCapacity_)) {
        PopFront();
        ++dropped_;
    }
}

void OutboundQueue::Push(OutboundMessage message)
{
    const std::size_t size = SizeOf(message);
    MakeRoom(size);
    entries_.push_back({next_++, std::move(message)});
    bytes_ += size;
}

std::optional<OutboundQueue::Entry> OutboundQueue::Front() const
{
    if (entries_.empty())
        return std::nullopt;
    return entries_.front();
}

std::optional<OutboundQueue::Entry> OutboundQueue::After(std::uint64_t sequence) const
{
    // Sequence numbers are consecutive from the front, which is the only end that loses entries.
    if (entries_.empty())
        return std::nullopt;
    const std::uint64_t first = entries_.front().sequence;
    // Example: the front has sequence 5 and there are three entries. After(5) gives index 1, which
    // is sequence 6. After(7) gives index 3, past the end, so nothing. After(0), or any number
    // older than the front, gives the front.
    const std::uint64_t index = sequence < first ? 0 : sequence - first + 1;
    if (index >= entries_.size())
        return std::nullopt;
    return entries_[index];
}

bool OutboundQueue::PopIf(std::uint64_t sequence)
{
    // An acknowledgement for a message that MakeRoom or Readdress already dropped finds another
    // sequence at the front and removes nothing.
    if (entries_.empty() || entries_.front().sequence != sequence)
        return false;
    PopFront();
    return true;
}

void OutboundQueue::Readdress(std::string_view fromPrefix, std::string_view toPrefix)
{
    for (Entry &entry : entries_) {
        if (entry.message.pinned)
            continue;
        bytes_ -= entry.message.topic.size();
        entry.message.topic = ReaddressedTopic(entry.message.topic, fromPrefix, toPrefix);
        bytes_ += entry.message.topic.size();
    }
    // Keeps at least one entry, matching MakeRoom's rule that the newest survives alone.
    while (entries_.size() > 1 && bytes_ > byteCapacity_) {
        PopFront();
        ++dropped_;
    }
}

} // namespace varnix
