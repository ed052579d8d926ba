/*
 * Runs the board simulator as a child process that makes a link at LinkPath() and reports on its
 * standard output. The constructor waits for its first line, which says the link is in place, and
 * discards it. Each time Received or Kill collects output, later lines starting with "rx " are
 * added to received_. Quiet, Unplug and Kill act on the child's process id directly.
 */
#include "tests/support/simulatorprocess.h"

#include "tests/support/ptyboard.h"
#include "tests/support/testpaths.h"

#include <QFileInfo>

#include <csignal>

SimulatorProcess::SimulatorProcess(const QStringList &options)
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(TestPath("VARNIX_SIM"), QStringList{"--link", LinkPath()} + options);
    // The first line names the pseudo-terminal once the link is in place.
    if (!WaitFor([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; })
        || !process_.canReadLine()) {
        error_ = "the simulator did not start: " + process_.errorString();
        return;
    }
    process_.readLine();
}

SimulatorProcess::~SimulatorProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString SimulatorProcess::DevicePath() const
{
    return QFileInfo(LinkPath()).symLinkTarget();
}

void SimulatorProcess::Collect()
{
    while (process_.canReadLine()) {
        const QString line = QString::fromLatin1(process_.readLine()).trimmed();
        if (line.startsWith("rx "))
            received_ << line;
    }
}

QStringList SimulatorProcess::Received()
{
    // A zero wait moves output already in the pipe into QProcess without blocking.
    process_.waitForReadyRead(0);
    Collect();
    return received_;
}

bool SimulatorProcess::WaitForReceived(const QString &line, qsizetype after, std::chrono::milliseconds deadline)
{
    // after skips earlier entries: with after taken as Received().size() before an action, only
    // lines caused by that action match.
    return WaitFor([&] { return Received().indexOf(line, after) >= 0; }, deadline);
}

void SimulatorProcess::Quiet()
{
    ::kill(static_cast<pid_t>(process_.processId()), SIGUSR1);
}

void SimulatorProcess::Unplug()
{
    ::kill(static_cast<pid_t>(process_.processId()), SIGUSR2);
}

void SimulatorProcess::Kill()
{
    process_.kill();
    process_.waitForFinished(5000);
    // Collecting after the exit keeps the lines the simulator wrote before it died.
    Collect();
}
