/*
 * Takes an exclusive flock on a recording file without waiting and, when another holds it, finds
 * the holder's process in the text of /proc/locks. LockForRecording stats the refused descriptor
 * and hands its device and inode, with ProcLocks text, to FlockHolder, which splits each line into
 * words and parses the numbers.
 */
#include "record/filelock.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace varnix {

namespace {

template <typename T>
bool Number(std::string_view text, T &value, int base = 10)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Only a whole-text number counts: "12x" stops early and fails, and empty text fails too.
    return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (true) {
        i = line.find_first_not_of(" \t", i);
        if (i == std::string_view::npos)
            return words;
        // The last word has no blank after it, so npos is capped at the line's size.
        const std::size_t end = std::min(line.find_first_of(" \t", i), line.size());
        words.push_back(line.substr(i, end - i));
        i = end;
    }
}

} // namespace

pid_t FlockHolder(std::string_view procLocks, dev_t device, ino_t inode)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:01:131075 0 EOF"; a waiter's line
    // has "->" after the number.
    while (!procLocks.empty()) {
        const std::size_t end = std::min(procLocks.find('\n'), procLocks.size());
        const std::vector<std::string_view> w = Words(procLocks.substr(0, end));
        // A last line without '\n' has end == size, so the prefix removed is capped to avoid
        // running past the text.
        procLocks.remove_prefix(std::min(end + 1, procLocks.size()));
        // A waiter's line has "->" as its second word, so only holders' lines pass.
        if (w.size() < 6 || w[1] != "FLOCK")
            continue;
        const std::string_view id = w[5];
        // In "fe:01:131075" the major and minor are hex (fe is 254) and the inode is decimal.
        const std::size_t first = id.find(':'), second = id.find(':', first + 1);
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long number = 0;
        pid_t pid = 0;
        if (second == std::string_view::npos || !Number(w[4], pid) || !Number(id.substr(0, first), devMajor, 16)
            || !Number(id.substr(first + 1, second - first - 1), devMinor, 16) || !Number(id.substr(second + 1), number))
            continue;
        if (devMajor == major(device) && devMinor == minor(device) && number == inode && pid > 0)
            return pid;
    }
    return 0;
}

std::string ProcLocks()
{
    std::ifstream locks("/proc/locks");
    return std::string((std::istreambuf_iterator<char>(locks)), std::istreambuf_iterator<char>());
}

FileLock LockForRecording(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Any error other than EWOULDBLOCK, such as a file system without locks, is reported as
        // taken.
        if (errno != EWOULDBLOCK)
            return {true, 0};
        struct stat st {};
        ::fstat(fd, &st);
        return {false, FlockHolder(ProcLocks(), st.st_dev, st.st_ino)};
    }
    return {true, 0};
}

} // namespace varnix
