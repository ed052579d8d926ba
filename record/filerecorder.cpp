#include "record/filerecorder.h"

#include "base/systemerror.h"
#include "base/workersignals.h"
#include "base/writeall.h"
#include "record/alarmfile.h"
#include "record/filelock.h"
#include "record/regularfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

namespace {

std::string ReasonOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "sem permissão de escrita";
    case ENOENT:
        return "pasta não encontrada";
    default:
        return SystemErrorText(error);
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

std::string FolderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "1.000.000"
std::string Grouped(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += '.';
        grouped += digits[i];
    }
    return grouped;
}

} // namespace

FileRecorder::FileRecorder(std::string path, CsvStyle style, std::string decimalSeparator, EventHandler onEvent,
                           RecorderOptions options)
    : path_(std::move(path))
    , style_(style)
    , decimalSeparator_(std::move(decimalSeparator))
    , onEvent_(std::move(onEvent))
    , options_(std::move(options))
    , filePath_(path_)
    , keepDays_(options_.keepDays)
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

void FileRecorder::AppendEvent(AlarmEvent event)
{
    {
        const std::lock_guard lock(mutex_);
        if (finish_)
            return;
        events_.push_back(std::move(event));
    }
    wake_.notify_one();
}

// Split by day, beside the file of the event's own day.
void FileRecorder::WriteEvent(const AlarmEvent &event)
{
    const std::string recording = options_.splitByDay
                                    ? DayFilePath(path_, LocalDateOf(event.timeMs, event.utcOffsetMinutes))
                                    : path_;
    const auto why = AppendAlarmRow(QFile::decodeName(QByteArray::fromStdString(recording)), style_, decimalSeparator_, event);
    if (!why) {
        eventsFault_.clear();
        return;
    }
    const std::string message = why->toStdString();
    if (message == eventsFault_)
        return;
    eventsFault_ = message;
    RecorderEvent fault;
    fault.kind = RecorderEvent::Kind::EventsFailed;
    fault.path = recording;
    fault.message = message;
    Emit(std::move(fault));
}

void FileRecorder::Finish()
{
    {
        const std::lock_guard lock(mutex_);
        finish_ = true;
    }
    wake_.notify_one();
}

std::string FileRecorder::FilePath() const
{
    const std::lock_guard lock(mutex_);
    return filePath_;
}

void FileRecorder::SetFilePath(const std::string &path)
{
    const std::lock_guard lock(mutex_);
    filePath_ = path;
}

void FileRecorder::Emit(RecorderEvent event)
{
    if (onEvent_)
        onEvent_(event);
}

// A stop is said once, however often the file is tried again; one that
// ends the recording is always said.
void FileRecorder::Fail(const std::string &reason, const std::string &message, bool retry)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    opened_ = false;
    failed_ = true;
    const bool say = !stopped_ || !retry;
    stopped_ = true;
    never_ = !retry;
    unsynced_ = false;
    nextRetry_ = Clock::now() + options_.retryInterval;
    if (!say)
        return;
    const auto ms = options_.retryInterval.count();
    const std::string again = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    Emit({RecorderEvent::Kind::Stopped, openPath_, reason, retry ? message + "; nova tentativa a cada " + again : message,
          retry, {}});
}

// A file that can never be recorded into ends the recording; given
// unusable, as a day file is, it is left alone and said there instead.
bool FileRecorder::OpenFile(const std::string &path, std::string *unusable)
{
    openPath_ = path;
    SetFilePath(path);
    columns_ = CsvColumns::WithLocalTime;
    made_ = false;
    RegularFile opened;
    // Made here or found: only a file made here may go again for holding no row.
    for (int attempt = 0; attempt < 3; ++attempt) {
        opened = OpenRegularFile(path, O_RDWR | O_APPEND);
        if (opened.fd >= 0 || opened.error != ENOENT)
            break;
        opened = OpenRegularFile(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0644);
        made_ = opened.fd >= 0;
        if (opened.fd >= 0 || opened.error != EEXIST)
            break;
    }
    // A link to a file not there yet is neither found nor made by O_EXCL.
    if (opened.fd < 0 && opened.error == EEXIST)
        opened = OpenRegularFile(path, O_RDWR | O_APPEND | O_CREAT, 0644);
    auto refuse = [&](const std::string &reason, const std::string &said, const std::string &ending) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (unusable != nullptr)
            *unusable = said;
        else
            Fail(reason, said + ending, false);
        return false;
    };
    // A folder refuses opening for writing at all; it is no more a file to
    // record into than a FIFO is, and never becomes one.
    if (opened.fd < 0 && opened.error == EISDIR)
        opened.other = FileKind(S_IFDIR);
    if (!opened.other.empty())
        return refuse("não é um arquivo comum",
                      "O arquivo de gravação " + path + " não é um arquivo comum (é " + opened.other + ")",
                      "; a gravação não foi iniciada");
    fd_ = opened.fd;
    if (fd_ < 0) {
        Fail(ReasonOf(opened.error), "Não foi possível abrir o arquivo de gravação " + path + ": " + ReasonOf(opened.error),
             true);
        return false;
    }
    // Before anything is read or cut: the file may be another recorder's.
    if (const FileLock lock = LockForRecording(fd_); !lock.taken) {
        const std::string who = lock.holder == 0 ? "outro programa"
                                : lock.holder == ::getpid()
                                    ? "este programa (processo " + std::to_string(lock.holder) + ")"
                                    : "outro programa (processo " + std::to_string(lock.holder) + ")";
        Fail("arquivo em uso", "O arquivo " + path + " já está sendo gravado por " + who + "; a gravação não foi iniciada",
             true);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        Fail(ReasonOf(error), "Não foi possível abrir o arquivo de gravação " + path + ": " + ReasonOf(error), true);
        return false;
    }
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::string head = ReadAt(fd_, 0, std::min<std::uint64_t>(size, 4096));
    const bool torn = head.size() == size && head.find('\n') == std::string::npos;
    bool tornHeader = false;
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale})
        for (const CsvColumns columns : {CsvColumns::WithLocalTime, CsvColumns::IsoTimeOnly})
            tornHeader = tornHeader || (torn && CsvHeader(style, columns).compare(0, head.size(), head) == 0);
    if (size > 0 && !tornHeader) {
        const auto format = CsvFormatOf(head);
        if (!format || head.find('\n') == std::string::npos)
            return refuse("não é um registro do monitor", "O arquivo " + path + " não é um registro do monitor",
                          "; a gravação não foi iniciada para não estragá-lo");
        if (format->style != style_)
            return refuse("arquivo no outro formato",
                          "O arquivo " + path + " foi gravado no formato "
                              + (format->style == CsvStyle::Plain ? std::string("com vírgula e ponto decimal")
                                                                  : std::string("para planilha, com ponto e vírgula")),
                          "; escolha esse formato ou outro arquivo");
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
        Fail(ReasonOf(error), "Não foi possível gravar no arquivo " + path + ": " + ReasonOf(error), true);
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

void FileRecorder::CloseFile()
{
    if (fd_ < 0)
        return;
    if (unsynced_ && !Sync())
        return;
    ::close(fd_);
    fd_ = -1;
    opened_ = false;
}

std::string FileRecorder::TargetPath() const
{
    return options_.splitByDay ? DayFilePath(path_, date_, part_) : path_;
}

// Opens the file the readings go to now; split by day, a full one, or a name
// taken by what can never be recorded into, gives way to the next part. Tells
// who listens which file is written, with notice, or why a name was passed
// over, or, after a stop, that the recording goes on.
bool FileRecorder::OpenTarget(const std::string &notice)
{
    std::string passedOver;
    while (true) {
        std::string unusable;
        if (!OpenFile(TargetPath(), options_.splitByDay ? &unusable : nullptr)) {
            if (unusable.empty())
                return false;
            if (passedOver.empty())
                passedOver = unusable;
            ++part_;
            continue;
        }
        if (!options_.splitByDay || rows_ < options_.rowLimit)
            break;
        CloseFile();
        ++part_;
    }
    std::string message = passedOver.empty() ? notice : passedOver + "; a gravação continua em " + openPath_;
    if (stopped_) {
        message = "A gravação no arquivo " + openPath_ + " voltou";
        if (lost_ > 0)
            message += "; " + Grouped(lost_) + (lost_ == 1 ? " leitura feita" : " leituras feitas")
                       + " enquanto parada não " + (lost_ == 1 ? "foi gravada" : "foram gravadas");
    }
    stopped_ = false;
    failed_ = false;
    lost_ = 0;
    Emit({RecorderEvent::Kind::Writing, openPath_, {}, message, false, {}});
    return true;
}

// Either the whole of data reaches the file or the file is cut back to where
// it was, so that it never ends in part of a row.
bool FileRecorder::WriteAll(const std::string &data)
{
    std::size_t done = 0;
    if (const int error = varnix::WriteAll(fd_, data.data(), data.size(), &done)) {
        if (done > 0)
            (void)::ftruncate(fd_, static_cast<off_t>(size_));
        Fail(ReasonOf(error), "A gravação no arquivo " + openPath_ + " parou: " + ReasonOf(error), true);
        return false;
    }
    size_ += data.size();
    return true;
}

bool FileRecorder::Sync()
{
    if (!StillOurFile()) {
        Fail("arquivo removido", "O arquivo de gravação " + openPath_ + " foi removido ou trocado; a gravação parou",
             true);
        return false;
    }
    if (::fdatasync(fd_) != 0) {
        const int error = errno;
        Fail(ReasonOf(error), "A gravação no arquivo " + openPath_ + " parou: " + ReasonOf(error), true);
        return false;
    }
    unsynced_ = false;
    nextSync_ = Clock::now() + std::chrono::milliseconds(SyncIntervalMs);
    return true;
}

// The path still names the file being written: it was not removed, renamed
// or replaced, and neither was its folder.
bool FileRecorder::StillOurFile()
{
    struct stat open {}, named {};
    if (::fstat(fd_, &open) != 0)
        return false;
    return ::stat(openPath_.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void FileRecorder::Keep(CsvRecord record)
{
    if (options_.backlogLimit == 0) {
        ++lost_;
        return;
    }
    if (backlog_.size() >= options_.backlogLimit) {
        backlog_.pop_front();
        ++lost_;
    }
    backlog_.push_back(std::move(record));
}

// The last part of the day already begun, so that a restart goes on in it.
int FileRecorder::LastPart(LocalDate date) const
{
    int last = 1;
    const std::string folderPath = FolderOf(path_);
    DIR *folder = ::opendir(folderPath.c_str());
    if (folder == nullptr)
        return last;
    while (const dirent *entry = ::readdir(folder)) {
        const auto name = ParseDayFileName(path_, entry->d_name);
        struct stat st {};
        if (name && !name->alarms && name->date == date && name->part > last
            && ::lstat((folderPath + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            last = name->part;
    }
    ::closedir(folder);
    return last;
}

// A day begun by the wall clock lets old days go only when the monotonic
// clock agrees that a day went by, and only while this recorder holds the
// new day's file: a clock that jumped, or a recorder refused the file, waits.
void FileRecorder::BeginDay(LocalDate date, std::int64_t timeMs)
{
    const bool confirmed = midnight_.Confirms(timeMs, MonotonicMs());
    const LocalDate closed = date_;
    RemoveIfEmpty();
    CloseFile();
    date_ = date;
    part_ = LastPart(date);
    if (!stopped_)
        OpenTarget({});
    if (confirmed && fd_ >= 0 && (!deletedBefore_ || *deletedBefore_ < date)) {
        deletedBefore_ = date;
        DeleteOldDays(date, keepDays_, closed);
    }
}

// A day with no reading leaves no file: the one made for it goes again,
// while its lock still keeps every other recorder out.
void FileRecorder::RemoveIfEmpty()
{
    if (fd_ >= 0 && options_.splitByDay && made_ && rows_ == 0 && StillOurFile())
        ::unlink(openPath_.c_str());
}

// Only names this recording makes are judged (its name, a date, a part or
// "-alarmes"); which of them go is OldDayFiles's rule. Each file is taken
// with its lock as it goes, so that none goes from under a recorder that
// took it since it was judged.
void FileRecorder::DeleteOldDays(LocalDate today, int keepDays, std::optional<LocalDate> justClosed)
{
    if (keepDays <= 0)
        return;
    const std::string folderPath = FolderOf(path_);
    DIR *folder = ::opendir(folderPath.c_str());
    if (folder == nullptr)
        return;
    const std::string locks = ProcLocks();
    std::vector<DayFileEntry> entries;
    while (const dirent *entry = ::readdir(folder)) {
        const auto name = ParseDayFileName(path_, entry->d_name);
        struct stat st {};
        if (!name || ::lstat((folderPath + "/" + entry->d_name).c_str(), &st) != 0)
            continue;
        const std::int64_t modifiedMs = std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        entries.push_back({entry->d_name, *name, modifiedMs, S_ISREG(st.st_mode),
                           S_ISREG(st.st_mode) && FlockHolder(locks, st.st_dev, st.st_ino) != 0});
    }
    ::closedir(folder);
    const LocalMoment now = options_.clock ? options_.clock() : SystemNow();
    std::vector<std::string> deleted;
    std::map<std::string, std::vector<std::string>> failed;
    for (const std::string &name : OldDayFiles(entries, {today, keepDays, now.utcOffsetMinutes, justClosed})) {
        const std::string path = folderPath + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
            ::close(fd);
            continue;
        }
        if (fd < 0 && errno != EACCES)
            continue;
        const int error = ::unlink(path.c_str()) == 0 ? 0 : errno;
        if (error == 0)
            deleted.push_back(name);
        else if (undeletable_.insert(name).second)
            failed[SystemErrorText(error)].push_back(name);
        if (fd >= 0)
            ::close(fd);
    }
    auto paths = [&folderPath](const std::vector<std::string> &names) {
        std::vector<std::string> full;
        for (const std::string &name : names)
            full.push_back(folderPath + "/" + name);
        return full;
    };
    if (!deleted.empty())
        Emit({RecorderEvent::Kind::Deleted, folderPath, {}, DeletedMessage(path_, deleted, keepDays), false,
              paths(deleted)});
    for (const auto &[reason, names] : failed)
        Emit({RecorderEvent::Kind::Deleted, folderPath, reason, UndeletableMessage(path_, names, reason), false,
              paths(names)});
}

// Each reading goes to the file of its own day, after the day's file that
// reached the row limit; while stopped, it waits in the backlog.
void FileRecorder::Process(std::deque<CsvRecord> &records)
{
    std::string data;
    std::size_t pendingFrom = 0;
    std::size_t i = 0;
    // The rows gathered go to the file; those a failed write keeps back
    // wait in the backlog, in order.
    auto flush = [&] {
        if (!data.empty()) {
            if (WriteAll(data)) {
                rows_ += i - pendingFrom;
                bytes_ = size_;
                unsynced_ = true;
            } else {
                for (std::size_t k = pendingFrom; k < i; ++k)
                    Keep(std::move(records[k]));
            }
        }
        data.clear();
        pendingFrom = i;
    };
    for (; i < records.size() && !never_; ++i) {
        CsvRecord &record = records[i];
        if (!stopped_ && options_.splitByDay) {
            const LocalDate date = LocalDateOf(record.timeMs, record.utcOffsetMinutes);
            if (date != date_) {
                flush();
                BeginDay(date, record.timeMs);
            } else if (rows_ + (i - pendingFrom) >= options_.rowLimit) {
                flush();
                if (!stopped_)
                    ContinueDay();
            }
        }
        if (stopped_) {
            flush();
            Keep(std::move(record));
            pendingFrom = i + 1;
            continue;
        }
        data += CsvRow(record, style_, decimalSeparator_, columns_);
    }
    flush();
}

// The day's file is full: the next part takes the rows.
void FileRecorder::ContinueDay()
{
    const std::string full = openPath_;
    CloseFile();
    ++part_;
    if (!stopped_)
        OpenTarget("O arquivo " + full + " chegou a " + Grouped(options_.rowLimit) + " linhas; a gravação continua em "
                   + TargetPath());
}

// The file is tried again; the readings that waited go first.
void FileRecorder::Retry()
{
    if (options_.splitByDay && !backlog_.empty()) {
        const LocalDate date = LocalDateOf(backlog_.front().timeMs, backlog_.front().utcOffsetMinutes);
        if (date != date_) {
            date_ = date;
            part_ = LastPart(date);
        }
    }
    if (!OpenTarget({}))
        return;
    std::deque<CsvRecord> waiting;
    waiting.swap(backlog_);
    Process(waiting);
}

void FileRecorder::Run()
{
    if (options_.splitByDay) {
        const LocalMoment now = options_.clock ? options_.clock() : SystemNow();
        const LocalDate today = LocalDateOf(now.timeMs, now.utcOffsetMinutes);
        midnight_ = MidnightCheck(now.timeMs, MonotonicMs());
        date_ = today;
        part_ = LastPart(today);
        OpenTarget({});
        deletedBefore_ = today;
        // The days kept as the recording started, however soon they change;
        // a recorder refused the file lets nothing go.
        if (fd_ >= 0)
            DeleteOldDays(today, options_.keepDays, std::nullopt);
    } else {
        OpenTarget({});
    }
    std::deque<CsvRecord> batch;
    std::deque<AlarmEvent> events;
    while (!never_) {
        bool finishing = false;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return !queue_.empty() || !events_.empty() || finish_; };
            if (stopped_)
                wake_.wait_until(lock, nextRetry_, ready);
            else if (unsynced_)
                wake_.wait_until(lock, nextSync_, ready);
            else
                wake_.wait(lock, ready);
            batch.swap(queue_);
            events.swap(events_);
            finishing = finish_;
        }
        if (stopped_ && !finishing && Clock::now() >= nextRetry_)
            Retry();
        if (!batch.empty()) {
            Process(batch);
            batch.clear();
        }
        for (const AlarmEvent &event : events)
            WriteEvent(event);
        events.clear();
        if (fd_ >= 0 && unsynced_ && (finishing || Clock::now() >= nextSync_))
            Sync();
        if (finishing)
            break;
    }
    RemoveIfEmpty();
    if (fd_ >= 0)
        ::close(fd_);
    {
        const std::lock_guard lock(mutex_);
        finish_ = true;
        queue_.clear();
        events_.clear();
    }
    ended_ = true;
}

} // namespace varnix
