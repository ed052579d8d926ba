#include "core/alarmrecording.h"

#include "core/alarmcsv.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

namespace {

bool WriteAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<QString> AppendAlarmRow(const QString &recordingPath, CsvStyle style, const std::string &decimalSeparator,
                                      const AlarmEvent &event)
{
    const QString path = AlarmFilePath(recordingPath);
    // Never blocks on a FIFO and never follows into a device: only a regular file is written.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                          0644);
    auto failed = [&](int error) {
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    };
    if (fd < 0)
        return failed(errno);
    struct stat st{};
    std::optional<QString> why;
    if (fstat(fd, &st) != 0) {
        why = failed(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = QStringLiteral("%1: não é um arquivo comum").arg(path);
    } else {
        // A file begun in the other style goes on in its own.
        char bom[3] = {};
        if (st.st_size > 0)
            style = ::pread(fd, bom, 3, 0) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0 ? CsvStyle::Locale
                                                                                       : CsvStyle::Plain;
        // A torn last row (a crash mid-write) is ended before the next one.
        std::string bytes = st.st_size == 0 ? AlarmCsvHeader(style) : std::string();
        if (st.st_size > 0) {
            char last = '\n';
            if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
                bytes += "\r\n";
        }
        bytes += AlarmCsvRow(event, style, decimalSeparator);
        if (!WriteAll(fd, bytes) || ::fdatasync(fd) != 0)
            why = failed(errno);
    }
    ::close(fd);
    return why;
}

} // namespace varnix
