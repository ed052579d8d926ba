#include "logger/logger.h"

#include "board/serialportng.h"
#include "config/recordingsettings.h"
#include "core/acquisition.h"
#include "core/alarmwatch.h"
#include "core/localenumberformat.h"
#include "core/readingpublisher.h"
#include "core/recordingcontrol.h"
#include "core/stopsignals.h"
#include "logger/readingline.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <unistd.h>

namespace varnix {

namespace {

constexpr int NoAnswerMs = 2000;

// Writes the whole line; false when the stream is closed or fails.
bool WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

TLogger::TLogger(LoggerOptions options, QString settingsPath, bool journal, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , settingsPath_(std::move(settingsPath))
    , journal_(journal)
    , stopSignals_(new TStopSignals(this))
{
    noAnswer_.setSingleShot(true);
    noAnswer_.setInterval(NoAnswerMs);
    connect(&noAnswer_, &QTimer::timeout, this, [this] {
        Message(Priority::Error, QStringLiteral("Sem resposta da placa"));
        Stop(ExitNoAnswer);
    });
    connect(stopSignals_, &TStopSignals::StopRequested, this, [this] { Stop(0); });
}

TLogger::~TLogger() = default;

void TLogger::Message(Priority priority, const QString &text) const
{
    const QByteArray line = LogLine(priority, text, journal_, QDateTime::currentDateTime());
    WriteAll(STDERR_FILENO, line.constData(), std::size_t(line.size()));
}

bool TLogger::Print(const std::string &line)
{
    if (WriteAll(STDOUT_FILENO, line.data(), line.size()))
        return true;
    // Whoever read the output (a pipe to head, say) is gone: stop as asked.
    Stop(0);
    return false;
}

bool TLogger::Start()
{
    if (!options_.configurationFile.isEmpty()) {
        QFile file(settingsPath_);
        const QFileInfo info(settingsPath_);
        if (!info.exists() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
            Message(Priority::Error, QStringLiteral("O arquivo de configuração %1 não pode ser lido: %2")
                                         .arg(settingsPath_, info.exists() && !info.isFile()
                                                                 ? QStringLiteral("não é um arquivo")
                                                                 : file.errorString()));
            exitCode_ = ExitSettings;
            return false;
        }
    }
    core_ = std::make_unique<TAcquisition>(settingsPath_, LocaleNumberFormat(QLocale::system()));
    connect(core_.get(), &TAcquisition::LineChanged, this, &TLogger::LineChanged);
    connect(core_.get(), &TAcquisition::ReadingShown, this, &TLogger::ReadingShown);
    try {
        core_->Start(true);
    } catch (const std::exception &error) {
        Message(Priority::Error, QString::fromUtf8(error.what()));
        exitCode_ = ExitSettings;
        return false;
    }
    if (const auto problem = RecordingSettingsProblem(settingsPath_)) {
        Message(Priority::Error, *problem);
        exitCode_ = ExitSettings;
        return false;
    }
    // The readings carry the saved titles, as the window's labels show them.
    core_->ReloadShownTitles();
    Message(Priority::Info, QStringLiteral("Porta: %1 (%2), velocidade: %3 Bps")
                                .arg(core_->PortText(), core_->Link().CommPort())
                                .arg(TAcquisition::BaudRate));
    if (options_.action == LoggerOptions::Action::ReadOnce)
        return true;

    if (!options_.channels.empty())
        core_->SetAutoReadingChannels(options_.channels);
    if (options_.output == LoggerOptions::Output::Csv && !Print(CsvHeaderLine()))
        return true;
    connect(&core_->Recording(), &TRecordingControl::StateChanged, this, &TLogger::RecordingChanged);
    connect(&core_->Recording(), &TRecordingControl::Failed, this,
            [this](const QString &, const QString &message) { Message(Priority::Error, message); });
    connect(&core_->Recording(), &TRecordingControl::Notice, this,
            [this](const QString &message) { Message(Priority::Info, message); });
    connect(&core_->Publisher(), &TReadingPublisher::StatusChanged, this, &TLogger::PublishingChanged);
    connect(&core_->Alarms(), &TAlarmWatch::Transition, this, &TLogger::AlarmTransition);
    connect(core_.get(), &TAcquisition::AlarmFileFailed, this,
            [this](const QString &message) { Message(Priority::Error, message); });
    core_->Recording().Resume(ReadRecordingSettings(settingsPath_));
    try {
        core_->SetMqtt(core_->Mqtt());
    } catch (const std::exception &error) {
        Message(Priority::Error, QString::fromUtf8(error.what()));
    }
    return true;
}

void TLogger::LineChanged(const LineEvent &event)
{
    if (stopping_)
        return;
    const bool connected = event.state == LineState::Connected;
    const QString text = LineStateText(event.state) + QStringLiteral(": ") + event.device;
    if (options_.action == LoggerOptions::Action::ReadOnce) {
        if (!connected) {
            Message(Priority::Error, text);
            Stop(ExitPort);
            return;
        }
        if (!noAnswer_.isActive()) {
            core_->ReadChannel(options_.readChannel);
            noAnswer_.start();
        }
        return;
    }
    Message(connected ? Priority::Info : Priority::Warning, text);
    if (connected && options_.intervalSeconds > 0 && !core_->AutoReading())
        core_->StartAutoReading(options_.intervalSeconds * 1000);
}

void TLogger::ReadingShown(const ShownReading &reading)
{
    if (stopping_)
        return;
    if (options_.action == LoggerOptions::Action::ReadOnce) {
        if (int(reading.shown.display) != options_.readChannel || !noAnswer_.isActive())
            return;
        noAnswer_.stop();
        const std::string line = options_.output == LoggerOptions::Output::Json ? JsonLine(reading)
                                                                                : reading.shown.text + '\n';
        if (Print(line))
            Stop(0);
        return;
    }
    switch (options_.output) {
    case LoggerOptions::Output::Csv: Print(CsvLine(reading)); break;
    case LoggerOptions::Output::Json: Print(JsonLine(reading)); break;
    default: break;
    }
}

// Said once a change; a stop was said already by its own message, and the
// opening is said by what follows it.
void TLogger::RecordingChanged()
{
    const TRecordingControl &recording = core_->Recording();
    if (recording.State() == RecordingState::Opening)
        return;
    const QString text = recording.Status();
    if (text == recordingShown_)
        return;
    recordingShown_ = text;
    if (recording.State() != RecordingState::Stopped)
        Message(Priority::Info, text);
}

void TLogger::PublishingChanged()
{
    const PublisherStatus status = core_->Publisher().Status();
    const QString text = QStringLiteral("MQTT: ") + QString::fromStdString(status.text);
    if (text == publishingShown_)
        return;
    publishingShown_ = text;
    Message(status.state == LinkState::Connected ? Priority::Info : Priority::Warning, text);
}

// The reading stops, the closing "F" follows any pending command, the
// recording is closed and the broker told; the core's destruction then waits
// for the "F" to leave.
void TLogger::AlarmTransition(const AlarmEvent &event)
{
    const bool raised = event.change == AlarmChange::Start || event.change == AlarmChange::Severity;
    const Priority priority = !raised                                  ? Priority::Info
                              : event.level == AlarmLevel::Critical ? Priority::Error
                                                                     : Priority::Warning;
    Message(priority, QString::fromStdString(AlarmMessage(event, core_->Format())));
}

void TLogger::Stop(int exitCode)
{
    if (stopping_)
        return;
    stopping_ = true;
    exitCode_ = exitCode;
    noAnswer_.stop();
    if (core_) {
        core_->Close();
        if (core_->Recording().Active())
            core_->Recording().Stop();
        MqttSettings off = core_->Mqtt();
        off.active = false;
        core_->SetMqtt(off);
    }
    // Not within the core's own signal, which may be what asked to stop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            core_.reset();
            emit Finished(exitCode_);
        },
        Qt::QueuedConnection);
}

} // namespace varnix
