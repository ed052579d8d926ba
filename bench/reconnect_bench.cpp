// Processor time of a link that waits for its device to come back: missing
// (a dangling link, as a pulled adapter leaves it) and held by another
// program, each for the given number of seconds. Prints the share of one core.

#include "board/linkreconnect.h"
#include "board/serialportng.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs the event loop for `seconds` with a link reconnecting to `device`;
// the share of one core it used, and how many times it tried.
void Measure(const char *what, const QString &device, int seconds)
{
    TSerialPortNG link;
    TLinkReconnect reconnect(link);
    int tries = 0;
    QObject::connect(&link, &TSerialPortNG::LineChanged, &link, [&](const varnix::LineEvent &) { ++tries; });
    link.SetCommPort(device);
    link.SetActive(true);
    const double cpu = CpuSeconds();
    const double wall = WallSeconds();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    const double share = (CpuSeconds() - cpu) / (WallSeconds() - wall);
    std::printf("%-8s %6.3f %% of one core over %d s, %d tries\n", what, share * 100, seconds, tries);
    reconnect.Stop();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;

    QTemporaryDir dir;
    const QString missing = dir.filePath("board");
    symlink("/dev/pts/nonexistent-board", missing.toLocal8Bit().constData());
    Measure("missing", missing, seconds);

    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        return 1;
    flock(slave, LOCK_EX | LOCK_NB);
    Measure("busy", QString::fromLocal8Bit(name), seconds);
    close(slave);
    close(master);
    return 0;
}
