/*
 * Starts a pulseaudio daemon as a child process whose environment holds only PATH and private
 * folders inside a temporary directory. It loads a unix socket and a null sink, then waits until
 * pactl answers on that socket. Pactl runs with the same environment and server address, so it
 * reaches only this daemon. The destructor stops the daemon when it is still running.
 */
#include "tests/support/pulseserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

PulseServer::~PulseServer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString PulseServer::Address() const
{
    return "unix:" + dir_.filePath("native");
}

QString PulseServer::Pactl(const QStringList &arguments) const
{
    QProcess pactl;
    pactl.setProcessEnvironment(process_.processEnvironment());
    pactl.start("pactl", QStringList{"--server=" + Address()} + arguments);
    if (!pactl.waitForFinished(5000)) {
        pactl.kill();
        pactl.waitForFinished(1000);
        return {};
    }
    // A timeout, crash or non-zero exit all give an empty string, which Start reads as not ready
    // yet.
    if (pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

bool PulseServer::Start()
{
    // A missing tool returns false with a reason instead of failing, so the caller can skip the
    // test.
    for (const char *program : {"pulseaudio", "pactl"}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            why_ = std::string(program) + " is not installed (pulseaudio, pulseaudio-utils)";
            return false;
        }
    }
    if (!dir_.isValid()) {
        why_ = "no temporary folder for the sound server";
        return false;
    }
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"}) {
        const QString folder = dir_.filePath(name);
        QDir().mkpath(folder);
        // Each folder is readable, writable and searchable by its owner only.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(name, folder);
    }
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(dir_.filePath("pulseaudio.log"));
    process_.setStandardErrorFile(dir_.filePath("pulseaudio.log"));
    // -n skips the default configuration script, so only the two --load modules run: anonymous
    // access on the private socket and a null sink. Running without daemonizing, without idle exit
    // and without a pid file keeps the server running as this QProcess.
    process_.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--realtime=no", "--high-priority=no", "--disable-shm=yes", "--log-target=stderr",
                                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_.filePath("native"),
                                  "--load=module-null-sink sink_name=varnix_teste"});
    if (!process_.waitForStarted(10000)) {
        why_ = "pulseaudio did not start: " + process_.errorString().toStdString();
        return false;
    }
    const QDeadlineTimer deadline(15000);
    // Every 50 ms, a daemon that has exited returns its log as the reason; otherwise the server is
    // ready once the socket file exists and pactl info prints something.
    while (!deadline.hasExpired()) {
        if (process_.state() != QProcess::Running) {
            QFile log(dir_.filePath("pulseaudio.log"));
            log.open(QIODevice::ReadOnly);
            why_ = "pulseaudio ended at once:\n" + log.readAll().toStdString();
            return false;
        }
        if (QFile::exists(dir_.filePath("native")) && !Pactl({"info"}).isEmpty())
            return true;
        QThread::msleep(50);
    }
    why_ = "pulseaudio takes no client within 15 s";
    return false;
}
