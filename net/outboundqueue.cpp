#include "net/outboundqueue.h"

#include <algorithm>

namespace varnix {

OutboundQueue::OutboundQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1))
{
}

void OutboundQueue::Push(OutboundMessage message)
{
    if (entries_.size() >= capacity_) {
        entries_.pop_front();
        ++dropped_;
    }
    entries_.push_back({next_++, std::move(message)});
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
    const std::uint64_t index = sequence < first ? 0 : sequence - first + 1;
    if (index >= entries_.size())
        return std::nullopt;
    return entries_[index];
}

bool OutboundQueue::PopIf(std::uint64_t sequence)
{
    if (entries_.empty() || entries_.front().sequence != sequence)
        return false;
    entries_.pop_front();
    return true;
}

void OutboundQueue::Readdress(std::string_view fromPrefix, std::string_view toPrefix)
{
    for (Entry &entry : entries_)
        entry.message.topic = ReaddressedTopic(entry.message.topic, fromPrefix, toPrefix);
}

} // namespace varnix
