#pragma once

// Appends CSV rows to a file on a thread of its own, so that nothing that
// shows or sends readings waits on the disk. The thread owns the file from opening to closing;
// readings come to it through a queue and are written in the file's columns:
// a file recorded before the local time column came goes on without it.
//
// A row is written as soon as the thread takes it, so a killed program has
// lost nothing it queued more than a moment before; the file is synced to
// the disk at most once a second, which bounds what a power cut costs.
//
// Opening takes the file's lock (record/filelock.h), so that one recorder, of
// this program or another, writes a file at a time; then it checks the
// header (ours, in the style asked for), writes it when the file is new or
// empty, and cuts off a torn last row that a crash left.
//
// A fault stops the recording: a failed write is cut back to the last whole
// row and the fault is reported once. The file is then tried again every
// retryInterval (the disk may be freed, the lock let go, the permission
// given back, a removable disk plugged in again), and the readings of the
// meantime wait in a bounded backlog. Only a file that can never be
// recorded into (a folder, FIFO or device in its place, another program's
// file, a recording in the other style) ends the recording.
//
// Split by day, the readings go to a file per local calendar day, named
// after the date of each reading's own time stamp (record/dayfiles.h); a
// day's file that reaches rowLimit goes on in a continuation, and so does
// one whose name is taken by something that can never be recorded into. A
// day file this recorder made goes again if it holds no row when the
// recorder leaves its day. While it holds the lock of the day's file, the
// recorder lets old day files go (record/olddays.h) at start and at each
// midnight that the monotonic clock confirms, each pass said in one event.
//
// Alarm transitions go to an events file beside the recording (beside the
// day's file, split by day), each synced as it is written.

#include "board/alarmevent.h"
#include "record/csvrow.h"
#include "record/dayfiles.h"
#include "record/olddays.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varnix {

struct RecorderOptions {
    bool splitByDay = false;
    // Day files kept before today's; 0 keeps all.
    int keepDays = 0;
    // Data rows a day file holds at most: what a spreadsheet opens whole.
    std::uint64_t rowLimit = 1'000'000;
    std::chrono::milliseconds retryInterval{10'000};
    // Readings kept while the recording is stopped; past it the oldest go.
    std::size_t backlogLimit = 10'000;
    // The day recording starts on and old files are judged by; the system's
    // when empty.
    WallClock clock;
};

// What happens to the recording, as a person is told it.
struct RecorderEvent {
    enum class Kind {
        Writing, // a file is being written now: at start, a new day, a continuation, after a stop
        Stopped, // a fault stopped the recording
        Deleted, // an old day file was deleted, or could not be
        // An alarm transition could not be kept in the events file: said once
        // a cause, until a row is kept again.
        EventsFailed,
    };
    Kind kind = Kind::Writing;
    std::string path;
    // Stopped: a short reason in Portuguese ("disco cheio").
    std::string reason;
    // A full sentence naming the file; empty for a Writing a person need not
    // be told of beyond the status.
    std::string message;
    // Stopped: the file is tried again.
    bool retrying = false;
    // Deleted: the files let go in the pass, or those that could not be.
    std::vector<std::string> files;
};

class FileRecorder {
public:
    // Called on the recorder's thread.
    using EventHandler = std::function<void(const RecorderEvent &event)>;

    static constexpr int SyncIntervalMs = 1000;

    // decimalSeparator is used in Locale style only.
    FileRecorder(std::string path, CsvStyle style, std::string decimalSeparator, EventHandler onEvent,
                 RecorderOptions options = {});
    // Writes what is still queued, syncs and closes.
    ~FileRecorder();
    FileRecorder(const FileRecorder &) = delete;
    FileRecorder &operator=(const FileRecorder &) = delete;

    void Append(CsvRecord record);
    // An alarm transition, written after the readings queued before it.
    void AppendEvent(AlarmEvent event);
    // Days kept from the next day begun on; changing it deletes nothing now.
    void SetKeepDays(int days) { keepDays_ = days; }
    // Asks the thread to write what is queued and end, without waiting.
    void Finish();

    // The path chosen; split by day, the files written are named after it.
    const std::string &Path() const { return path_; }
    // The file being written, or last tried.
    std::string FilePath() const;
    // Rows and bytes in that file, as far as the thread has written.
    std::uint64_t Rows() const { return rows_.load(); }
    std::uint64_t Bytes() const { return bytes_.load(); }
    bool Opened() const { return opened_.load(); }
    // Stopped by a fault, for now or for good.
    bool Failed() const { return failed_.load(); }
    bool Ended() const { return ended_.load(); }

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    void Process(std::deque<CsvRecord> &records);
    void WriteEvent(const AlarmEvent &event);
    bool OpenTarget(const std::string &notice);
    bool OpenFile(const std::string &path, std::string *unusable);
    void CloseFile();
    bool WriteAll(const std::string &data);
    bool Sync();
    void Fail(const std::string &reason, const std::string &message, bool retry);
    void Retry();
    void Keep(CsvRecord record);
    bool StillOurFile();
    std::string TargetPath() const;
    void SetFilePath(const std::string &path);
    void BeginDay(LocalDate date, std::int64_t timeMs);
    void ContinueDay();
    void RemoveIfEmpty();
    int LastPart(LocalDate date) const;
    void DeleteOldDays(LocalDate today, int keepDays, std::optional<LocalDate> justClosed);
    void Emit(RecorderEvent event);

    const std::string path_;
    const CsvStyle style_;
    const std::string decimalSeparator_;
    EventHandler onEvent_;
    const RecorderOptions options_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    // Those of the file's header, set on opening.
    CsvColumns columns_ = CsvColumns::WithLocalTime;
    std::string openPath_;
    // The file was made by this recorder, not found.
    bool made_ = false;
    bool unsynced_ = false;
    Clock::time_point nextSync_;

    // Split by day: the day and part being written, the newest day whose
    // old files were let go, and whether the wall clock kept pace.
    LocalDate date_;
    int part_ = 1;
    std::optional<LocalDate> deletedBefore_;
    MidnightCheck midnight_{0, 0};
    std::set<std::string> undeletable_;
    // Why the last transition could not be kept in the events file.
    std::string eventsFault_;

    // After a fault: whether it was said, whether it is for good, when the
    // file is tried again, and the readings waiting meanwhile.
    bool stopped_ = false;
    bool never_ = false;
    Clock::time_point nextRetry_;
    std::deque<CsvRecord> backlog_;
    std::uint64_t lost_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // A deque, so that a queue grown long under a flood is never copied
    // whole while Append waits for the lock.
    std::deque<CsvRecord> queue_;
    std::deque<AlarmEvent> events_;
    bool finish_ = false;
    std::string filePath_;

    std::atomic<int> keepDays_;
    std::atomic<std::uint64_t> rows_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> opened_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

} // namespace varnix
