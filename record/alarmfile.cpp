#include "record/alarmfile.h"

#include "base/systemerror.h"
#include "base/writeall.h"
#include "record/alarmcsv.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

namespace {

// Where the file's last whole row ends: after its last line feed, or 0 when
// it has none (a torn header); -1 when it cannot be read.
off_t WholeRowsEnd(int fd, off_t size)
{
    constexpr off_t Chunk = 4096;
    char data[Chunk];
    for (off_t end = size; end > 0;) {
        const off_t from = end > Chunk ? end - Chunk : 0;
        const ssize_t n = ::pread(fd, data, static_cast<std::size_t>(end - from), from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != end - from)
            return -1;
        for (off_t i = n; i > 0; --i)
            if (data[i - 1] == '\n')
                return from + i;
        end = from;
    }
    return 0;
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
        return QStringLiteral("%1: %2").arg(path, QString::fromStdString(SystemErrorText(error)));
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
        // A torn last row (a crash mid-write) is cut off, as a recording's is.
        off_t size = st.st_size;
        const off_t whole = WholeRowsEnd(fd, size);
        if (whole < 0) {
            why = failed(errno);
        } else if (whole != size && ::ftruncate(fd, whole) != 0) {
            why = failed(errno);
        } else {
            size = whole;
            // A file begun in the other style goes on in its own.
            char bom[3] = {};
            if (size > 0)
                style = ::pread(fd, bom, 3, 0) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0 ? CsvStyle::Locale
                                                                                           : CsvStyle::Plain;
            std::string bytes = size == 0 ? AlarmCsvHeader(style) : std::string();
            bytes += AlarmCsvRow(event, style, decimalSeparator);
            const int error = WriteAll(fd, bytes.data(), bytes.size());
            if (error != 0 || ::fdatasync(fd) != 0)
                why = failed(error != 0 ? error : errno);
        }
    }
    ::close(fd);
    return why;
}

} // namespace varnix
