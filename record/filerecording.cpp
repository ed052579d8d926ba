/*
 * Turns each shown reading whose record flag is set into a CSV row and passes it, with alarm
 * events, to the current FileRecorder. Start retires any running recorder and tags the new one
 * with a fresh generation number. The recorder reports back through HandOver on its own thread,
 * which queues the event under eventsMutex_ and posts one queued Deliver call to this object's
 * thread. Deliver drops events of any generation but the current one. Stopped recorders wait in
 * retired_ until they report Ended, and Stop sweeps them out.
 */
#include "record/filerecording.h"

#include <QFile>
#include <QMetaObject>

namespace varnix {

CsvRecord CsvRecordOf(const ShownReading &reading)
{
    // Channel codes from ChannelCount up carry raw volts, so their unit becomes "v" rather than
    // the channel's own unit.
    const bool raw = reading.shown.reading.ChannelCode >= ChannelCount;
    CsvRecord r;
    r.timeMs = reading.timeMs;
    r.utcOffsetMinutes = reading.utcOffsetMinutes;
    r.display = reading.shown.display;
    r.channelCode = reading.shown.reading.ChannelCode;
    r.title = reading.title;
    r.rawCount = reading.shown.reading.RawCount;
    // volts is the raw count times VoltsPerCount with no ratio applied; value is the scaled
    // reading as shown.
    r.volts = reading.shown.reading.RawCount * VoltsPerCount;
    r.value = ScaledValue(reading.shown);
    r.unit = raw ? std::string("v") : reading.unit;
    r.text = reading.shown.text;
    return r;
}

TFileRecording::TFileRecording(NumberFormat locale, QObject *parent)
    : QObject(parent)
    , locale_(std::move(locale))
{
}

TFileRecording::~TFileRecording() = default;

QString TFileRecording::Path() const
{
    return recorder_ ? QFile::decodeName(QByteArray::fromStdString(recorder_->FilePath())) : QString();
}

void TFileRecording::Start(const QString &path, CsvStyle style, const RecorderOptions &options)
{
    // Stopping first puts the old recorder into retired_, so the same-path sweep below catches it
    // too.
    Stop();
    // A recorder still writing its last rows into the same file must be done
    // before a new one looks for a torn row there.
    const std::string file = QFile::encodeName(path).toStdString();
    std::erase_if(retired_, [&file](const std::unique_ptr<FileRecorder> &r) { return r->Path() == file; });
    // The counter rises before the lambda captures it, so every earlier recorder's events carry a
    // smaller number. For example, after two Starts generation_ is 2, and a late event from the
    // first carries 1.
    const std::uint64_t generation = ++generation_;
    auto onEvent = [this, generation](const RecorderEvent &event) { HandOver(generation, event); };
    recorder_ = std::make_unique<FileRecorder>(file, style, locale_.decimalSeparator, onEvent, options);
}

void TFileRecording::HandOver(std::uint64_t generation, const RecorderEvent &event)
{
    bool ask = false;
    {
        std::lock_guard lock(eventsMutex_);
        events_.emplace_back(generation, event);
        // exchange returns the old flag, so only the first event after Deliver has cleared it
        // posts a call; three events in a row post one Deliver.
        ask = !std::exchange(deliveryAsked_, true);
    }
    if (ask)
        QMetaObject::invokeMethod(this, &TFileRecording::Deliver, Qt::QueuedConnection);
}

void TFileRecording::Deliver()
{
    std::deque<std::pair<std::uint64_t, RecorderEvent>> ready;
    {
        std::lock_guard lock(eventsMutex_);
        // Swapping the whole queue out and clearing the flag under the lock lets new events arrive
        // during delivery; those post a fresh Deliver.
        ready.swap(events_);
        deliveryAsked_ = false;
    }
    for (const auto &[generation, event] : ready) {
        // A recording that was already replaced has nobody to tell.
        if (generation != generation_ || !recorder_)
            continue;
        const QString path = QFile::decodeName(QByteArray::fromStdString(event.path));
        const QString message = QString::fromStdString(event.message);
        switch (event.kind) {
        case RecorderEvent::Kind::Writing:
            emit Writing(path, message);
            break;
        case RecorderEvent::Kind::Stopped:
            // A stop that will not be retried ends the recording here, so Active() is already
            // false when Failed is emitted. With recorder_ now null, the rest of this batch is
            // skipped by the check above.
            if (!event.retrying)
                Stop();
            emit Failed(QString::fromStdString(event.reason), message, event.retrying);
            break;
        case RecorderEvent::Kind::Deleted:
            emit Deleted(message);
            break;
        case RecorderEvent::Kind::EventsFailed:
            emit EventsFailed(message);
            break;
        }
    }
}

void TFileRecording::Stop()
{
    if (recorder_) {
        // The finishing recorder is kept in retired_ rather than destroyed, so it can still write
        // its queued rows.
        recorder_->Finish();
        retired_.push_back(std::move(recorder_));
    }
    // Retire runs even with no current recorder, so any Stop frees recorders that have ended since
    // the last one.
    Retire();
}

void TFileRecording::SetKeepDays(int days)
{
    if (recorder_)
        recorder_->SetKeepDays(days);
}

void TFileRecording::Retire()
{
    std::erase_if(retired_, [](const std::unique_ptr<FileRecorder> &r) { return r->Ended(); });
}

void TFileRecording::TakeEvent(const AlarmEvent &event)
{
    if (recorder_)
        recorder_->AppendEvent(event);
}

void TFileRecording::Take(const ShownReading &reading)
{
    // Readings without the record flag, or arriving while nothing records, are dropped.
    if (!reading.recordFlag || !recorder_)
        return;
    recorder_->Append(CsvRecordOf(reading));
}

} // namespace varnix
