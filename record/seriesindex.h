#pragma once

// Summaries of a record in blocks of consecutive readings, so that the chart
// can ask about any stretch of time of a million readings without visiting
// each one. For each block, line and settings: how many readings, the sums of
// their raw counts and of the counts' squares (integers, so nothing is lost
// however large the scaled values), and the lowest and highest count with
// their times. A value is a count times a constant of its settings, so these
// give the extremes, the mean and the deviation exactly.
//
// Readings need not come in time order (a clock set back): each block knows
// its earliest and latest time, and a block that straddles a boundary of the
// asked range is read reading by reading.

#include "record/readinghistory.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace varnix {

// One line per channel, then the raw-volts line.
inline constexpr int SeriesLineCount = 6;

inline int SeriesLineOf(const RecordedReading &r)
{
    return ReadingHistory::IsRawVolts(r) ? SeriesLineCount - 1 : r.channelCode;
}

// The readings of one line shown with one settings.
struct CountSummary {
    std::uint64_t sum = 0;
    std::uint64_t sumSquares = 0;
    std::int64_t lowTimeMs = 0;
    std::int64_t highTimeMs = 0;
    std::uint32_t settings = 0;
    std::uint32_t count = 0;
    std::uint16_t lowCount = 0;
    std::uint16_t highCount = 0;
    std::uint8_t line = 0;

    void Add(const RecordedReading &r);
    void Merge(const CountSummary &other);
};

class SeriesIndex {
public:
    static constexpr std::size_t BlockSize = 256;

    struct Block {
        std::int64_t firstMs = 0; // the earliest time in the block
        std::int64_t lastMs = 0;  // the latest
        std::vector<CountSummary> summaries;
    };

    // Catches up with the history: readings added since the last call are
    // summarised and blocks dropped at its front are let go. Another history,
    // or one cleared since, is indexed anew.
    void Sync(const ReadingHistory &history);
    void Reset();

    const ReadingHistory *History() const { return history_; }
    bool Empty() const { return history_ == nullptr || history_->Size() == 0; }
    // The earliest and latest time of any reading; meaningless when Empty.
    std::int64_t FirstMs() const;
    std::int64_t LastMs() const;

    // Hands over what lies in [fromMs, toMs]: each block wholly inside whose
    // summaries take(block) accepts, and every other reading in the range one
    // by one to reading(r).
    template <typename Take, typename TakeReading>
    void Visit(std::int64_t fromMs, std::int64_t toMs, Take take, TakeReading reading) const
    {
        if (history_ == nullptr)
            return;
        const std::uint64_t dropped = history_->Dropped();
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            const Block &b = blocks_[k];
            if (b.lastMs < fromMs || b.firstMs > toMs)
                continue;
            const std::uint64_t begin = start_ + k * BlockSize;
            const bool whole = begin >= dropped;
            if (whole && fromMs <= b.firstMs && b.lastMs <= toMs && take(b))
                continue;
            const std::uint64_t end = std::min<std::uint64_t>(begin + BlockSize, end_);
            for (std::uint64_t i = std::max(begin, dropped); i < end; ++i) {
                const RecordedReading &r = history_->At(i - dropped);
                if (r.timeMs >= fromMs && r.timeMs <= toMs)
                    reading(r);
            }
        }
    }

    // Whether any reading kept is on the line.
    bool HasLine(int line) const;

    // The memory the summaries take, for the benchmarks.
    std::size_t Bytes() const;

private:
    const ReadingHistory *history_ = nullptr;
    std::deque<Block> blocks_;
    // Positions counted from the history's first reading ever: the first
    // block's first reading, the reading after the last indexed, and the
    // number the history had dropped at the last call.
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace varnix
