#pragma once

// How long to wait before the next connection attempt: 1 s after the first
// failure, doubling, never more than 30 s.

#include <chrono>

namespace varnix {

inline constexpr std::chrono::seconds FirstRetryDelay{1};
inline constexpr std::chrono::seconds LongestRetryDelay{30};

// failures: attempts that failed in a row (1 after the first failure).
std::chrono::seconds RetryDelay(int failures);

} // namespace varnix
