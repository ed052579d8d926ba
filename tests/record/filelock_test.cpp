/*
 * Checks FlockHolder, which scans text laid out like /proc/locks for the process holding a FLOCK
 * lock on one file, and returns 0 when none is found. In that text the device numbers are
 * hexadecimal and the inode is decimal.
 */
#include "record/filelock.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using namespace varnix;

namespace {

TEST(FlockHolder, TheProcessOfTheFilesFlockLine)
{
    const std::string locks = "1: POSIX  ADVISORY  WRITE 111 fe:01:42 0 EOF\n"
                              "2: OFDLCK ADVISORY  WRITE -1 fe:01:42 0 EOF\n"
                              "3: FLOCK  ADVISORY  WRITE 222 08:11:42 0 EOF\n"
                              "3: -> FLOCK  ADVISORY  WRITE 333 fe:01:42 0 EOF\n"
                              "4: FLOCK  ADVISORY  WRITE 444 fe:01:4200 0 EOF\n"
                              "5: FLOCK  ADVISORY  WRITE 555 fe:01:42 0 EOF\n"
                              "6: FLOCK  ADVISORY  WRITE 666 103:1a:7 0 EOF";
    const struct {
        dev_t device;
        ino_t inode;
        pid_t holder;
    } cases[] = {
        {makedev(0xfe, 1), 42, 555}, {makedev(8, 0x11), 42, 222}, {makedev(0xfe, 1), 4200, 444},
        {makedev(0x103, 0x1a), 7, 666}, {makedev(0xfe, 1), 43, 0}, {makedev(0xfe, 2), 42, 0},
    };
    // POSIX and OFD lines, and the waiting "->" line of 333, are passed over. Inode 4200 is not
    // taken for 42, and major 0x103 takes three digits.
    for (const auto &c : cases)
        EXPECT_EQ(FlockHolder(locks, c.device, c.inode), c.holder) << c.inode;
    EXPECT_EQ(FlockHolder("", makedev(0xfe, 1), 42), 0);
    // An unreadable process id or a cut-off line yields 0.
    EXPECT_EQ(FlockHolder("1: FLOCK ADVISORY WRITE x fe:01:42 0 EOF\n2: FLOCK\n", makedev(0xfe, 1), 42), 0);
}

} // namespace
