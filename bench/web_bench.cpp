// What the web page costs the logger, on the board simulator:
//   web_bench [SECONDS [STREAMS]]     # 30 and 100 by default
// One logger reads five channels every second, first with the page off,
// then with it on, STREAMS event streams (/api/eventos) open and /metrics
// scraped once a second. For each run: its CPU over SECONDS as a share of one
// core, VmRSS and VmHWM after SECONDS and twice SECONDS, and the time from a
// reading (its "time") to its line on the logger's standard output; with the
// page on, to its "leitura" event on every stream too. Last, with the streams
// still open, the answer time of /metrics over 1,000 requests, each on a
// fresh connection, then on one connection kept alive.

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, handed on unchanged to the spawned logger.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Wall-clock time rather than Clock, because readings carry calendar times and each latency
// subtracts one from the other.
double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The reading's own time, from the "time" of its JSON payload; 0 when absent.
double ReadingMs(std::string_view json)
{
    // Eight characters, the length of "time":" with its quotes, are skipped to reach the value.
    const std::size_t begin = json.find("\"time\":\"");
    if (begin == std::string_view::npos)
        return 0;
    const std::size_t end = json.find('"', begin + 8);
    const QString text = QString::fromLatin1(json.substr(begin + 8, end - begin - 8));
    // An unparsable time gives an invalid QDateTime; callers keep only results above 0.
    return double(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch());
}

// Samples reported as median, 99th percentile and maximum.
struct Spread {
    std::vector<double> values;
    double At(double share)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        // Sorts in place, then takes index share × count, clamped to the last; with 200 values,
        // 0.5 picks 100, 0.99 picks 198, and 1.0 gives 200, clamped to 199, the maximum.
        return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
    }
    std::string Text(const char *format = "%.1f / %.1f / %.1f")
    {
        // With no samples, "-" is printed instead of numbers.
        if (values.empty())
            return "-";
        char text[96];
        std::snprintf(text, sizeof text, format, At(0.5), At(0.99), At(1.0));
        return text;
    }
};

// From 127.0.3.source when source is not 0: the server takes at most 64
// connections from one address.
int Connect(int port, int source = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (3u << 8) | std::uint32_t(source));
    if (source != 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Binding to port 0 lets the kernel choose a free port, read back by getsockname; the socket is
// closed so the logger can bind that port itself. The port is free only until something else binds
// it, so Measure retries when the page does not come up.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE; after a
        // partial send the loop sends the rest.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// One GET of /metrics on a fresh connection, read until the server closes it.
bool FreshScrape(int port)
{
    const int fd = Connect(port);
    if (fd < 0)
        return false;
    bool ok = SendAll(fd, "GET /metrics HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    std::string answer;
    char buffer[16384];
    // Connection: close was asked for, so recv returning 0 when the server closes marks the end of
    // the answer; an error also ends the loop.
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    // Only the status line is checked, not the body.
    return ok && answer.starts_with("HTTP/1.1 200");
}

// One GET of /metrics on a connection kept open, read to the end of its body;
// closing tells whether the server said it would close the connection after it.
bool KeptScrape(int fd, std::string &pending, bool &closing)
{
    if (!SendAll(fd, "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n"))
        return false;
    char buffer[16384];
    while (true) {
        // Headers end at the first blank line; until it is buffered, more is read.
        const std::size_t head = pending.find("\r\n\r\n");
        if (head != std::string::npos) {
            const std::size_t length = pending.find("Content-Length: ");
            // A Content-Length found only past the headers does not count, so a reply without one
            // in its headers fails.
            if (length == std::string::npos || length > head)
                return false;
            // 16 is the length of "Content-Length: "; e.g. headers ending at 120 with length 3000
            // need 3124 bytes buffered.
            const std::size_t size = std::strtoul(pending.c_str() + length + 16, nullptr, 10);
            if (pending.size() >= head + 4 + size) {
                const bool ok = pending.starts_with("HTTP/1.1 200");
                closing = std::string_view(pending.data(), head).find("Connection: close") != std::string_view::npos;
                // Only this reply is removed; bytes of a next one stay in pending for the next
                // call.
                pending.erase(0, head + 4 + size);
                return ok;
            }
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A close or error before the whole reply has arrived fails the scrape.
        if (n <= 0)
            return false;
        pending.append(buffer, std::size_t(n));
    }
}

// An open /api/eventos: its bytes as they come, the chunked framing taken off.
struct EventStream {
    int fd = -1;
    // raw holds bytes not yet de-chunked; text holds decoded event text waiting for its blank
    // line.
    std::string raw;
    std::string text;
    bool headersDone = false;
    // Count of "leitura" events, reset by Measure when the measured window begins.
    long events = 0;

    // Takes what arrived; each whole "leitura" event gives a latency.
    void Take(const char *bytes, std::size_t size, double arrivalMs, Spread &latency)
    {
        raw.append(bytes, size);
        // The response headers are dropped once, when the first blank line has arrived.
        if (!headersDone) {
            const std::size_t end = raw.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            raw.erase(0, end + 4);
            headersDone = true;
        }
        while (true) {
            const std::size_t line = raw.find("\r\n");
            if (line == std::string::npos)
                break;
            // Each chunk is a hex size line, its data, then CRLF; e.g. "1a\r\n" with 26 bytes
            // needs 32 bytes buffered before it is taken.
            const std::size_t chunk = std::strtoul(raw.c_str(), nullptr, 16);
            if (raw.size() < line + 2 + chunk + 2)
                break;
            text.append(raw, line + 2, chunk);
            raw.erase(0, line + 2 + chunk + 2);
        }
        // Events are separated by blank lines; events of other types are dropped uncounted.
        for (std::size_t end; (end = text.find("\n\n")) != std::string::npos;) {
            const std::string_view event(text.data(), end);
            if (event.starts_with("event: leitura\n")) {
                ++events;
                // The latency runs from the reading's own time to when its bytes were received,
                // not parsed.
                if (const double at = ReadingMs(event); at > 0)
                    latency.values.push_back(arrivalMs - at);
            }
            text.erase(0, end + 2);
        }
    }
};

// CPU seconds, resident and peak resident memory in kB, of one process.
struct Usage {
    double cpuSeconds = 0;
    long rssKb = 0;
    long hwmKb = 0;
};

Usage UsageOf(pid_t pid)
{
    Usage usage;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    stat.open(QIODevice::ReadOnly);
    const QByteArray text = stat.readAll();
    // Split after the last ')' so a command name with spaces cannot shift the fields; index 0 is
    // then the state, so 11 and 12 are utime and stime in clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // E.g. 150 + 30 ticks at 100 per second is 1.8 s.
    usage.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    QFile status(QString("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    // A line that is missing leaves its field at 0.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            usage.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        if (line.startsWith("VmHWM:"))
            usage.hwmKb = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return usage;
}

// The logger as a child whose standard output is a pipe read here, and whose
// standard error goes to a file.
struct Logger {
    pid_t pid = -1;
    // Read end of the pipe carrying the logger's standard output.
    int out = -1;
    // A partial line, kept until its newline arrives.
    std::string pending;

    bool Start(const QString &program, const QString &settings, const QString &errors)
    {
        int pipe[2];
        // Both ends close on exec; the dup2 onto descriptor 1 gives the child a copy without that
        // flag.
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        const QByteArray errorPath = QFile::encodeName(errors);
        // Standard error is opened in the child and truncated, so WaitForFile sees only this
        // start's messages.
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QList<QByteArray> arguments{QFile::encodeName(program), "--config", QFile::encodeName(settings), "--interval",
                                    "1", "--channels", "1,2,3,4,5", "--output", "json"};
        std::vector<char *> argv;
        for (QByteArray &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        out = pipe[0];
        return spawned == 0;
    }

    // Takes what the logger printed; each whole line gives a latency.
    void Read(Spread &latency)
    {
        char buffer[8192];
        // One read per call; Measure calls this only when poll reports the pipe ready.
        const ssize_t n = ::read(out, buffer, sizeof buffer);
        // Taken straight after the read, so parsing time is not counted in the latency.
        const double arrival = NowMs();
        if (n <= 0)
            return;
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            // Lines without a parsable time add no sample.
            if (const double at = ReadingMs(std::string_view(pending.data(), end)); at > 0)
                latency.values.push_back(arrival - at);
            pending.erase(0, end + 1);
        }
    }

    void Stop()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        // Up to 100 checks 100 ms apart, about 10 s, for the child to exit after SIGTERM.
        for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            ::usleep(100000);
        // Still present after the wait, so it is killed and reaped.
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(out);
        // Marks the logger stopped, so a second Stop does nothing.
        pid = -1;
    }
};

struct Run {
    // Usage at the window's start, after SECONDS, and after twice SECONDS.
    Usage at0, atOne, atTwo;
    Spread toStdout;
    Spread toEvent;
    long events = 0;
    long readings = 0;
    // Cleared when the server says it will close the kept connection.
    bool keptAlive = true;
    long scrapes = 0;
    long failedScrapes = 0;
    Spread freshMs;
    Spread keptMs;
};

// Rereads the file every 50 ms until it holds the text or the deadline passes.
bool WaitForFile(const QString &path, const char *text, std::chrono::seconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
        ::usleep(50000);
    }
    return false;
}

// One run of the logger for twice SECONDS, the page on when streams > 0.
bool Measure(const QString &exeDir, int seconds, int streams, Run &run)
{
    QTemporaryDir dir;
    QProcess sim;
    const QString link = dir.filePath("board");
    sim.start(exeDir + "/../tools/varnix-sim", {"--link", link, "--fixed", "512,1023,256"});
    // The simulator's first output is taken as the sign that its link exists.
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return false;
    }
    const QString settings = dir.filePath("Varnix.ini");
    const QString errors = dir.filePath("stderr.txt");
    Logger logger;
    int port = 0;
    // Up to three tries, each with a fresh free port when the page is on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The settings point the logger's COM1 at the simulator's link; the web section is added
        // only with the page on.
        QByteArray text = "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + link.toLocal8Bit() + "\r\n";
        if (streams > 0) {
            port = FreePort();
            text += "[WEB]\r\nAtiva=1\r\nPorta=" + QByteArray::number(port) + "\r\n";
        }
        QFile file(settings);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        file.close();
        if (!logger.Start(exeDir + "/../app/varnix-logger", settings, errors)) {
            std::fprintf(stderr, "the logger did not start\n");
            return false;
        }
        // With the page on, a start counts only once standard error announces the page; otherwise
        // the logger is stopped and tried again.
        if (streams == 0 || WaitForFile(errors, "Página web em", 10s))
            break;
        logger.Stop();
        // -1 makes the check below fail if this was the last try; a later try sets a new port.
        port = -1;
    }
    if (port < 0) {
        std::fprintf(stderr, "the page was not served\n");
        return false;
    }

    std::vector<EventStream> open(std::size_t(std::max(streams, 0)));
    for (std::size_t i = 0; i < open.size(); ++i) {
        EventStream &stream = open[i];
        stream.fd = Connect(port, 1 + int(i / 50) % 250);
        if (stream.fd < 0 || !SendAll(stream.fd, "GET /api/eventos HTTP/1.1\r\nHost: localhost\r\n\r\n")) {
            std::fprintf(stderr, "an event stream could not be opened\n");
            return false;
        }
    }
    // With the page off, the thread exits at once without scraping.
    std::atomic<bool> scraping{streams > 0};
    std::thread scraper([&] {
        while (scraping) {
            // Updated from this thread while the main loop runs; main reads the totals only after
            // join.
            ++run.scrapes;
            if (!FreshScrape(port))
                ++run.failedScrapes;
            std::this_thread::sleep_for(1s);
        }
    });

    // The logger's start and its first sweeps are left out.
    const auto start = Clock::now() + 3s;
    // Two windows of SECONDS each, starting 3 s in.
    const auto one = start + std::chrono::seconds(seconds);
    const auto two = one + std::chrono::seconds(seconds);
    bool startTaken = false, oneTaken = false;
    std::vector<pollfd> fds;
    while (Clock::now() < two) {
        const auto now = Clock::now();
        // Samples and event counts from before the window are discarded, so only what follows
        // start is reported.
        if (!startTaken && now >= start) {
            run.at0 = UsageOf(logger.pid);
            run.toStdout.values.clear();
            run.toEvent.values.clear();
            for (EventStream &stream : open)
                stream.events = 0;
            startTaken = true;
        }
        if (!oneTaken && now >= one) {
            run.atOne = UsageOf(logger.pid);
            oneTaken = true;
        }
        // Rebuilt each turn: the logger's pipe first, then one entry per stream in open's order,
        // so index i maps to open[i - 1].
        fds.assign(1, pollfd{logger.out, POLLIN, 0});
        for (const EventStream &stream : open)
            fds.push_back({stream.fd, POLLIN, 0});
        // The 100 ms timeout lets the window checks run even when nothing arrives.
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        // One arrival time serves everything this poll returned.
        const double arrival = NowMs();
        if (fds[0].revents)
            logger.Read(run.toStdout);
        char buffer[16384];
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // MSG_DONTWAIT keeps a readiness with no data from blocking the loop; a closed or
            // failing stream adds nothing.
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                open[i - 1].Take(buffer, std::size_t(n), arrival, run.toEvent);
        }
    }
    run.atTwo = UsageOf(logger.pid);
    // The scraper stops before the timed /metrics requests below, so they are not mixed with its
    // requests.
    scraping = false;
    scraper.join();
    for (const EventStream &stream : open)
        run.events += stream.events;
    // Each logger line with a time counts as one reading.
    run.readings = long(run.toStdout.values.size());

    if (streams > 0) {
        for (int i = 0; i < 1000; ++i) {
            const auto begin = Clock::now();
            if (!FreshScrape(port))
                ++run.failedScrapes;
            run.freshMs.values.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
        const int kept = Connect(port);
        std::string pending;
        bool closing = false;
        // Stops after 1,000 requests, on a failure, or once the server says it will close.
        for (int i = 0; i < 1000 && kept >= 0 && !closing; ++i) {
            const auto begin = Clock::now();
            if (!KeptScrape(kept, pending, closing)) {
                ++run.failedScrapes;
                break;
            }
            run.keptMs.values.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
        // When the server closed after a reply, the kept-alive timings are not printed.
        run.keptAlive = !closing;
        ::close(kept);
    }
    for (const EventStream &stream : open)
        ::close(stream.fd);
    logger.Stop();
    sim.terminate();
    sim.waitForFinished(5000);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A given SECONDS is at least 1; a given STREAMS below is at least 1 too, so the page is
    // always on in the second run.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int streams = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const QString exeDir = QCoreApplication::applicationDirPath();

    Run off, on;
    std::printf("page off: %d s...\n", 2 * seconds + 3);
    std::fflush(stdout);
    if (!Measure(exeDir, seconds, 0, off))
        return 1;
    std::printf("page on, %d streams, /metrics every second: %d s...\n", streams, 2 * seconds + 3);
    std::fflush(stdout);
    if (!Measure(exeDir, seconds, streams, on))
        return 1;

    // CPU seconds over the first window as a percentage of one core; e.g. 0.6 s over 30 s is
    // 2.00%.
    const double offCpu = 100.0 * (off.atOne.cpuSeconds - off.at0.cpuSeconds) / seconds;
    const double onCpu = 100.0 * (on.atOne.cpuSeconds - on.at0.cpuSeconds) / seconds;
    std::printf("\n%-52s %18s %18s\n", "", "page off", "page on");
    std::printf("%-52s %17.2f%% %17.2f%%   difference %.2f%% (goal < 3%%)\n",
                ("CPU over " + std::to_string(seconds) + " s, share of one core").c_str(), offCpu, onCpu,
                onCpu - offCpu);
    std::printf("%-52s %18ld %18ld\n", ("VmRSS after " + std::to_string(seconds) + " s, kB").c_str(), off.atOne.rssKb,
                on.atOne.rssKb);
    std::printf("%-52s %18ld %18ld\n", ("VmRSS after " + std::to_string(2 * seconds) + " s, kB").c_str(),
                off.atTwo.rssKb, on.atTwo.rssKb);
    std::printf("%-52s %18ld %18ld\n", ("VmHWM after " + std::to_string(seconds) + " s, kB").c_str(), off.atOne.hwmKb,
                on.atOne.hwmKb);
    std::printf("%-52s %18ld %18ld\n", ("VmHWM after " + std::to_string(2 * seconds) + " s, kB").c_str(),
                off.atTwo.hwmKb, on.atTwo.hwmKb);
    std::printf("%-52s %18s %18s\n", "reading to stdout line, ms median / p99 / max", off.toStdout.Text().c_str(),
                on.toStdout.Text().c_str());
    // The page-off run opens no streams, so its column is "-".
    std::printf("%-52s %18s %18s\n", "reading to its event, ms median / p99 / max", "-", on.toEvent.Text().c_str());
    std::printf("%-52s %18ld %18ld\n", "readings printed", off.readings, on.readings);
    std::printf("%-52s %18s %11ld / %ld\n", "events received / readings x streams", "-", on.events,
                on.readings * streams);
    std::printf("%-52s %18s %18ld\n", "scrapes of /metrics failed", "-", on.failedScrapes);
    std::printf("%-52s %18s %18s\n", "/metrics, fresh connection, ms median / p99 / max", "-",
                on.freshMs.Text("%.2f / %.2f / %.2f").c_str());
    std::printf("%-52s %18s %18s\n", "/metrics, kept alive, ms median / p99 / max", "-",
                on.keptAlive ? on.keptMs.Text("%.2f / %.2f / %.2f").c_str() : "closed by the server");
    std::printf("(a reading's time has whole milliseconds: its latencies are up to 1 ms too long)\n");
    return 0;
}
