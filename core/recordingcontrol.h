#pragma once

// The recording to a file as the user controls it: which file and style
// (the settings of [GRAVAÇÃO]), whether it runs, and the line that tells
// how it goes. The rows themselves are written by TFileRecording's thread.

#include "board/shownreading.h"
#include "config/recordingsettings.h"
#include "record/csvrow.h"

#include <QObject>
#include <QString>

namespace varnix {

class TFileRecording;

class TRecordingControl : public QObject {
    Q_OBJECT
public:
    TRecordingControl(NumberFormat format, QObject *parent = nullptr);

    const RecordingSettings &Settings() const { return settings_; }
    // Whether [GRAVAÇÃO] was read, so that a save keeps writing it.
    bool SectionRead() const { return sectionRead_; }

    // Takes the section read from the settings file and, when it says the
    // recording was on, goes on recording into the same file.
    void Resume(const std::optional<RecordingSettings> &saved);
    // Another file; a running recording moves on to it at once.
    void ChooseFile(const QString &path, CsvStyle style);
    // Starts recording into the chosen file; false when none is chosen.
    bool Start();
    void Stop();
    // The end of the session: the recorder's thread syncs and closes the
    // file, and the settings keep saying whether it was recording, so that
    // the next start resumes it.
    void Close();
    bool Active() const;

    // Beside "Gravar em arquivo": the file, its size and rows while
    // recording, why it stopped, or the file chosen.
    QString Text() const;
    TFileRecording &Recording() { return *recording_; }
    const TFileRecording &Recording() const { return *recording_; }

    void Take(const ShownReading &reading);

signals:
    // Started, stopped or moved to another file.
    void StateChanged();
    // The recording stopped by itself: a short reason and a full message.
    void Failed(const QString &reason, const QString &message);

private:
    void Stopped(const QString &reason, const QString &message);

    RecordingSettings settings_;
    bool sectionRead_ = false;
    QString stoppedBecause_;
    TFileRecording *recording_;
};

} // namespace varnix
