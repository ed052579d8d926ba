#pragma once

// Should the code under test wait in open() on a FIFO, this opens the FIFO's
// other end after a deadline, so that the test fails instead of hanging.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class FifoUnblocker {
public:
    explicit FifoUnblocker(const QString &path)
        : path_(QFile::encodeName(path))
        , thread_([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done_ && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (done_)
                return;
            neededUnblocking = true;
            for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
                const int fd = ::open(path_.constData(), flags);
                if (fd >= 0)
                    ::close(fd);
            }
        })
    {
    }

    ~FifoUnblocker()
    {
        done_ = true;
        thread_.join();
    }

    std::atomic<bool> neededUnblocking{false};

private:
    QByteArray path_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
