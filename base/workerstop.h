#pragma once

// Ends a worker thread that holds its own share of what it uses: waits a
// bounded time for it to say it is done, then joins it. A worker stuck in a
// library call that does not return (a name lookup, a sound server) is left
// to end on its own when that call returns, rather than hold up its owner.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varnix {

template <class Done>
void StopWorker(std::thread &worker, std::unique_lock<std::mutex> &guard, std::condition_variable &said,
                std::chrono::milliseconds wait, Done done)
{
    const bool ended = said.wait_for(guard, wait, done);
    guard.unlock();
    if (ended)
        worker.join();
    else
        worker.detach();
}

} // namespace varnix
