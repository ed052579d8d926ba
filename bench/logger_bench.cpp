// The logger beside the window, on simulated boards:
//   logger_bench [SECONDS [LOGGERS]]
// First the resident memory of one logger reading five channels every
// second against the window's when shown, both on a simulator of their own,
// in the same run: the window on an X server of the bench's own (Xvfb, as a
// user sees it) and, beside it, on the offscreen platform. Then LOGGERS loggers (5 by default) on as
// many simulators, each reading five channels every second for SECONDS (300
// by default): their CPU time together as a share of one core, and how often
// each woke (context switches of all its threads) per second.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct Board {
    QTemporaryDir dir;
    QProcess sim;
    QString Link() const { return dir.filePath("board"); }
    QString Settings() const { return dir.filePath("Varnix.ini"); }
};

std::unique_ptr<Board> StartBoard(const QString &exeDir)
{
    auto board = std::make_unique<Board>();
    board->sim.start(exeDir + "/../tools/varnix-sim", {"--link", board->Link(), "--fixed", "512,1023,256"});
    board->sim.waitForReadyRead(5000);
    QFile settings(board->Settings());
    settings.open(QIODevice::WriteOnly);
    settings.write("[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + board->Link().toLocal8Bit() + "\r\n");
    return board;
}

long StatusKb(qint64 pid, const char *key, const char *file = "status")
{
    QFile status(QString("/proc/%1/%2").arg(pid).arg(file));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// CPU seconds of the process, all its threads.
double CpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    stat.open(QIODevice::ReadOnly);
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of all the process's threads: each is a wake-up.
long Wakeups(qint64 pid)
{
    long total = 0;
    for (const QString &task : QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QString("/proc/%1/task/%2/status").arg(pid).arg(task));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.split(':').value(1).trimmed().toLong();
    }
    return total;
}

void Stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
}

// Xvfb picks a free display number itself and writes it on its output once
// it accepts clients; empty when it cannot start.
QString StartXServer(QProcess &server)
{
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!server.waitForStarted(5000))
        return {};
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    return number.contains('\n') ? ":" + QString::fromLatin1(number.trimmed()) : QString();
}

QProcessEnvironment Platform(const QString &name, const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", name);
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    return environment;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    const int count = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString loggerExe = exeDir + "/../app/varnix-logger";
    const QStringList fiveChannels{"--interval", "1", "--channels", "1,2,3,4,5", "--output", "none"};

    {
        QProcess xServer;
        const QString display = StartXServer(xServer);
        if (display.isEmpty())
            std::printf("Xvfb did not start: the window is measured offscreen only\n");
        auto loggerBoard = StartBoard(exeDir);
        auto shownBoard = StartBoard(exeDir);
        auto offscreenBoard = StartBoard(exeDir);
        QProcess logger, shown, offscreen;
        logger.start(loggerExe, QStringList{"--config", loggerBoard->Settings()} + fiveChannels);
        if (!display.isEmpty()) {
            shown.setProcessEnvironment(Platform("xcb", display));
            shown.start(exeDir + "/../app/Varnix", {"--config", shownBoard->Settings()});
        }
        offscreen.setProcessEnvironment(Platform("offscreen", {}));
        offscreen.start(exeDir + "/../app/Varnix", {"--config", offscreenBoard->Settings()});
        QThread::sleep(5);
        // Resident pages, their share when shared with other processes, and
        // those of the process alone.
        for (const char *key : {"Rss:", "Pss:", "Private_Dirty:"}) {
            const long loggerKb = StatusKb(logger.processId(), key, "smaps_rollup");
            std::printf("%-14s logger %6ld kB (five channels every second)", key, loggerKb);
            if (!display.isEmpty()) {
                const long shownKb = StatusKb(shown.processId(), key, "smaps_rollup");
                std::printf(", window %6ld kB on X: %.3f", shownKb, double(loggerKb) / double(shownKb));
            }
            const long offscreenKb = StatusKb(offscreen.processId(), key, "smaps_rollup");
            std::printf(", window %6ld kB offscreen: %.3f\n", offscreenKb, double(loggerKb) / double(offscreenKb));
        }
        Stop(logger);
        Stop(shown);
        Stop(offscreen);
        Stop(xServer);
        Stop(loggerBoard->sim);
        Stop(shownBoard->sim);
        Stop(offscreenBoard->sim);
    }

    std::vector<std::unique_ptr<Board>> boards;
    std::vector<std::unique_ptr<QProcess>> loggers;
    for (int i = 0; i < count; ++i) {
        boards.push_back(StartBoard(exeDir));
        loggers.push_back(std::make_unique<QProcess>());
        loggers.back()->start(loggerExe, QStringList{"--config", boards.back()->Settings()} + fiveChannels);
        loggers.back()->waitForStarted();
    }
    QThread::sleep(3);
    std::vector<double> cpuBefore;
    std::vector<long> wakeBefore;
    for (const auto &logger : loggers) {
        cpuBefore.push_back(CpuSeconds(logger->processId()));
        wakeBefore.push_back(Wakeups(logger->processId()));
    }
    QThread::sleep(seconds);
    double cpu = 0;
    for (std::size_t i = 0; i < loggers.size(); ++i) {
        const double used = CpuSeconds(loggers[i]->processId()) - cpuBefore[i];
        const long woke = Wakeups(loggers[i]->processId()) - wakeBefore[i];
        cpu += used;
        // A sweep of five commands and five answers wakes it about twenty
        // times: what matters is that it sleeps between sweeps.
        std::printf("logger %zu: %.2f s CPU, %.1f wake-ups a second\n", i + 1, used, double(woke) / seconds);
    }
    std::printf("%d loggers for %d s: %.3f %% of one core together\n", count, seconds, 100.0 * cpu / seconds);
    for (const auto &logger : loggers)
        Stop(*logger);
    for (const auto &board : boards)
        Stop(board->sim);
    return 0;
}
