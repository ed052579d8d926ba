#pragma once

// A recording file is written by one program at a time: every recorder holds
// an exclusive flock lock on the file while it has it open. flock belongs to
// the open file description, so two recorders in one process exclude each
// other as well, and the lock goes when the file is closed or the program
// ends, however it ends.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace varnix {

struct FileLock {
    bool taken = false;
    // The process that holds it when not taken; 0 when that is not known.
    pid_t holder = 0;
};

// Takes the lock without waiting. A file system that has no locks at all
// counts as taken, so that the lock never stops a recording by itself.
FileLock LockForRecording(int fd);

// The text of /proc/locks; empty where there is none.
std::string ProcLocks();

// The process holding a flock lock on the file (its device and inode), as
// the text of /proc/locks lists it; 0 when none is listed.
pid_t FlockHolder(std::string_view procLocks, dev_t device, ino_t inode);

} // namespace varnix
