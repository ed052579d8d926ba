// Publishing to a real mosquitto started here on a free loopback port:
// readings delivered per second (a burst, then a sustained 5,000 a second),
// and the display latency of the real window with publishing off and on.
//
//   mqtt_bench [BURST [LATENCY_READINGS]]    (defaults 50000 and 30)

#include "app/formprincipal.h"
#include "app/networkpage.h"
#include "core/readingpublisher.h"
#include "bench/benchboard.h"
#include "net/pluginloader.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The rate offered by the sustained run, and the rate the burst must reach for the bench to exit
// with 0.
constexpr double GoalPerSecond = 5000;

int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so bind lets the kernel pick a free loopback port, which
    // getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    // The socket is closed before returning, so the port is only known to have been free when it
    // was read, and mosquitto binds it afterwards.
    return ntohs(address.sin_port);
}

class Broker {
public:
    Broker()
    {
        port = FreePort();
        QFile conf(dir.filePath("mosquitto.conf"));
        conf.open(QIODevice::WriteOnly);
        // The broker listens on loopback only, accepts clients without credentials and writes no
        // log.
        conf.write("listener " + QByteArray::number(port) + " 127.0.0.1\nallow_anonymous true\nlog_dest none\n");
        // When the effective user is known, the config names it as mosquitto's user, so the broker
        // runs as the bench's own user.
        if (const passwd *user = ::getpwuid(::geteuid()))
            conf.write(QByteArray("user ") + user->pw_name + "\n");
        conf.close();
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start("mosquitto", {"-c", conf.fileName()});
        // Probes with a connect of up to 100 ms and a 20 ms pause, 200 times, so roughly 24 s at
        // most before giving up with exit code 2.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", port);
            if (probe.waitForConnected(100))
                return;
            QThread::msleep(20);
        }
        std::fprintf(stderr, "mqtt_bench: mosquitto did not start\n");
        std::exit(2);
    }
    ~Broker()
    {
        // The process is asked to terminate and given 5 s; it is not killed if it lingers.
        process.terminate();
        process.waitForFinished(5000);
    }
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
};

// Every field comes from n, so readings differ. For n = 1027 the channel is 2, the count is 3 and
// the display is 3, and the time is the base plus 1027 ms.
varnix::ShownReading Reading(int n)
{
    varnix::ShownReading r;
    r.timeMs = 1796995801250 + n;
    r.utcOffsetMinutes = -180;
    r.shown.reading = {static_cast<unsigned>(n % 5), static_cast<unsigned>(n % 1024), (n % 1024) * varnix::VoltsPerCount};
    r.shown.display = n % 5 + 1;
    r.shown.text = "4,995 V";
    r.title = "Canal";
    r.unit = "V";
    return r;
}

// Polls every 5 ms for up to 10 s and returns the publisher even if it never connected; the
// callers then wait on its delivered count.
std::unique_ptr<varnix::Publisher> Connected(int port)
{
    auto publisher = varnix::CreatePublisher(QCoreApplication::applicationDirPath().toStdString());
    varnix::PublisherSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.topicPrefix = "varnix/bench";
    publisher->Start(settings);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (publisher->Status().state != varnix::LinkState::Connected && Clock::now() < deadline)
        QThread::msleep(5);
    return publisher;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Publishes `count` readings at once and waits for the broker to acknowledge all.
double Burst(int port, int count)
{
    auto publisher = Connected(port);
    const auto start = Clock::now();
    for (int n = 0; n < count; ++n)
        publisher->Publish(varnix::ReadingMessage("varnix/bench", Reading(n)));
    // The timing runs until the broker has acknowledged every reading, so the rate counts delivery
    // and not only queueing.
    while (publisher->Status().delivered < static_cast<std::uint64_t>(count))
        QThread::msleep(1);
    return count / Seconds(Clock::now() - start);
}

// Publishes at `rate` a second for `seconds`; the largest backlog seen and the rate delivered.
std::pair<std::size_t, double> Paced(int port, double rate, int seconds)
{
    auto publisher = Connected(port);
    const auto start = Clock::now();
    // For example, 5000 a second for 5 s gives 25,000 readings.
    const int total = static_cast<int>(rate * seconds);
    std::size_t worst = 0;
    for (int n = 0; n < total; ++n) {
        // Reading n is due n / rate seconds after the start, so reading 2500 at 5000 a second is
        // due at 0.5 s. Yielding instead of sleeping keeps the pacing finer than a millisecond.
        const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / rate));
        while (Clock::now() < due)
            std::this_thread::yield();
        publisher->Publish(varnix::ReadingMessage("varnix/bench", Reading(n)));
        // The backlog is sampled only on every 100th publish, so worst is the largest sampled
        // value.
        if (n % 100 == 0)
            worst = std::max(worst, publisher->Status().waiting);
    }
    while (publisher->Status().delivered < static_cast<std::uint64_t>(total))
        QThread::msleep(1);
    // The delivered rate spans the whole run, including the final wait for acknowledgements.
    return {worst, total / Seconds(Clock::now() - start)};
}

void Serve(QEventLoop &loop, std::chrono::milliseconds span)
{
    // The loop runs for span unless something quits it earlier.
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// Frame written to display changed, in the real window, and the cost of
// handing one reading to everything that takes it.
std::pair<std::vector<double>, double> WindowLatency(int port, bool publishing, int readings)
{
    BenchBoard board;
    QFile settings(board.SettingsPath());
    settings.open(QIODevice::Append);
    // The MQTT section is appended before the window is built, so the window reads it at start;
    // Ativa switches publishing on or off.
    settings.write("[MQTT]\r\nServidor=127.0.0.1\r\nPorta=" + QByteArray::number(port) + "\r\nAtiva="
                   + (publishing ? "1" : "0") + "\r\n");
    settings.close();
    TFormPrincipal form(board.SettingsPath());
    form.show();
    {
        QEventLoop settle;
        Serve(settle, std::chrono::milliseconds(500));
    }
    bool changed = false;
    Clock::time_point changedAt;
    QEventLoop *waiting = nullptr;
    // waiting is set only while a frame is awaited, so a change that lands during the quiet pause
    // records its time without quitting any loop.
    for (QLineEdit *display : form.Displays)
        QObject::connect(display, &QLineEdit::textChanged, [&] {
            changedAt = Clock::now();
            changed = true;
            if (waiting)
                waiting->quit();
        });
    std::vector<double> latencies;
    for (int k = 0; k < readings; ++k) {
        QEventLoop quiet;
        // The 100 ms pause lets earlier updates finish before changed is cleared.
        Serve(quiet, std::chrono::milliseconds(100));
        changed = false;
        const auto writtenAt = Clock::now();
        // The frames alternate channels 0 and 1, and each channel gets a new value every time. For
        // k = 5 the frame is channel 1, value 3, and channel 1 had value 2 at k = 3.
        board.SendFrame(k % 2, 1 + (k / 2) % 1000);
        QEventLoop loop;
        waiting = &loop;
        Serve(loop, std::chrono::seconds(2));
        waiting = nullptr;
        // A frame that changes no display within 2 s is left out of the latencies.
        if (changed)
            latencies.push_back(std::chrono::duration<double, std::milli>(changedAt - writtenAt).count());
    }
    constexpr int HandOvers = 20000;
    const auto start = Clock::now();
    // Emitting the signal directly skips the board and times only the receivers of ReadingShown,
    // averaged over 20,000 emits.
    for (int n = 0; n < HandOvers; ++n)
        emit form.Core.ReadingShown(Reading(n));
    const double perReadingUs = Seconds(Clock::now() - start) * 1e6 / HandOvers;
    form.close();
    return {latencies, perReadingUs};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // std::max stops a zero or unparsable argument, which atoi turns into 0, from giving an empty
    // run.
    const int burst = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int readings = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    Broker broker;

    const double burstRate = Burst(broker.port, burst);
    std::printf("burst: %d readings acknowledged at %.0f a second\n", burst, burstRate);
    const auto [backlog, pacedRate] = Paced(broker.port, GoalPerSecond, 5);
    std::printf("sustained: %.0f a second offered for 5 s, delivered at %.0f a second, largest backlog %zu\n",
                GoalPerSecond, pacedRate, backlog);

    // Each call builds its own board and window, so the off and on runs do not share state.
    auto [off, offHandOver] = WindowLatency(broker.port, false, readings);
    auto [on, onHandOver] = WindowLatency(broker.port, true, readings);
    // Both sets are sorted before the median and 99th percentile are taken from them.
    std::sort(off.begin(), off.end());
    std::sort(on.begin(), on.end());
    std::printf("display latency, publishing off: median %.2f ms  p99 %.2f ms  (%zu readings)\n", Percentile(off, 0.5),
                Percentile(off, 0.99), off.size());
    std::printf("display latency, publishing on:  median %.2f ms  p99 %.2f ms  (%zu readings)\n", Percentile(on, 0.5),
                Percentile(on, 0.99), on.size());
    std::printf("hand-over of one shown reading: off %.2f us  on %.2f us\n", offHandOver, onHandOver);
    // The bench exits with 0 only if the burst reached the goal rate and the largest sampled
    // backlog stayed below 5000.
    return burstRate >= GoalPerSecond && backlog < 5000 ? 0 : 1;
}
