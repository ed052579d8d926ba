#pragma once

// One output stream of the logger (its standard output or its standard
// error), written by a thread of its own through a bounded buffer. A reader
// that stops reading (a stalled pipe, a journal that is behind) then fills the
// buffer instead of blocking the program: the readings, the recording, the
// publishing and a stop signal go on, and the lines that do not fit are
// dropped and counted.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace varnix {

class OutputStream {
public:
    enum class State {
        Open,
        // The reader is gone (a closed pipe): a clean end, not a fault.
        Closed,
        // The output cannot be written (no space, an I/O error).
        Failed,
    };

    static constexpr std::size_t DefaultCapacity = 1 << 20;

    // changed is called on the writer's thread when the state leaves Open,
    // and when the buffer has room again after it dropped lines.
    OutputStream(int fd, std::size_t capacityBytes = DefaultCapacity, std::function<void()> changed = {});
    // Waits at most a moment for what is queued; a reader that still does
    // not read is left behind with it.
    ~OutputStream();
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;

    // Queues the text; false when it was dropped (the buffer is full, or the
    // stream no longer open).
    bool Put(std::string text);
    // Waits until everything queued is written or the stream failed; false
    // when the deadline came first.
    bool Drain(std::chrono::milliseconds deadline);

    State Status() const;
    // The error number of a Failed stream.
    int Error() const;
    // Gives up what is still queued, counting it as dropped: the end of a
    // program whose reader did not read it in time.
    void Abandon();
    // Lines dropped since the last call. While the buffer is still full it
    // answers 0 unless atEnd, so that a stall is told of once, whole.
    std::uint64_t TakeDropped(bool atEnd = false);

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace varnix
