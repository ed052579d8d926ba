#include "core/recordingcontrol.h"

#include "record/filerecording.h"

#include <QFileInfo>
#include <QLocale>

namespace varnix {

TRecordingControl::TRecordingControl(NumberFormat format, QObject *parent)
    : QObject(parent)
    , recording_(new TFileRecording(std::move(format), this))
{
    connect(recording_, &TFileRecording::Failed, this, &TRecordingControl::Stopped);
}

void TRecordingControl::Resume(const std::optional<RecordingSettings> &saved)
{
    sectionRead_ = saved.has_value();
    if (!saved)
        return;
    settings_ = *saved;
    settings_.active = false;
    if (saved->active)
        Start();
    else
        emit StateChanged();
}

void TRecordingControl::ChooseFile(const QString &path, CsvStyle style)
{
    settings_.file = path;
    settings_.format = style == CsvStyle::Locale ? 1 : 0;
    stoppedBecause_.clear();
    if (recording_->Active())
        Start();
    else
        emit StateChanged();
}

bool TRecordingControl::Start()
{
    if (settings_.file.isEmpty())
        return false;
    settings_.active = true;
    stoppedBecause_.clear();
    recording_->Start(settings_.file, settings_.format == 1 ? CsvStyle::Locale : CsvStyle::Plain);
    emit StateChanged();
    return true;
}

void TRecordingControl::Stop()
{
    recording_->Stop();
    settings_.active = false;
    stoppedBecause_.clear();
    emit StateChanged();
}

void TRecordingControl::Close()
{
    if (!recording_->Active())
        return;
    recording_->Stop();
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

void TRecordingControl::Stopped(const QString &reason, const QString &message)
{
    settings_.active = false;
    stoppedBecause_ = reason;
    emit StateChanged();
    emit Failed(reason, message);
}

QString TRecordingControl::Text() const
{
    if (!recording_->Active()) {
        if (!stoppedBecause_.isEmpty())
            return QStringLiteral("Gravação parada: ") + stoppedBecause_;
        return QFileInfo(settings_.file).fileName();
    }
    const QString name = QFileInfo(recording_->Path()).fileName();
    if (!recording_->Opened())
        return QStringLiteral("Abrindo %1…").arg(name);
    const QLocale locale = QLocale::system();
    return QStringLiteral("%1 — %2 — %3 linhas")
        .arg(name, locale.formattedDataSize(qint64(recording_->Bytes()), 1, QLocale::DataSizeTraditionalFormat),
             locale.toString(qulonglong(recording_->Rows())));
}

} // namespace varnix
