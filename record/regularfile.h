#pragma once

// Records and recordings are regular files. Opening a FIFO waits for its
// other end, possibly for good, and a device is no file to keep readings in;
// so a file is opened without waiting and kept only if it is a regular one.

#include <string>
#include <sys/types.h>

namespace varnix {

// What a file of this type is, as a message names it: "uma pasta", "um
// FIFO", "um dispositivo", "um socket", "um arquivo comum".
std::string FileKind(mode_t mode);

struct RegularFile {
    int fd = -1;       // blocking, close-on-exec; -1 when not opened
    int error = 0;     // errno of a failed open
    std::string other; // FileKind of a file that opened but is not regular
};

// open(2) with O_NONBLOCK added, then cleared again on a regular file.
RegularFile OpenRegularFile(const std::string &path, int flags, mode_t mode = 0);

} // namespace varnix
