/*
 * Doubles FirstRetryDelay once per failure after the first, capped: 1, 2, 4, 8, 16, then 30 s;
 * zero or fewer failures give 1 s.
 */
#include "net/backoff.h"

namespace varnix {

std::chrono::seconds RetryDelay(int failures)
{
    std::chrono::seconds delay = FirstRetryDelay;
    for (int i = 1; i < failures && delay < LongestRetryDelay; ++i)
        delay *= 2;
    return delay < LongestRetryDelay ? delay : LongestRetryDelay;
}

} // namespace varnix
