/*
 * Calls write until every byte is out or an error other than EINTR stops it. A write of zero bytes
 * is reported as ENOSPC, so the loop cannot spin without progress.
 */
#include "base/writeall.h"

#include <cerrno>
#include <unistd.h>

namespace varnix {

int WriteAll(int fd, const char *data, std::size_t size, std::size_t *done)
{
    std::size_t written = 0;
    int error = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        // Interrupted before anything was written: the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += std::size_t(n);
    }
    // done holds the progress even after an error, for example 4096 of 10000 bytes before ENOSPC.
    if (done)
        *done = written;
    return error;
}

} // namespace varnix
