/*
 * Keeps the user's recording settings and the state shown for the recording, and passes readings
 * and alarm events to a TFileRecording it creates as its child. The recorder's signals come back
 * into Writing, Stopped and Deleted, which set state_ and stoppedBecause_ and emit StateChanged,
 * Failed or Notice; EventsFailed is passed straight through. Load reads the section only once and
 * holds whether it was on in resume_. Apply, called after Load, is what resumes the recording, and
 * then throws any value that could not be used.
 */
#include "core/recordingcontrol.h"

#include "record/dayfiles.h"
#include "record/filerecording.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <stdexcept>
#include <utility>

namespace varnix {

TRecordingControl::TRecordingControl(NumberFormat format, QObject *parent)
    : QObject(parent)
    , recording_(new TFileRecording(std::move(format), this))
{
    connect(recording_, &TFileRecording::Writing, this, &TRecordingControl::Writing);
    // The recorder's Failed lands in Stopped, which sets the state before this object emits its
    // own Failed.
    connect(recording_, &TFileRecording::Failed, this, &TRecordingControl::Stopped);
    connect(recording_, &TFileRecording::Deleted, this, &TRecordingControl::Deleted);
    connect(recording_, &TFileRecording::EventsFailed, this, &TRecordingControl::EventsFailed);
}

// problem_ is refreshed on every call, before the early return below, so a reload still reports a
// bad Dividir or ManterDias.
QStringList TRecordingControl::Load(const QString &path)
{
    // Said by Apply, at the start and on every reload alike, whether or not
    // the section names a file: the logger refuses such a file.
    problem_ = RecordingSettingsProblem(path).value_or(QString());
    // Only the first call reads the settings; a later reload returns here and leaves the running
    // recording and its settings untouched.
    if (loaded_)
        return {};
    loaded_ = true;
    const std::optional<RecordingSettings> saved = ReadRecordingSettings(path);
    sectionRead_ = saved.has_value();
    if (!saved)
        return {};
    settings_ = *saved;
    // The saved on/off goes to resume_ instead; active turns true only once Apply's Start really
    // begins, so a section naming no file is not saved as on.
    settings_.active = false;
    resume_ = saved->active;
    return {};
}

void TRecordingControl::Write(TIniFile &ini, const QString &) const
{
    // A file without the section, where no file was ever chosen, gets no section, so it stays as
    // it was.
    if (sectionRead_ || !settings_.file.isEmpty())
        WriteRecordingSettings(ini, settings_);
}

void TRecordingControl::Apply()
{
    // std::exchange clears resume_, so only the first Apply resumes recording; a reload's Apply
    // only reports the loaded settings through StateChanged.
    if (std::exchange(resume_, false))
        Start();
    else if (sectionRead_)
        emit StateChanged();
    // problem_ is cleared as it is thrown, so each Load's problem is said once, and only after the
    // recording has resumed.
    if (const QString problem = std::exchange(problem_, QString()); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
}

void TRecordingControl::ChooseFile(const QString &path, CsvStyle style)
{
    settings_.file = path;
    // format 1 stands for the locale style and 0 for the plain one; Start maps it back.
    settings_.format = style == CsvStyle::Locale ? 1 : 0;
    // A running recording is restarted by Start on the new path and style.
    if (recording_->Active()) {
        Start();
        return;
    }
    // When not running, the old stop reason is dropped and Off is shown, which Text turns into the
    // newly chosen file's name.
    state_ = RecordingState::Off;
    stoppedBecause_.clear();
    emit StateChanged();
}

void TRecordingControl::SetDaySplit(bool splitByDay, int keepDays)
{
    if (splitByDay == settings_.splitByDay && keepDays == settings_.keepDays)
        return;
    const bool split = splitByDay != settings_.splitByDay;
    // The Keyed flags latch: once the user has changed a value, they stay true.
    settings_.splitKeyed = settings_.splitKeyed || split;
    settings_.keepKeyed = settings_.keepKeyed || keepDays != settings_.keepDays;
    settings_.splitByDay = splitByDay;
    settings_.keepDays = keepDays;
    // Days are let go at start and when a day begins, never as the number is
    // typed or stepped through.
    recording_->SetKeepDays(keepDays);
    // Only a change of split restarts a running recording; a change of days kept just updates the
    // recorder and the display.
    if (split && recording_->Active())
        Start();
    else
        emit StateChanged();
}

bool TRecordingControl::Start()
{
    // With no file chosen, nothing changes and false is returned.
    if (settings_.file.isEmpty())
        return false;
    settings_.active = true;
    stoppedBecause_.clear();
    state_ = RecordingState::Opening;
    // The tuning gives the row limit, retry, backlog and clock; the day split and the days kept
    // always come from the settings.
    RecorderOptions options = tuning_;
    options.splitByDay = settings_.splitByDay;
    options.keepDays = settings_.keepDays;
    recording_->Start(settings_.file, settings_.format == 1 ? CsvStyle::Locale : CsvStyle::Plain, options);
    emit StateChanged();
    return true;
}

void TRecordingControl::Stop()
{
    recording_->Stop();
    settings_.active = false;
    stoppedBecause_.clear();
    state_ = RecordingState::Off;
    emit StateChanged();
}

void TRecordingControl::Close()
{
    // Unlike Stop, settings_.active is left as it is, so a save after Close still says it was
    // recording and the next start resumes it.
    if (!recording_->Active())
        return;
    recording_->Stop();
    state_ = RecordingState::Off;
    emit StateChanged();
}

bool TRecordingControl::Active() const
{
    return recording_->Active();
}

void TRecordingControl::Take(const ShownReading &reading)
{
    recording_->Take(reading);
}

void TRecordingControl::Writing(const QString &, const QString &notice)
{
    state_ = RecordingState::Writing;
    stoppedBecause_.clear();
    if (!notice.isEmpty())
        emit Notice(notice);
    emit StateChanged();
}

void TRecordingControl::Deleted(const QString &message)
{
    deletions_.append(message);
    // Only the newest DeletionsKept messages are kept: the 51st drops the oldest.
    if (deletions_.size() > DeletionsKept)
        deletions_.removeFirst();
    emit Notice(message);
    emit StateChanged();
}

void TRecordingControl::Stopped(const QString &reason, const QString &message, bool retrying)
{
    state_ = RecordingState::Stopped;
    stoppedBecause_ = reason;
    // While the recorder retries, active stays true, so a save keeps the recording on; a stop for
    // good turns it off.
    if (!retrying)
        settings_.active = false;
    emit StateChanged();
    emit Failed(reason, message);
}

QString TRecordingControl::FilePath() const
{
    // While active, the recorder's own path, which can differ from the chosen file.
    return recording_->Active() ? recording_->Path() : settings_.file;
}

QString TRecordingControl::Status() const
{
    return RecordingStatusText(state_, FilePath(), stoppedBecause_);
}

QString TRecordingControl::Text() const
{
    const QString name = QFileInfo(FilePath()).fileName();
    switch (state_) {
    case RecordingState::Off:
        // Off shows only the chosen file's name, not the state sentence.
        return QFileInfo(settings_.file).fileName();
    case RecordingState::Writing: {
        const QLocale locale = QLocale::system();
        // The size uses 1024-byte units with one decimal, and the row count uses the system
        // locale's digit grouping.
        return QStringLiteral("%1 — %2 — %3 linhas")
            .arg(name, locale.formattedDataSize(qint64(recording_->Bytes()), 1, QLocale::DataSizeTraditionalFormat),
                 locale.toString(qulonglong(recording_->Rows())));
    }
    default:
        // Opening and Stopped reuse the shared sentence, with the bare file name where Status
        // gives the full path.
        return RecordingStatusText(state_, name, stoppedBecause_);
    }
}

std::uint64_t TRecordingControl::Rows() const
{
    return recording_->Rows();
}

void TRecordingControl::TakeEvent(const AlarmEvent &event)
{
    recording_->TakeEvent(event);
}

} // namespace varnix
