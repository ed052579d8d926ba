#pragma once

// Appends CSV rows to a file on a thread of its own, so that the window
// never waits on the disk. The thread owns the file from opening to closing;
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
// Any fault stops the recording: a failed write is cut back to the last whole
// row, the fault is reported once, and later rows are dropped.

#include "record/csvrow.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnix {

class FileRecorder {
public:
    // Called once, on the recorder's thread: a short reason in Portuguese
    // ("disco cheio") and a full message naming the file.
    using FaultHandler = std::function<void(const std::string &reason, const std::string &message)>;

    static constexpr int SyncIntervalMs = 1000;

    // decimalSeparator is used in Locale style only.
    FileRecorder(std::string path, CsvStyle style, std::string decimalSeparator, FaultHandler onFault);
    // Writes what is still queued, syncs and closes.
    ~FileRecorder();
    FileRecorder(const FileRecorder &) = delete;
    FileRecorder &operator=(const FileRecorder &) = delete;

    void Append(CsvRecord record);
    // Asks the thread to write what is queued and end, without waiting.
    void Finish();

    const std::string &Path() const { return path_; }
    // Rows and bytes in the file, as far as the thread has written.
    std::uint64_t Rows() const { return rows_.load(); }
    std::uint64_t Bytes() const { return bytes_.load(); }
    bool Opened() const { return opened_.load(); }
    bool Failed() const { return failed_.load(); }
    bool Ended() const { return ended_.load(); }

private:
    void Run();
    bool OpenFile();
    bool WriteAll(const std::string &data);
    void Fail(const std::string &reason, const std::string &detail);
    bool StillOurFile();

    const std::string path_;
    const CsvStyle style_;
    const std::string decimalSeparator_;
    FaultHandler onFault_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    // Those of the file's header, set on opening.
    CsvColumns columns_ = CsvColumns::WithLocalTime;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<CsvRecord> queue_;
    bool finish_ = false;

    std::atomic<std::uint64_t> rows_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> opened_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

} // namespace varnix
