#include "config/settingslocation.h"
#include "core/commandline.h"
#include "core/stopsignals.h"
#include "logger/logger.h"
#include "logger/loggeroptions.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

namespace {

bool journal = false;
varnix::TLogger *theLogger = nullptr;

// Qt's own warnings go out as the logger's other messages do.
void QtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const varnix::Priority priority = type == QtDebugMsg || type == QtInfoMsg ? varnix::Priority::Info
                                      : type == QtWarningMsg                   ? varnix::Priority::Warning
                                                                               : varnix::Priority::Error;
    if (theLogger) {
        theLogger->Message(priority, text);
        return;
    }
    const QByteArray line = varnix::LogLine(priority, text, journal, QDateTime::currentDateTime());
    std::fwrite(line.constData(), 1, line.size(), stderr);
}

// Help and version on the standard output, a mistake on the standard error;
// output that cannot be written is a failure too.
int Answer(const varnix::LoggerOptions &options)
{
    const bool failed = options.action == varnix::LoggerOptions::Action::Fail;
    const bool written = varnix::WriteAnswer(QStringLiteral("varnix-logger"), options.text, failed);
    if (failed)
        return varnix::ExitUsage;
    return written ? 0 : varnix::ExitOutput;
}

} // namespace

int main(int argc, char *argv[])
{
    // Held until the logger's handler takes them: a SIGUSR1 or SIGHUP sent as
    // it starts would otherwise end it, and a SIGTERM skip the closing "F".
    varnix::HoldStopSignals();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const varnix::LoggerOptions options = varnix::ParseLoggerOptions(arguments, QDir::currentPath());
    if (options.action != varnix::LoggerOptions::Action::Log && options.action != varnix::LoggerOptions::Action::ReadOnce) {
        varnix::ReleaseStopSignals();
        return Answer(options);
    }

    // A closed output is seen as a failed write, not as a killing signal.
    std::signal(SIGPIPE, SIG_IGN);
    journal = !qEnvironmentVariableIsEmpty("JOURNAL_STREAM");
    qInstallMessageHandler(QtMessage);
    // Qt's own poll loop rather than GLib's: the same timers and notifiers,
    // with fewer pages of either library resident in every logger.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const QString settings = options.configurationFile.isEmpty()
                                 ? varnix::LocateSettings(QCoreApplication::applicationDirPath()).path
                                 : options.configurationFile;
    varnix::TLogger logger(options, settings, journal);
    theLogger = &logger;
    QObject::connect(&logger, &varnix::TLogger::Finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    const int status = logger.Start() ? app.exec() : logger.ExitCode();
    theLogger = nullptr;
    return status;
}
