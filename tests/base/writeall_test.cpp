/*
 * Tests varnix::WriteAll, which returns 0 or the errno that stopped it and stores through its last
 * argument how many bytes went out. One case pushes a megabyte through a pipe that a second thread
 * drains, so the writes come back short. The other writes to /dev/full, where every write fails
 * with ENOSPC.
 */
#include "base/writeall.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(WriteAll, GoesOnAfterShortWritesUntilAllIsWritten)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // More than a pipe holds: the writes come back short while the reader reads.
    const std::string data(1 << 20, 'v');
    std::string read;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            read.append(buffer, std::size_t(n));
    });
    std::size_t done = 0;
    EXPECT_EQ(varnix::WriteAll(fds[1], data.data(), data.size(), &done), 0);
    ::close(fds[1]);
    // The write end is closed before the join, so the reader's read returns 0 and its loop ends.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(read, data);
}

TEST(WriteAll, SaysWhatStoppedIt)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "this machine has no /dev/full";
    // Starts at 7, so the zero checked below shows that WriteAll set the count on failure and did
    // not leave it as it was.
    std::size_t done = 7;
    EXPECT_EQ(varnix::WriteAll(full, "abc", 3, &done), ENOSPC);
    EXPECT_EQ(done, 0u);
    ::close(full);
}

} // namespace
