#include "record/filerecorder.h"

#include "base/workersignals.h"
#include "record/filelock.h"
#include "record/regularfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

namespace {

using Clock = std::chrono::steady_clock;

std::string ReasonOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "disco cheio";
    case EACCES:
    case EPERM:
    case EROFS:
        return "sem permissão de escrita";
    case ENOENT:
        return "pasta não encontrada";
    case EISDIR:
        return "o nome é de uma pasta";
    default:
        return std::strerror(error);
    }
}

// Reads count bytes at offset; fewer when the file is shorter.
std::string ReadAt(int fd, std::uint64_t offset, std::size_t count)
{
    std::string data(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, data.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return data;
}

} // namespace

FileRecorder::FileRecorder(std::string path, CsvStyle style, std::string decimalSeparator, FaultHandler onFault)
    : path_(std::move(path))
    , style_(style)
    , decimalSeparator_(std::move(decimalSeparator))
    , onFault_(std::move(onFault))
    , thread_([this] {
        LeaveSignalsToMainThread();
        Run();
    })
{
}

FileRecorder::~FileRecorder()
{
    Finish();
    thread_.join();
}

void FileRecorder::Append(CsvRecord record)
{
    {
        const std::lock_guard lock(mutex_);
        if (finish_)
            return;
        queue_.push_back(std::move(record));
    }
    wake_.notify_one();
}

void FileRecorder::Finish()
{
    {
        const std::lock_guard lock(mutex_);
        finish_ = true;
    }
    wake_.notify_one();
}

void FileRecorder::Fail(const std::string &reason, const std::string &detail)
{
    failed_ = true;
    if (onFault_)
        onFault_(reason, detail);
}

bool FileRecorder::OpenFile()
{
    const RegularFile opened = OpenRegularFile(path_, O_RDWR | O_CREAT | O_APPEND, 0644);
    if (!opened.other.empty()) {
        Fail("não é um arquivo comum", "O arquivo de gravação " + path_ + " não é um arquivo comum (é " + opened.other
                                           + "); a gravação não foi iniciada");
        return false;
    }
    fd_ = opened.fd;
    if (fd_ < 0) {
        Fail(ReasonOf(opened.error),
             "Não foi possível abrir o arquivo de gravação " + path_ + ": " + ReasonOf(opened.error));
        return false;
    }
    // Before anything is read or cut: the file may be another recorder's.
    if (const FileLock lock = LockForRecording(fd_); !lock.taken) {
        const std::string who = lock.holder == 0 ? "outro programa"
                                : lock.holder == ::getpid()
                                    ? "este programa (processo " + std::to_string(lock.holder) + ")"
                                    : "outro programa (processo " + std::to_string(lock.holder) + ")";
        Fail("arquivo em uso",
             "O arquivo " + path_ + " já está sendo gravado por " + who + "; a gravação não foi iniciada");
        return false;
    }
    struct stat st {};
    ::fstat(fd_, &st);
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::string head = ReadAt(fd_, 0, std::min<std::uint64_t>(size, 4096));
    const bool torn = head.size() == size && head.find('\n') == std::string::npos;
    bool tornHeader = false;
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale})
        for (const CsvColumns columns : {CsvColumns::WithLocalTime, CsvColumns::IsoTimeOnly})
            tornHeader = tornHeader || (torn && CsvHeader(style, columns).compare(0, head.size(), head) == 0);
    if (size > 0 && !tornHeader) {
        const auto format = CsvFormatOf(head);
        if (!format || head.find('\n') == std::string::npos) {
            Fail("não é um registro do monitor",
                 "O arquivo " + path_ + " não é um registro do monitor; a gravação não foi iniciada para não estragá-lo");
            return false;
        }
        if (format->style != style_) {
            Fail("arquivo no outro formato",
                 "O arquivo " + path_ + " foi gravado no formato "
                     + (format->style == CsvStyle::Plain ? std::string("com vírgula e ponto decimal")
                                                  : std::string("para planilha, com ponto e vírgula"))
                     + "; escolha esse formato ou outro arquivo");
            return false;
        }
        columns_ = format->columns;
    }
    if (tornHeader)
        size = 0;
    // A torn last row: everything after the last line end goes.
    std::uint64_t keep = size;
    std::uint64_t rows = 0;
    if (size > 0) {
        constexpr std::size_t Chunk = 1 << 20;
        std::uint64_t lastLineEnd = 0;
        for (std::uint64_t at = 0; at < size; at += Chunk) {
            const std::string data = ReadAt(fd_, at, static_cast<std::size_t>(std::min<std::uint64_t>(Chunk, size - at)));
            for (std::size_t i = 0; i < data.size(); ++i)
                if (data[i] == '\n') {
                    ++rows;
                    lastLineEnd = at + i + 1;
                }
        }
        keep = lastLineEnd;
        rows = rows > 0 ? rows - 1 : 0;
    }
    if (keep != static_cast<std::uint64_t>(st.st_size) && ::ftruncate(fd_, static_cast<off_t>(keep)) != 0) {
        const int error = errno;
        Fail(ReasonOf(error), "Não foi possível gravar no arquivo " + path_ + ": " + ReasonOf(error));
        return false;
    }
    size_ = keep;
    if (size_ == 0 && !WriteAll(CsvHeader(style_, columns_)))
        return false;
    rows_ = rows;
    bytes_ = size_;
    opened_ = true;
    return true;
}

// Either the whole of data reaches the file or the file is cut back to where
// it was, so that it never ends in part of a row.
bool FileRecorder::WriteAll(const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            if (done > 0)
                (void)::ftruncate(fd_, static_cast<off_t>(size_));
            Fail(ReasonOf(error), "A gravação no arquivo " + path_ + " parou: " + ReasonOf(error));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += data.size();
    return true;
}

// The path still names the file being written: it was not removed, renamed
// or replaced, and neither was its folder.
bool FileRecorder::StillOurFile()
{
    struct stat open {}, named {};
    if (::fstat(fd_, &open) != 0)
        return false;
    return ::stat(path_.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void FileRecorder::Run()
{
    if (OpenFile()) {
        auto nextSync = Clock::now();
        bool unsynced = false;
        std::vector<CsvRecord> batch;
        std::string data;
        while (true) {
            bool finishing = false;
            {
                std::unique_lock lock(mutex_);
                const auto ready = [this] { return !queue_.empty() || finish_; };
                if (unsynced)
                    wake_.wait_until(lock, nextSync, ready);
                else
                    wake_.wait(lock, ready);
                batch.swap(queue_);
                finishing = finish_;
            }
            if (!batch.empty()) {
                data.clear();
                for (const CsvRecord &record : batch)
                    data += CsvRow(record, style_, decimalSeparator_, columns_);
                if (!WriteAll(data))
                    break;
                rows_ += batch.size();
                bytes_ = size_;
                batch.clear();
                unsynced = true;
            }
            if (unsynced && (finishing || Clock::now() >= nextSync)) {
                if (!StillOurFile()) {
                    Fail("arquivo removido", "O arquivo de gravação " + path_ + " foi removido ou trocado; a gravação parou");
                    break;
                }
                if (::fdatasync(fd_) != 0) {
                    const int error = errno;
                    Fail(ReasonOf(error), "A gravação no arquivo " + path_ + " parou: " + ReasonOf(error));
                    break;
                }
                unsynced = false;
                nextSync = Clock::now() + std::chrono::milliseconds(SyncIntervalMs);
            }
            if (finishing)
                break;
        }
    }
    if (fd_ >= 0)
        ::close(fd_);
    {
        const std::lock_guard lock(mutex_);
        finish_ = true;
        queue_.clear();
    }
    ended_ = true;
}

} // namespace varnix
