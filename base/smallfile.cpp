/*
 * Reads a small regular file in one call and reports why it was refused rather than failing
 * silently. The open does not block, so a FIFO or a device path cannot stall it. fstat then runs
 * on the same descriptor, so the type and size that are checked belong to the file that is read.
 * The contents are returned only when there was no problem.
 */
#include "base/smallfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

SmallFile ReadSmallFile(const std::string &path, std::size_t limit)
{
    SmallFile file;
    // O_NOCTTY keeps a terminal named here from becoming the controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of child programs.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        file.problem = SmallFile::Problem::Unreadable;
        file.error = errno;
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.problem = SmallFile::Problem::Unreadable;
        file.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        file.problem = SmallFile::Problem::NotRegular;
        file.mode = info.st_mode;
    } else if (static_cast<std::size_t>(info.st_size) > limit) {
        file.problem = SmallFile::Problem::TooLarge;
    } else {
        // Read to one byte past the limit, should the file have grown since.
        file.contents.resize(limit + 1);
        std::size_t done = 0;
        while (done < file.contents.size()) {
            const ssize_t got = ::read(fd, file.contents.data() + done, file.contents.size() - done);
            if (got > 0) {
                done += static_cast<std::size_t>(got);
            } else if (got == 0) {
                // End of file.
                break;
            } else if (errno != EINTR) {
                file.problem = SmallFile::Problem::Unreadable;
                file.error = errno;
                break;
            }
        }
        file.contents.resize(done);
        if (file.problem == SmallFile::Problem::None && done > limit)
            file.problem = SmallFile::Problem::TooLarge;
    }
    ::close(fd);
    // Any failure returns no partial contents.
    if (file.problem != SmallFile::Problem::None)
        file.contents.clear();
    return file;
}

} // namespace varnix
