/*
 * Sets or clears the immutable inode flag and finds a temporary folder where that flag works. It
 * probes a folder under the system temp path first, then one under the working directory.
 * ImmutableCapableDir keeps the first folder whose probe passes, or else collects the reason each
 * one failed. It records every path it made immutable, so that its destructor clears the flag
 * before the QTemporaryDir member removes the folder.
 */
#include "tests/support/unwritable.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool SetImmutable(const QString &path, bool on, std::string *error)
{
    // O_RDONLY also opens folders, which MakeImmutable is given as well as files.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = "open: " + std::string(std::strerror(errno));
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Read-modify-write keeps the other inode flags as they were.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!ok && error)
        *error = "ioctl: " + std::string(std::strerror(errno));
    ::close(fd);
    return ok;
}

namespace {

// Empty when the attribute stops what is needed in the folder, else why not.
// The probe goes as a recording does: a file open for appending gets a line,
// is made immutable, then is written again, a few times over.
std::string ProbeImmutable(const QString &folder, ImmutableStops needed)
{
    const QByteArray probe = QFile::encodeName(folder + "/probe");
    std::string why;
    // Rounds repeat only while all have passed, so one failing round of three rejects the folder.
    for (int attempt = 0; attempt < 3 && why.empty(); ++attempt) {
        const int fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return "cannot create a file: " + std::string(std::strerror(errno));
        if (::write(fd, "line\n", 5) != 5) {
            why = "cannot write a file: " + std::string(std::strerror(errno));
        } else if (!SetImmutable(QFile::decodeName(probe), true, &why)) {
            why = "the attribute cannot be set: " + why;
        } else {
            const int again = ::open(probe.constData(), O_WRONLY | O_CLOEXEC);
            if (again >= 0) {
                ::close(again);
                why = "the attribute does not stop opening for writing";
            } else if (needed == ImmutableStops::WritesThroughOpenFiles && ::write(fd, "line\n", 5) == 5) {
                why = "the attribute does not stop writes through a file already open (as on some tmpfs)";
            }
            // Cleared before the unlink below, which an immutable file would refuse.
            SetImmutable(QFile::decodeName(probe), false);
        }
        ::close(fd);
        ::unlink(probe.constData());
    }
    return why;
}

} // namespace

ImmutableCapableDir::ImmutableCapableDir(ImmutableStops needed)
{
    for (const QString &base : {QDir::tempPath(), QDir::currentPath()}) {
        auto dir = std::make_unique<QTemporaryDir>(base + "/varnix-unwritable-XXXXXX");
        if (!dir->isValid())
            continue;
        const std::string why = ProbeImmutable(dir->path(), needed);
        if (why.empty()) {
            dir_ = std::move(dir);
            return;
        }
        // Each failing base adds " base: reason;", so Why() names both folders when neither
        // serves.
        why_ += " " + base.toStdString() + ": " + why + ";";
    }
    why_ = "no folder here where the immutable attribute serves the test:" + why_;
}

ImmutableCapableDir::~ImmutableCapableDir()
{
    for (const QString &path : immutable_)
        SetImmutable(path, false);
}

bool ImmutableCapableDir::MakeImmutable(const QString &path)
{
    if (!SetImmutable(path, true))
        return false;
    // Only paths whose flag was actually set are remembered for release.
    immutable_.push_back(path);
    return true;
}
