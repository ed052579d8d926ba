/*
 * Moves text from callers to a file descriptor through a byte-bounded queue that one writer thread
 * drains, so Put never waits on the descriptor. Put, Drain, Abandon, TakeDropped, Status and Error
 * work on the Shared block under its mutex. Run takes one string at a time, writes it with the
 * mutex released, then updates the counts and the state. The thread holds its own shared_ptr to
 * Shared, so the block lives as long as either side. The destructor clears the changed callback,
 * waits for the queue, then asks the thread to finish and either joins or detaches it.
 */
#include "logger/outputstream.h"

#include "base/workersignals.h"
#include "base/writeall.h"

#include <cerrno>
#include <utility>
#include <unistd.h>

namespace varnix {

// The queue, the counters, the flags and the state are read and written only under mutex. fd and
// capacity are set before the thread starts and are not changed after that.
struct OutputStream::Shared {
    int fd;
    std::size_t capacity;
    // Held while changed is called, so that the owner can take it away
    // before it goes, even from a writer it leaves behind.
    std::mutex changedMutex;
    std::function<void()> changed;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::string> queue;
    // Bytes queued plus the string being written. Run subtracts a string only after its write, so
    // a slow write still counts against capacity.
    std::size_t queuedBytes = 0;
    // True from the moment Run takes a string until its write returns, so Drain does not report an
    // empty queue while that string is still in flight.
    bool writing = false;
    bool finish = false;
    // Set when the buffer overflowed; cleared when it has room for a while
    // again, which is when the reader came back.
    bool full = false;
    // Counts strings, not bytes: Puts refused for lack of room and strings given up by Abandon.
    std::uint64_t dropped = 0;
    State state = State::Open;
    int error = 0;
};

OutputStream::OutputStream(int fd, std::size_t capacityBytes, std::function<void()> changed)
    : shared_(std::make_shared<Shared>())
{
    shared_->fd = fd;
    shared_->capacity = capacityBytes;
    shared_->changed = std::move(changed);
    // Started only after every field is set; the thread gets its own copy of the shared_ptr.
    thread_ = std::thread(&OutputStream::Run, shared_);
}

OutputStream::~OutputStream()
{
    {
        std::lock_guard lock(shared_->changedMutex);
        // Cleared under changedMutex, so a callback already running finishes before this returns
        // and none starts after it. The callback may then refer to the owner as it goes away.
        shared_->changed = nullptr;
    }
    // The first wait lasts up to 500 ms. It also ends once the stream has left Open, because Run
    // empties the queue on an error.
    Drain(std::chrono::milliseconds(500));
    {
        std::lock_guard lock(shared_->mutex);
        shared_->finish = true;
    }
    shared_->wake.notify_all();
    // The thread holds the shared state itself, so a writer stuck on a reader
    // that never reads can be left to the end of the process.
    if (Drain(std::chrono::milliseconds(0)))
        thread_.join();
    else
        thread_.detach();
}

bool OutputStream::Put(std::string text)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->state != State::Open)
            return false;
        // A line larger than capacity is refused even when the queue is empty. Example: capacity
        // 1048576 with 1048000 bytes queued refuses a 600-byte line, because 1048600 > 1048576.
        if (shared_->queuedBytes + text.size() > shared_->capacity) {
            ++shared_->dropped;
            // Marks a stall: TakeDropped holds the count back until Run finds room again.
            shared_->full = true;
            return false;
        }
        shared_->queuedBytes += text.size();
        shared_->queue.push_back(std::move(text));
    }
    shared_->wake.notify_one();
    return true;
}

bool OutputStream::Drain(std::chrono::milliseconds deadline)
{
    std::unique_lock lock(shared_->mutex);
    // wait_for with a predicate returns the predicate's value at the end, so a timeout with work
    // still pending gives false.
    return shared_->drained.wait_for(lock, deadline, [this] {
        return (shared_->queue.empty() && !shared_->writing) || shared_->state != State::Open;
    });
}

OutputStream::State OutputStream::Status() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

int OutputStream::Error() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->error;
}

void OutputStream::Abandon()
{
    std::lock_guard lock(shared_->mutex);
    // Only queued strings are removed. The one being written stays in queuedBytes until Run
    // finishes it.
    shared_->dropped += shared_->queue.size();
    for (const std::string &text : shared_->queue)
        shared_->queuedBytes -= text.size();
    shared_->queue.clear();
}

std::uint64_t OutputStream::TakeDropped(bool atEnd)
{
    std::lock_guard lock(shared_->mutex);
    // While full, the count keeps growing and 0 is returned, so one report covers the whole stall;
    // atEnd takes the count anyway.
    if (shared_->full && !atEnd)
        return 0;
    return std::exchange(shared_->dropped, 0);
}

void OutputStream::Run(std::shared_ptr<Shared> shared)
{
    LeaveSignalsToMainThread();
    std::unique_lock lock(shared->mutex);
    for (;;) {
        // Wakes for work or for finish; after finish it still writes what remains and returns only
        // once the queue is empty.
        shared->wake.wait(lock, [&] { return shared->finish || !shared->queue.empty(); });
        if (shared->queue.empty())
            return;
        std::string text = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->writing = true;
        // Released during the write, so Put and the other calls go on while the descriptor blocks.
        lock.unlock();

        const int error = WriteAll(shared->fd, text.data(), text.size());

        lock.lock();
        shared->writing = false;
        shared->queuedBytes -= text.size();
        bool roomAgain = false;
        // Half capacity gives hysteresis. Example: with capacity 1048576, full clears only once
        // queuedBytes falls to 524288 or less, so a reader that drains a little does not toggle
        // it.
        if (shared->full && shared->queuedBytes <= shared->capacity / 2) {
            shared->full = false;
            roomAgain = true;
        }
        if (error != 0) {
            // EPIPE means the reader left, giving Closed; any other error gives Failed. The queue
            // is emptied, and later Puts fail on the state check.
            shared->state = error == EPIPE ? State::Closed : State::Failed;
            shared->error = error;
            shared->queue.clear();
            shared->queuedBytes = 0;
        }
        if (shared->queue.empty() || error != 0)
            shared->drained.notify_all();
        if (error != 0 || roomAgain) {
            // The callback runs without mutex, so it may call Status or TakeDropped. changedMutex
            // is held so that the destructor can wait it out.
            lock.unlock();
            {
                std::lock_guard told(shared->changedMutex);
                if (shared->changed)
                    shared->changed();
            }
            // After an error the thread ends. The destructor's zero-length Drain then returns true
            // because the state is no longer Open, and it joins.
            if (error != 0)
                return;
            lock.lock();
        }
    }
}

} // namespace varnix
