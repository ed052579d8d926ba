#pragma once

// Every time and size of the board link, in one place: the write time-out,
// the cluster rule's budget and size, how often the worker looks at the line,
// how long closing waits for the worker and how often a lost device is tried
// again.

#include <cstddef>
#include <cstdint>

namespace varnix::LinkTiming {

// 43 us per character plus 250 ms: the write time-out and the cluster budget.
inline constexpr std::int64_t CharDelayUs = 43;
inline constexpr std::int64_t ExtraDelayMs = 250;
inline constexpr std::size_t ClusterSize = 3024;
// The longest a pass of the worker waits for a line event.
inline constexpr int PassIntervalMs = 75;
// How long closing waits for the worker to let go of the device.
inline constexpr int ReleaseTimeoutMs = 1500;
// A device that is missing, busy or gone is tried again at most this often.
inline constexpr int RetryIntervalMs = 1000;

// The total write time-out of `count` bytes, in whole milliseconds.
constexpr std::int64_t WriteTimeoutMs(std::int64_t count)
{
    return count * CharDelayUs / 1000 + ExtraDelayMs;
}

} // namespace varnix::LinkTiming
