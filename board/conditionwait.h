#pragma once

// Waiting on a condition variable until a predicate holds, with no time
// limit. Written with wait_for rather than the plain wait: libstdc++ compiles
// the plain wait into its shared library, where the thread checker (which
// ignores libraries built without it) cannot see the lock given up and taken
// back, and then reports the waiter's reads of what the lock guards as races.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace varnix {

template <typename Predicate>
void WaitUntil(std::condition_variable &condition, std::unique_lock<std::mutex> &lock, Predicate ready)
{
    while (!ready())
        condition.wait_for(lock, std::chrono::hours(1));
}

} // namespace varnix
