/*
 * Runs the acquisition core with no window. Start rejects an unusable settings file before the
 * core exists, then connects the core's signals and starts it. Readings go to the standard output
 * through out_ as CSV or JSON lines, and every message goes to the standard error through err_ as
 * a LogLine. In ReadOnce mode, the first connected line sends one read of the chosen channel and
 * starts noAnswer_, and the matching reading is printed before Stop(0). Every way of ending leads
 * to Stop: signals, a closed or failed output, a port error or no answer. Stop closes the core
 * and, in a later queued call, drains both streams and emits Finished.
 */
#include "logger/logger.h"

#include "board/serialportng.h"
#include "base/systemerror.h"
#include "config/alarmsettings.h"
#include "config/websettings.h"
#include "core/acquisition.h"
#include "core/alarmwatch.h"
#include "core/localenumberformat.h"
#include "core/readingpublisher.h"
#include "core/recordingcontrol.h"
#include "core/stopsignals.h"
#include "core/webservice.h"
#include "logger/readingline.h"
#include "net/statetext.h"

#include <QFile>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace varnix {

namespace {

// How long ReadOnce waits after sending its read command. If no reading of that channel arrives in
// time, it stops with ExitNoAnswer.
constexpr int NoAnswerMs = 2000;
// How long the end waits for its last lines to be read.
constexpr std::chrono::milliseconds FinalDrain{2000};

// Why the settings file cannot be read, or nothing when it can.
std::optional<std::string> UnreadableBecause(const QString &path)
{
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer. Such a path is then refused
    // below as not a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return SystemErrorText(errno);
    struct stat info{};
    // If fstat fails, info stays zeroed, so neither test holds and the file is refused as not a
    // regular file.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    // The directory test comes first, so a directory is named with the EISDIR text rather than the
    // generic "não é um arquivo".
    if (folder)
        return SystemErrorText(EISDIR);
    if (!regular)
        return std::string("não é um arquivo");
    return std::nullopt;
}

} // namespace

// Both streams report changes by queuing OutputChanged. It then runs later from the event loop,
// never inside the stream's own callback. The stop-signal handler is parented to the logger, and
// SIGHUP is mapped to a reload.
TLogger::TLogger(LoggerOptions options, QString settingsPath, bool journal, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , settingsPath_(std::move(settingsPath))
    , journal_(journal)
    , out_(STDOUT_FILENO, OutputStream::DefaultCapacity,
           [this] { QMetaObject::invokeMethod(this, &TLogger::OutputChanged, Qt::QueuedConnection); })
    , err_(STDERR_FILENO, OutputStream::DefaultCapacity,
           [this] { QMetaObject::invokeMethod(this, &TLogger::OutputChanged, Qt::QueuedConnection); })
    , stopSignals_(new TStopSignals(TStopSignals::Hangup::Reload, this))
{
    // Single shot. Only the ReadOnce path in LineChanged starts it; a matching reading or Stop
    // stops it.
    noAnswer_.setSingleShot(true);
    noAnswer_.setInterval(NoAnswerMs);
    connect(&noAnswer_, &QTimer::timeout, this, [this] {
        Message(Priority::Error, QStringLiteral("Sem resposta da placa"));
        Stop(ExitNoAnswer);
    });
    connect(stopSignals_, &TStopSignals::StopRequested, this, [this] { Stop(0); });
    connect(stopSignals_, &TStopSignals::ReloadRequested, this, &TLogger::Reload);
    connect(stopSignals_, &TStopSignals::AcknowledgeRequested, this, &TLogger::Acknowledge);
}

TLogger::~TLogger() = default;

void TLogger::Message(Priority priority, const QString &text)
{
    err_.Put(LogLine(priority, text, journal_, QDateTime::currentDateTime()).toStdString());
}

void TLogger::Print(std::string line)
{
    out_.Put(std::move(line));
}

// The Open state falls through to TellDropped, which reports lines lost while the reader lagged.
void TLogger::OutputChanged()
{
    switch (out_.Status()) {
    case OutputStream::State::Open:
        break;
    case OutputStream::State::Closed:
        // Whoever read the output (a pipe to head, say) is gone: stop as asked.
        Stop(0);
        return;
    case OutputStream::State::Failed:
        // During a stop, a failed output is not reported here. The queued end in Stop reports it
        // and sets ExitOutput if no other code was set.
        if (!stopping_) {
            Message(Priority::Error, QStringLiteral("A saída padrão não pode ser escrita: %1")
                                         .arg(QString::fromStdString(SystemErrorText(out_.Error()))));
            Stop(ExitOutput);
        }
        return;
    }
    TellDropped(false);
}

// TakeDropped gives the count of lines dropped since the last call, and nothing is said when it is
// zero. Losses on the standard error are reported through that same stream, so that report can
// itself be dropped.
void TLogger::TellDropped(bool atEnd)
{
    if (const auto lines = out_.TakeDropped(atEnd))
        Message(Priority::Warning,
                QStringLiteral("%1 linhas da saída padrão descartadas: quem a lê não acompanhou").arg(lines));
    if (const auto lines = err_.TakeDropped(atEnd))
        Message(Priority::Warning,
                QStringLiteral("%1 mensagens descartadas: quem lê o erro padrão não acompanhou").arg(lines));
}

bool TLogger::Start()
{
    // The readability check runs only when --config named a file.
    if (!options_.configurationFile.isEmpty()) {
        if (const auto why = UnreadableBecause(settingsPath_)) {
            Message(Priority::Error, QStringLiteral("O arquivo de configuração %1 não pode ser lido: %2")
                                         .arg(settingsPath_, QString::fromStdString(*why)));
            exitCode_ = ExitSettings;
            return false;
        }
    }
    // Nobody is there to mend them, and a service must not watch less than
    // its file says without anyone knowing: refused before the port is touched.
    if (const QStringList problems = ReadAlarmSettings(settingsPath_).problems; !problems.isEmpty()) {
        for (const QString &problem : problems)
            Message(Priority::Error, QStringLiteral("Limite de alarme inutilizável em %1: %2").arg(settingsPath_, problem));
        exitCode_ = ExitSettings;
        return false;
    }
    if (const QStringList problems = WebSettingsRefusals(settingsPath_); !problems.isEmpty()) {
        for (const QString &problem : problems)
            Message(Priority::Error, QStringLiteral("Configuração da página web inutilizável em %1: %2").arg(settingsPath_, problem));
        exitCode_ = ExitSettings;
        return false;
    }
    // Only a warning, given when a password is set and the file has any permission bit for others.
    // If stat fails, nothing is said.
    if (struct stat info{}; !ReadWebSettings(settingsPath_).settings.password.isEmpty()
        && ::stat(QFile::encodeName(settingsPath_).constData(), &info) == 0 && (info.st_mode & S_IRWXO))
        Message(Priority::Warning, QStringLiteral("O arquivo de configuração %1 guarda [WEB] Senha e pode ser lido por "
                                                  "outros usuários: chmod o-rwx %1").arg(settingsPath_));
    if (const auto problem = RecordingSettingsProblem(settingsPath_)) {
        Message(Priority::Error, *problem);
        exitCode_ = ExitSettings;
        return false;
    }
    // The core is built only after every check has passed, so a refused file never touches the
    // port.
    core_ = std::make_unique<TAcquisition>(settingsPath_, LocaleNumberFormat(QLocale::system()));
    const bool once = options_.action == LoggerOptions::Action::ReadOnce;
    connect(core_.get(), &TAcquisition::LineChanged, this, &TLogger::LineChanged);
    connect(core_.get(), &TAcquisition::LineShown, this, &TLogger::LineShown);
    connect(core_.get(), &TAcquisition::ReadingShown, this, &TLogger::ReadingShown);
    // The consumers are connected only in Log mode. ReadOnce starts the core with consumers off
    // and prints a single reading.
    if (!once) {
        core_->ReadOnlyAutomatically();
        if (!options_.channels.empty())
            core_->SetAutoReadingChannels(options_.channels);
        // The CSV header is printed once, ahead of any reading.
        if (options_.output == LoggerOptions::Output::Csv)
            Print(CsvHeaderLine());
        connect(&core_->Recording(), &TRecordingControl::StateChanged, this, &TLogger::RecordingChanged);
        connect(&core_->Recording(), &TRecordingControl::Failed, this,
                [this](const QString &, const QString &message) { Message(Priority::Error, message); });
        connect(&core_->Recording(), &TRecordingControl::Notice, this,
                [this](const QString &message) { Message(Priority::Info, message); });
        connect(&core_->Publisher(), &TReadingPublisher::StatusChanged, this, &TLogger::PublishingChanged);
        connect(&core_->Publisher(), &TReadingPublisher::Undelivered, this, [this](quint64 waiting, quint64 dropped) {
            Message(Priority::Warning,
                    QStringLiteral("MQTT: ") + QString::fromStdString(UndeliveredText(waiting, dropped)));
        });
        connect(&core_->Alarms(), &TAlarmWatch::Transition, this, &TLogger::AlarmTransition);
        connect(&core_->Web(), &TWebService::StatusChanged, this,
                [this] {
                    // A page that could not be served is among Start's problems.
                    if (core_->Web().Serving())
                        Message(Priority::Info, core_->Web().Text());
                });
        connect(&core_->Web(), &TWebService::Unprotected, this,
                [this](const QString &message) { Message(Priority::Warning, message); });
        connect(&core_->Web(), &TWebService::CertificateWarning, this,
                [this](const QString &message) { Message(Priority::Warning, message); });
        connect(core_.get(), &TAcquisition::AlarmFileFailed, this,
                [this](const QString &message) { Message(Priority::Error, message); });
    }
    QStringList problems;
    // If the core's Start throws, the logger does not start and exits with ExitSettings. Problems
    // it returns are only reported, and logging goes on.
    try {
        problems = core_->Start({.readOnly = true, .consumers = !once});
    } catch (const std::exception &error) {
        Message(Priority::Error, QString::fromUtf8(error.what()));
        exitCode_ = ExitSettings;
        return false;
    }
    for (const QString &problem : problems)
        Message(Priority::Error, problem);
    SayPort();
    return true;
}

void TLogger::SayPort()
{
    Message(Priority::Info, QStringLiteral("Porta: %1 (%2), velocidade: %3 Bps")
                                .arg(core_->PortText(), core_->Link().CommPort())
                                .arg(TAcquisition::BaudRate));
}

// As the window's "Cancelar", through the same reload of the core; unlike
// the start, which refuses a file with a section it cannot use, a running
// logger names the section and goes on with the rest, and a file it cannot
// read changes nothing.
void TLogger::Reload()
{
    // A reload is ignored during a stop, before Start has built the core, and in ReadOnce mode.
    if (stopping_ || !core_ || options_.action == LoggerOptions::Action::ReadOnce)
        return;
    const auto unreadable = [this](const std::string &why) {
        Message(Priority::Error,
                QStringLiteral("O arquivo de configuração %1 não pode ser lido: %2; as configurações em uso continuam")
                    .arg(settingsPath_, QString::fromStdString(why)));
    };
    // An unreadable file would read as one without any key.
    if (const auto why = UnreadableBecause(settingsPath_)) {
        unreadable(*why);
        return;
    }
    QStringList problems;
    try {
        // A false from the core's Reload is told as "file not found", and nothing else is
        // reported.
        if (!core_->Reload()) {
            unreadable(SystemErrorText(ENOENT));
            return;
        }
    } catch (const std::exception &error) {
        // Each line of the exception text becomes its own message. The "Configurações relidas"
        // line still follows, since the core keeps the sections it could use.
        problems = QString::fromUtf8(error.what()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    Message(Priority::Info, QStringLiteral("Configurações relidas de %1").arg(settingsPath_));
    for (const QString &problem : core_->Alarms().Problems())
        Message(Priority::Error, QStringLiteral("Limite de alarme inutilizável em %1: %2").arg(settingsPath_, problem));
    for (const QString &problem : problems)
        Message(Priority::Error, problem);
    // The port line is repeated only when FollowPort returns true.
    if (core_->FollowPort())
        SayPort();
}

void TLogger::LineChanged(const LineEvent &event)
{
    if (stopping_)
        return;
    const bool connected = event.state == LineState::Connected;
    // In ReadOnce mode, any state other than Connected ends with ExitPort. A connection seen while
    // the timer runs sends no second read.
    if (options_.action == LoggerOptions::Action::ReadOnce) {
        if (!connected) {
            Message(Priority::Error, LineStateText(event.state) + QStringLiteral(": ") + event.device);
            Stop(ExitPort);
            return;
        }
        if (!noAnswer_.isActive()) {
            core_->ReadChannel(options_.readChannel);
            noAnswer_.start();
        }
        return;
    }
    // For example, an interval of 5 starts automatic reading every 5000 ms. An interval of 0 never
    // starts it, so only what the board sends itself is shown.
    if (connected && options_.intervalSeconds > 0 && !core_->AutoReading())
        core_->StartAutoReading(options_.intervalSeconds * 1000);
}

void TLogger::LineShown(const LineEvent &event)
{
    if (stopping_ || options_.action == LoggerOptions::Action::ReadOnce)
        return;
    // Connected is told as info, and every other line state as a warning.
    Message(event.state == LineState::Connected ? Priority::Info : Priority::Warning,
            LineStateText(event.state) + QStringLiteral(": ") + event.device);
}

void TLogger::ReadingShown(const ShownReading &reading)
{
    if (stopping_)
        return;
    if (options_.action == LoggerOptions::Action::ReadOnce) {
        // Readings of other channels are ignored. So is any reading that arrives when no read is
        // pending (the timer is not active).
        if (int(reading.shown.display) != options_.readChannel || !noAnswer_.isActive())
            return;
        noAnswer_.stop();
        const std::string line = options_.output == LoggerOptions::Output::Json ? JsonLine(reading)
                                                                                : reading.shown.text + '\n';
        Print(line);
        // Stop's queued drain decides whether the printed line reached its reader. If it did not,
        // the exit code becomes ExitOutput.
        Stop(0);
        return;
    }
    switch (options_.output) {
    case LoggerOptions::Output::Csv: Print(CsvLine(reading)); break;
    case LoggerOptions::Output::Json: Print(JsonLine(reading)); break;
    // Output None prints nothing; Text is only accepted with --read.
    default: break;
    }
}

// Said once a change; a stop was said already by its own message, and the
// opening is said by what follows it.
void TLogger::RecordingChanged()
{
    const TRecordingControl &recording = core_->Recording();
    // Opening is not told at all. A status equal to the last one seen is not repeated. A Stopped
    // status is remembered but not printed, so the next opening is told even if its text matches
    // an earlier one.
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
    // The same MQTT text is told only once in a row. A connected state is told as info, and
    // anything else as a warning.
    if (text == publishingShown_)
        return;
    publishingShown_ = text;
    Message(status.state == LinkState::Connected ? Priority::Info : Priority::Warning, text);
}

void TLogger::AlarmTransition(const AlarmEvent &event)
{
    // By the state it leaves the channel in: an alarm that eases to alerta
    // is still a warning, though it raises nothing.
    const bool ended = event.change == AlarmChange::Return || event.change == AlarmChange::Acknowledged;
    // For example, a return or an acknowledgement is Info. A new critical alarm is Error, and any
    // other change is Warning.
    const Priority priority = ended                                 ? Priority::Info
                              : event.level == AlarmLevel::Critical ? Priority::Error
                                                                    : Priority::Warning;
    Message(priority, QString::fromStdString(AlarmMessage(event, core_->Format())));
}

// With no window, the one who acknowledges is whoever sends SIGUSR1.
void TLogger::Acknowledge()
{
    // Ignored during a stop and before Start has built the core.
    if (stopping_ || !core_)
        return;
    if (!core_->Alarms().AnyUnacknowledged()) {
        Message(Priority::Info, QStringLiteral("Nenhum alarme a reconhecer"));
        return;
    }
    core_->Alarms().AcknowledgeAll();
}

void TLogger::Stop(int exitCode)
{
    // Only the first call counts, and its exit code is kept. For example, if the output closes
    // after a no-answer stop, the exit code remains 1.
    if (stopping_)
        return;
    stopping_ = true;
    exitCode_ = exitCode;
    noAnswer_.stop();
    if (core_)
        core_->Close();
    // Not within the core's own signal, which may be what asked to stop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // If the drain does not finish within FinalDrain (2 s), whatever is left in the buffer
            // is abandoned.
            core_.reset();
            // A reading that did not reach its reader is no success.
            if (!out_.Drain(FinalDrain))
                out_.Abandon();
            // A failed output turns only a zero exit code into ExitOutput. A code already set by
            // an earlier failure is kept.
            if (out_.Status() == OutputStream::State::Failed && exitCode_ == 0) {
                Message(Priority::Error, QStringLiteral("A saída padrão não pode ser escrita: %1")
                                             .arg(QString::fromStdString(SystemErrorText(out_.Error()))));
                exitCode_ = ExitOutput;
            }
            TellDropped(true);
            // The standard error is drained last, after the drop reports, so those reports have a
            // chance to be written before Finished.
            err_.Drain(FinalDrain);
            emit Finished(exitCode_);
        },
        Qt::QueuedConnection);
}

} // namespace varnix
