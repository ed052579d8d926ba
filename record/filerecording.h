#pragma once

// Recording to a file: takes every reading shown on a channel whose record
// flag is ticked, as one CSV row, and every alarm transition, and hands them
// to a FileRecorder. What happens to the recording (the file written, a stop,
// old files let go) is told on the thread this object lives in.

#include "board/shownreading.h"
#include "record/filerecorder.h"

#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace varnix {

CsvRecord CsvRecordOf(const ShownReading &reading);

class TFileRecording : public QObject {
    Q_OBJECT
public:
    explicit TFileRecording(NumberFormat locale, QObject *parent = nullptr);
    // Writes what is queued and closes the file.
    ~TFileRecording() override;

    // Starts recording into the file (split by day: into the files named
    // after it), after the one being recorded ends.
    void Start(const QString &path, CsvStyle style, const RecorderOptions &options = {});
    // Ends the recording; the file is closed by the recorder's thread.
    void Stop();
    // Split by day: the days kept from the next day begun on.
    void SetKeepDays(int days);
    bool Active() const { return recorder_ != nullptr; }
    // The file being written, or last tried.
    QString Path() const;
    std::uint64_t Rows() const { return recorder_ ? recorder_->Rows() : 0; }
    std::uint64_t Bytes() const { return recorder_ ? recorder_->Bytes() : 0; }
    bool Opened() const { return recorder_ && recorder_->Opened(); }

    void Take(const ShownReading &reading);
    // Kept in the events file beside the recording; nowhere when not recording.
    void TakeEvent(const AlarmEvent &event);

signals:
    // A file is being written now; notice, when not empty, tells a person why.
    void Writing(const QString &path, const QString &notice);
    // The recording stopped: a short reason in Portuguese and a full message.
    // Unless retrying, it ended and Active() is false.
    void Failed(const QString &reason, const QString &message, bool retrying);
    // Old day files were deleted in one pass, or could not be.
    void Deleted(const QString &message);
    // An alarm transition could not be kept: the events file and why; once a
    // cause, until a row is kept again.
    void EventsFailed(const QString &message);

private:
    void Retire();
    // On the recorder's thread: keeps the event for Deliver.
    void HandOver(std::uint64_t generation, const RecorderEvent &event);
    void Deliver();

    NumberFormat locale_;
    std::uint64_t generation_ = 0;
    // The recorders' events, handed to this object's thread under a lock of
    // our own: a queued call carrying them would be locked by Qt alone,
    // which the thread checker does not see. Before the recorders, which
    // may hand one over until they end.
    std::mutex eventsMutex_;
    std::deque<std::pair<std::uint64_t, RecorderEvent>> events_;
    bool deliveryAsked_ = false;
    std::unique_ptr<FileRecorder> recorder_;
    // Recorders asked to end, still writing what was queued.
    std::vector<std::unique_ptr<FileRecorder>> retired_;
};

} // namespace varnix
