#pragma once

// The logger: a front end of the acquisition core with no window. It reads
// the settings file without ever writing it, opens and reopens the port as
// the window does, reads the chosen channels every interval, prints each
// reading on the standard output and what happens on the standard error, and
// records and publishes as the settings say. It stops on SIGTERM or SIGINT,
// or when its output is closed, with "F" sent; SIGHUP reads the settings
// file again, as the window's "Cancelar" does.

#include "board/linestate.h"
#include "board/shownreading.h"
#include "board/alarmevent.h"
#include "logger/loggeroptions.h"
#include "logger/logline.h"
#include "logger/outputstream.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

namespace varnix {

class TAcquisition;
class TStopSignals;

class TLogger : public QObject {
    Q_OBJECT
public:
    // journal: the standard error goes to the journal (JOURNAL_STREAM).
    TLogger(LoggerOptions options, QString settingsPath, bool journal, QObject *parent = nullptr);
    ~TLogger() override;

    // Starts; the exit code comes with Finished. false, with the code in
    // ExitCode(), when it cannot start at all.
    bool Start();
    int ExitCode() const { return exitCode_; }

    // Never waits on the standard error: a line that does not fit is dropped.
    void Message(Priority priority, const QString &text);

signals:
    void Finished(int exitCode);

private:
    void LineChanged(const LineEvent &event);
    void LineShown(const LineEvent &event);
    void ReadingShown(const ShownReading &reading);
    void AlarmTransition(const AlarmEvent &event);
    void RecordingChanged();
    void PublishingChanged();
    void Stop(int exitCode);
    void Reload();
    void SayPort();
    void Acknowledge();
    void Print(std::string line);
    // The writer of an output stream saw its reader go, a failure, or room
    // again after it dropped lines.
    void OutputChanged();
    void TellDropped(bool atEnd);

    LoggerOptions options_;
    QString settingsPath_;
    bool journal_;
    OutputStream out_;
    OutputStream err_;
    std::unique_ptr<TAcquisition> core_;
    TStopSignals *stopSignals_;
    QTimer noAnswer_;
    QString recordingShown_;
    QString publishingShown_;
    bool stopping_ = false;
    int exitCode_ = 0;
};

} // namespace varnix
