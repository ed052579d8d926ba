#pragma once

// The recording to a file as the user controls it, the session's consumer
// of [GRAVAÇÃO]: which file and style, whether split by day and how many
// days are kept, whether it runs, and the line that tells how it goes. The
// rows themselves are written by TFileRecording's thread.

#include "board/alarmevent.h"
#include "board/shownreading.h"
#include "config/recordingsettings.h"
#include "core/recordingstatus.h"
#include "core/sessionconsumer.h"
#include "record/csvrow.h"
#include "record/filerecorder.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace varnix {

class TFileRecording;

class TRecordingControl : public QObject, public SessionConsumer {
    Q_OBJECT
public:
    TRecordingControl(NumberFormat format, QObject *parent = nullptr);

    const RecordingSettings &Settings() const { return settings_; }

    // The section says what the recording does, which every control changes
    // at once: it is read at the start only, and a reload keeps what runs.
    // A value of Dividir or ManterDias that cannot be used is told at each.
    QStringList Load(const QString &path) override;
    void Write(TIniFile &ini, const QString &path) const override;
    // When the section read says the recording was on, goes on recording
    // into the same file. Then throws the value that could not be used, if
    // the file read last holds one.
    void Apply() override;
    // Another file; a running recording moves on to it at once.
    void ChooseFile(const QString &path, CsvStyle style);
    // Dividir and ManterDias. A running recording split or joined goes on
    // so at once; the days kept change from the next day begun on, so that
    // no day is deleted as the number is typed.
    void SetDaySplit(bool splitByDay, int keepDays);
    // The recorder's row limit, retry interval, backlog and clock; the
    // settings decide the rest. Tests shorten them.
    void SetRecorderTuning(const RecorderOptions &tuning) { tuning_ = tuning; }
    // Starts recording into the chosen file; false when none is chosen.
    bool Start();
    void Stop();
    // The end of the session: the recorder's thread syncs and closes the
    // file, and the settings keep saying whether it was recording, so that
    // the next start resumes it.
    void Close() override;
    // Recording, or stopped by a fault and trying again.
    bool Active() const;

    RecordingState State() const { return state_; }
    // The state in one sentence, naming the file written (its full path).
    QString Status() const;
    // Beside "Gravar em arquivo": the file's name, size and rows while
    // writing, the state otherwise, or the file chosen when off.
    QString Text() const;
    // The file being written, or last tried.
    QString FilePath() const;
    // Rows in that file, as far as the recorder's thread has written.
    std::uint64_t Rows() const;
    // What each pass that let old day files go said in this session, oldest
    // first: the last DeletionsKept.
    static constexpr int DeletionsKept = 50;
    const QStringList &Deletions() const { return deletions_; }

    void Take(const ShownReading &reading) override;
    // Kept beside the recording by the recorder's thread, after the rows of
    // the readings taken before it; nowhere when not recording.
    void TakeEvent(const AlarmEvent &event);

signals:
    // Started, stopped, moved to another file, or another setting.
    void StateChanged();
    // The recording stopped by itself: a short reason and a full message;
    // said once a stop, however often the file is tried again.
    void Failed(const QString &reason, const QString &message);
    // A person is told: a day file full, the recording back after a stop,
    // old day files deleted (then StateChanged follows, as Deletions grew).
    void Notice(const QString &message);
    // An alarm transition could not be kept beside the recording: the file
    // and why; once a cause, until a row is kept again.
    void EventsFailed(const QString &message);

private:
    void Writing(const QString &path, const QString &notice);
    void Stopped(const QString &reason, const QString &message, bool retrying);
    void Deleted(const QString &message);

    RecordingSettings settings_;
    RecorderOptions tuning_;
    // Whether [GRAVAÇÃO] was read, so that a save keeps writing it.
    bool sectionRead_ = false;
    bool loaded_ = false;
    bool resume_ = false;
    QString problem_;
    RecordingState state_ = RecordingState::Off;
    QString stoppedBecause_;
    QStringList deletions_;
    TFileRecording *recording_;
};

} // namespace varnix
