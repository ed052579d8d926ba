/*
 * Keeps recorded readings in a fixed-capacity ring: the vector grows by push_back until full, then
 * each new record overwrites the oldest and advances head_. Add builds the compact record and
 * interns its settings, so equal settings share one table index. Clear empties the ring and the
 * table alike, so any settings index held elsewhere no longer refers to anything.
 */
#include "record/readinghistory.h"

namespace varnix {

ReadingHistory::ReadingHistory(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity)
{
}

void ReadingHistory::Add(std::int64_t timeMs, int utcOffsetMinutes, const Reading &reading, const std::string &title,
                         int precision, long double ratio, const std::string &unit)
{
    const bool raw = reading.ChannelCode >= ChannelCount;
    RecordedReading record;
    record.timeMs = timeMs;
    record.rawCount = static_cast<std::uint16_t>(reading.RawCount);
    record.channelCode = static_cast<std::uint8_t>(reading.ChannelCode);
    // Raw-volts readings store unit "v", ratio 1 and precision 3 whatever was passed, so they
    // share one entry per title and offset.
    record.settings = Intern({title, raw ? "v" : unit, raw ? 1.0L : ratio, raw ? 3 : precision, utcOffsetMinutes});
    Append(record);
}

void ReadingHistory::Append(const RecordedReading &record)
{
    // While the ring fills, head_ stays 0 and index i is slot i.
    if (ring_.size() < capacity_) {
        ring_.push_back(record);
        ++size_;
        return;
    }
    // When full, (head_ + size_) % capacity_ is head_, the oldest slot. With capacity 3 and head_
    // 1, slot 1 is overwritten and head_ becomes 2.
    ring_[(head_ + size_) % capacity_] = record;
    if (size_ == capacity_) {
        head_ = (head_ + 1) % capacity_;
        ++dropped_;
    } else {
        ++size_;
    }
}

void ReadingHistory::Clear()
{
    ring_.clear();
    // shrink_to_fit hands the ring's memory back rather than keeping its capacity.
    ring_.shrink_to_fit();
    head_ = size_ = 0;
    dropped_ = 0;
    settings_.clear();
    settingsIndex_.clear();
}

std::string ReadingHistory::Text(const RecordedReading &r, const NumberFormat &format) const
{
    const RecordSettings &s = SettingsOf(r);
    return FormatFixed(Value(r), s.precision, format) + " " + s.unit;
}

std::uint32_t ReadingHistory::Intern(const RecordSettings &s)
{
    const auto key = std::make_tuple(s.title, s.unit, s.ratio, s.precision, s.utcOffsetMinutes);
    // try_emplace offers the next free index; an equal key already present returns its old index
    // and nothing is appended.
    const auto [it, added] = settingsIndex_.try_emplace(key, static_cast<std::uint32_t>(settings_.size()));
    if (added)
        settings_.push_back(s);
    return it->second;
}

} // namespace varnix
