#pragma once

// Reads a whole file that is known to be small (a key, a certificate, a
// script served as it is), without ever waiting: only a regular file of at
// most `limit` bytes is read, and a FIFO or a device named in its place is
// opened without blocking and refused.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace varnix {

struct SmallFile {
    enum class Problem { None, Unreadable, NotRegular, TooLarge };
    Problem problem = Problem::None;
    int error = 0;   // with Unreadable, the system's error
    mode_t mode = 0; // with NotRegular, what it is instead
    std::string contents; // empty unless read
};

SmallFile ReadSmallFile(const std::string &path, std::size_t limit);

} // namespace varnix
