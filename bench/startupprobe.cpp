/*
 * Runs a window to its first paint and prints figures on how long that took, or on how busy the
 * process stays afterwards. RunProbe parses the mode, builds the QApplication, installs a
 * FirstExpose filter on it, then builds and shows the window. The filter's callback either prints
 * the start-up line and quits, or waits a second and hands over to MeasureIdle, which samples
 * getrusage over the given seconds. StatusKb and CpuSeconds read the figures from
 * /proc/self/status and rusage. A timeout ends the loop if no expose ever comes.
 */
#include "bench/startupprobe.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

// Returns the number on the field's line of /proc/self/status, e.g. "VmRSS:   51234 kB" gives
// 51234; -1 when the file cannot be opened or no line has the field.
long StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a field from matching a longer name that starts with it.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

double CpuSeconds(const rusage &usage)
{
    // User plus system time in seconds; the microsecond parts are added before dividing, so 0.4 s
    // + 0.7 s gives 1.1.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Calls back once, from the event loop, after the first expose of a window
// has been handled, which is when the widgets have had their first paint.
class FirstExpose : public QObject {
public:
    explicit FirstExpose(std::function<void()> then)
        : then_(std::move(then))
    {
    }

protected:
    // Installed on the application, so it sees events for every object; only a QWindow's Expose
    // counts, and only the first one.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen_ && event->type() == QEvent::Expose && qobject_cast<QWindow *>(watched)) {
            seen_ = true;
            // Deferred to a later turn of the loop, so the callback runs after this expose has
            // been handled rather than inside it.
            QTimer::singleShot(0, this, then_);
        }
        // The event is never consumed.
        return false;
    }

private:
    std::function<void()> then_;
    bool seen_ = false;
};

void MeasureIdle(QApplication &app, int seconds)
{
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    // The captured start values let the callback take differences; e.g. 0.05 s of CPU over 10 s of
    // wall time prints "0.5000 50.000" before the switch rate.
    QTimer::singleShot(std::chrono::seconds(seconds), &app, [&app, before, start] {
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds(after) - CpuSeconds(before);
        const double switches = double(after.ru_nvcsw - before.ru_nvcsw) / wall;
        std::printf("%.4f %.3f %.1f\n", 100 * cpu / wall, cpu * 1000, switches);
        app.quit();
    });
}

} // namespace

int RunProbe(int argc, char *argv[], std::int64_t mainNs,
             const std::function<std::unique_ptr<QWidget>(const QString &settings)> &makeWindow)
{
    // "idle SECONDS SETTINGS" needs four arguments and "startup SETTINGS" three; anything else
    // prints the usage and returns 2.
    const bool idle = argc == 4 && std::strcmp(argv[1], "idle") == 0;
    if (!idle && !(argc == 3 && std::strcmp(argv[1], "startup") == 0)) {
        std::fprintf(stderr, "usage: %s startup SETTINGS | idle SECONDS SETTINGS\n", argv[0]);
        return 2;
    }
    const int idleSeconds = idle ? std::atoi(argv[2]) : 0;
    const QString settings = QString::fromLocal8Bit(argv[argc - 1]);
    const char *forkClock = std::getenv(ForkClockVariable);
    // Without the variable, the fork time is taken as main's time, so both start-up figures come
    // out equal.
    const std::int64_t forkNs = forkClock ? std::atoll(forkClock) : mainNs;

    // Must be set before QApplication is constructed, which is when the platform is picked; a
    // value already set wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FirstExpose filter([&] {
        const std::int64_t shownNs = MonotonicNs();
        if (!idle) {
            std::printf("%.3f %.3f %ld\n", (shownNs - forkNs) / 1e6, (shownNs - mainNs) / 1e6, StatusKb("VmRSS"));
            app.quit();
            return;
        }
        // A second to settle, so that the start-up's own work is not counted.
        QTimer::singleShot(std::chrono::seconds(1), &app, [&app, idleSeconds] { MeasureIdle(app, idleSeconds); });
    });
    // Installed before the window is built, so the window's first expose cannot be missed.
    app.installEventFilter(&filter);
    const std::unique_ptr<QWidget> window = makeWindow(settings);
    window->show();
    // Ends a run whose window never exposes; idle mode gets its measuring seconds added to the
    // limit.
    QTimer::singleShot(std::chrono::seconds(10 + idleSeconds), &app, [&app] {
        std::printf("timeout\n");
        app.quit();
    });
    const int status = app.exec();
    std::fflush(stdout);
    return status;
}
