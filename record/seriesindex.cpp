/*
 * Summarises a reading history in blocks of 256 consecutive readings, so a time range can be
 * answered from summaries instead of from each reading. Sync is the only writer. It appends new
 * readings to the last block, keeping one CountSummary per pair of line and settings, and it pops
 * blocks that lie wholly before the history's dropped position. FirstMs and LastMs go through
 * Visit, which walks a partly dropped first block reading by reading.
 */
#include "record/seriesindex.h"

#include <algorithm>
#include <limits>

namespace varnix {

void CountSummary::Add(const RecordedReading &r)
{
    // The count is widened to 64 bits before squaring, so a count of 65535 adds 4294836225 to
    // sumSquares without wrapping.
    const std::uint64_t c = r.rawCount;
    // An empty summary takes its first reading as both extremes. On a tie, the earlier reading's
    // time is kept.
    if (count == 0 || r.rawCount < lowCount) {
        lowCount = r.rawCount;
        lowTimeMs = r.timeMs;
    }
    if (count == 0 || r.rawCount > highCount) {
        highCount = r.rawCount;
        highTimeMs = r.timeMs;
    }
    ++count;
    sum += c;
    sumSquares += c * c;
}

void CountSummary::Merge(const CountSummary &other)
{
    // Without this return, an empty summary would put its zero defaults into the extremes of an
    // empty receiver.
    if (other.count == 0)
        return;
    if (count == 0 || other.lowCount < lowCount) {
        lowCount = other.lowCount;
        lowTimeMs = other.lowTimeMs;
    }
    if (count == 0 || other.highCount > highCount) {
        highCount = other.highCount;
        highTimeMs = other.highTimeMs;
    }
    count += other.count;
    sum += other.sum;
    sumSquares += other.sumSquares;
}

void SeriesIndex::Reset()
{
    history_ = nullptr;
    blocks_.clear();
    start_ = end_ = dropped_ = 0;
}

void SeriesIndex::Sync(const ReadingHistory &history)
{
    const std::uint64_t dropped = history.Dropped();
    const std::uint64_t end = dropped + history.Size();
    // The index is rebuilt when the history is another object, was cleared (dropped went down),
    // shrank, or has dropped readings never indexed, which would leave a gap before the oldest
    // kept reading.
    if (history_ != &history || dropped < dropped_ || end < end_ || end_ < dropped) {
        Reset();
        history_ = &history;
        start_ = end_ = dropped;
    }
    dropped_ = dropped;
    // Pops each block whose every position is below dropped. With start_ 0 and 300 dropped, block
    // [0,256) goes and start_ becomes 256; block [256,512) stays, and Visit walks it from position
    // 300.
    while (!blocks_.empty() && start_ + BlockSize <= dropped) {
        blocks_.pop_front();
        start_ += BlockSize;
    }
    for (; end_ < end; ++end_) {
        // A new block starts when the indexed readings exactly fill the existing blocks, which
        // includes the first reading after a reset. The finished block will not grow again, so its
        // spare capacity is handed back.
        if (end_ - start_ == blocks_.size() * BlockSize) {
            if (!blocks_.empty())
                blocks_.back().summaries.shrink_to_fit();
            blocks_.emplace_back();
        }
        Block &b = blocks_.back();
        // History positions count from its oldest kept reading, hence the subtraction.
        const RecordedReading &r = history.At(end_ - dropped);
        if (b.summaries.empty() || r.timeMs < b.firstMs)
            b.firstMs = r.timeMs;
        if (b.summaries.empty() || r.timeMs > b.lastMs)
            b.lastMs = r.timeMs;
        const auto line = static_cast<std::uint8_t>(SeriesLineOf(r));
        auto it = std::find_if(b.summaries.begin(), b.summaries.end(),
                               [&](const CountSummary &s) { return s.line == line && s.settings == r.settings; });
        if (it == b.summaries.end()) {
            CountSummary s;
            s.line = line;
            s.settings = r.settings;
            b.summaries.push_back(s);
            it = b.summaries.end() - 1;
        }
        it->Add(r);
    }
}

std::int64_t SeriesIndex::FirstMs() const
{
    // Starts at the largest value so any block or reading lowers it; with no readings it stays
    // there.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    Visit(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          [&](const Block &b) {
              first = std::min(first, b.firstMs);
              return true;
          },
          [&](const RecordedReading &r) { first = std::min(first, r.timeMs); });
    return first;
}

std::int64_t SeriesIndex::LastMs() const
{
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    Visit(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          [&](const Block &b) {
              last = std::max(last, b.lastMs);
              return true;
          },
          [&](const RecordedReading &r) { last = std::max(last, r.timeMs); });
    return last;
}

bool SeriesIndex::HasLine(int line) const
{
    for (const Block &b : blocks_)
        for (const CountSummary &s : b.summaries)
            if (s.line == line)
                return true;
    return false;
}

std::size_t SeriesIndex::Bytes() const
{
    std::size_t bytes = 0;
    // Capacity rather than size is counted, so spare room is included.
    for (const Block &b : blocks_)
        bytes += sizeof(Block) + b.summaries.capacity() * sizeof(CountSummary);
    return bytes;
}

} // namespace varnix
