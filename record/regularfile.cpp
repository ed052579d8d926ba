/*
 * Opens a path and keeps the descriptor only when it is a regular file, reporting otherwise either
 * an errno or a Portuguese phrase for the kind of file found.
 */
#include "record/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

std::string FileKind(mode_t mode)
{
    if (S_ISREG(mode))
        return "um arquivo comum";
    if (S_ISDIR(mode))
        return "uma pasta";
    if (S_ISFIFO(mode))
        return "um FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "um dispositivo";
    if (S_ISSOCK(mode))
        return "um socket";
    return "um arquivo especial";
}

RegularFile OpenRegularFile(const std::string &path, int flags, mode_t mode)
{
    RegularFile file;
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, so fstat can still report it;
    // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.error = errno;
        ::close(fd);
        return file;
    }
    // Anything not regular is closed, with error left as default and other naming what was found.
    if (!S_ISREG(st.st_mode)) {
        file.other = FileKind(st.st_mode);
        ::close(fd);
        return file;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    return file;
}

} // namespace varnix
