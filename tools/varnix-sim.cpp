// The board simulator: plays a Varnix-S on a pseudo-terminal, for the tests
// and for anyone without a board.
//
//   varnix-sim --link PATH [--interval MS] [--random SEED] [--flood]
//              [--fixed COUNT[,COUNT...]] [--duration S]
//              [--unplug-every S] [--unplugged MS]
//
// It makes PATH a symbolic link to its pseudo-terminal, answers the read
// commands "k" to "o" with a frame of channel 1 to 5, and prints every byte it
// receives, one per line ("rx 6b k"). Of its own it sends a frame of the next
// channel every MS milliseconds with --interval, random bytes at random
// moments with --random, or frames of every channel as fast as the line takes
// them with --flood. A frame's count follows a slow wave per channel, or is
// fixed with --fixed: the first COUNT for channel 1, the next for channel 2,
// the last for the remaining channels. SIGUSR1 ends the traffic of its own;
// it then only answers. It stops on SIGINT or SIGTERM, or after S seconds.
//
// Unplugging, as a USB adapter pulled out: the link is removed and the line
// hangs up; after the unplugged time (--unplugged, 2000 ms by default) a new
// pseudo-terminal appears behind the same link. It happens every S seconds
// with --unplug-every, and at once on SIGUSR2.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;
volatile std::sig_atomic_t quiet = 0;
volatile std::sig_atomic_t unplugNow = 0;

void Stop(int)
{
    stopping = 1;
}

void Quiet(int)
{
    quiet = 1;
}

void UnplugNow(int)
{
    unplugNow = 1;
}

// The board's end of the line, and the far end it holds open.
struct Line {
    int master = -1;
    int slave = -1;
};

// A new pseudo-terminal behind the link.
bool Plug(const std::string &link, Line &line)
{
    line.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) {
        std::perror("varnix-sim: pseudo-terminal");
        return false;
    }
    // A full line must not block the answers to the commands.
    fcntl(line.master, F_SETFL, fcntl(line.master, F_GETFL) | O_NONBLOCK);
    const char *slaveName = ptsname(line.master);
    // Holding the far end open keeps the line up while the monitor is not
    // connected, and raw mode passes every byte unchanged.
    line.slave = open(slaveName, O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(line.slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(line.slave, TCSANOW, &tio);

    unlink(link.c_str());
    if (symlink(slaveName, link.c_str()) != 0) {
        std::perror("varnix-sim: symlink");
        return false;
    }
    std::printf("varnix-sim: board on %s (%s)\n", link.c_str(), slaveName);
    std::fflush(stdout);
    return true;
}

void Unplug(const std::string &link, Line &line)
{
    unlink(link.c_str());
    close(line.slave);
    close(line.master);
    line = Line{};
    std::printf("varnix-sim: unplugged\n");
    std::fflush(stdout);
}

double Seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::vector<unsigned> fixedCounts;

// A slow wave per channel, so that the displays move, unless fixed.
unsigned CountFor(unsigned channel, double t)
{
    if (!fixedCounts.empty())
        return fixedCounts[std::min<std::size_t>(channel, fixedCounts.size() - 1)];
    const double phase = t / (8.0 + 2.0 * channel) * 2 * M_PI + channel;
    return static_cast<unsigned>(std::lround(511.5 + 480 * std::sin(phase)));
}

std::string Frame(unsigned channel, double t)
{
    const unsigned count = CountFor(channel, t);
    return {static_cast<char>(count & 0xFF), static_cast<char>((channel << 4) | (count >> 8))};
}

// Bytes sent but not yet taken by the line. Each is marked as an answer to
// a command or as traffic of its own, so that going quiet drops only the
// latter: a command read in the same moment still gets its answer.
class Outgoing {
public:
    void Add(const std::string &more, bool answer)
    {
        bytes_ += more;
        answers_.append(more.size(), answer ? '\1' : '\0');
    }
    void Sent(std::size_t n)
    {
        bytes_.erase(0, n);
        answers_.erase(0, n);
    }
    void DropOwn()
    {
        std::string bytes;
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            if (answers_[i])
                bytes += bytes_[i];
        bytes_ = bytes;
        answers_.assign(bytes_.size(), '\1');
    }
    void Clear()
    {
        bytes_.clear();
        answers_.clear();
    }
    const std::string &Bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::string answers_;
};

bool ParseCounts(const char *text)
{
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char *end = nullptr;
        const long count = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || count < 0 || count > 1023)
            return false;
        fixedCounts.push_back(static_cast<unsigned>(count));
    }
    return !fixedCounts.empty();
}

int Usage()
{
    std::fprintf(stderr, "usage: varnix-sim --link PATH [--interval MS] [--random SEED] [--flood]"
                         " [--fixed COUNT[,COUNT...]] [--duration S] [--unplug-every S] [--unplugged MS]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    std::string link;
    int intervalMs = 0;
    long seed = -1;
    bool flood = false;
    double duration = 0;
    double unplugEvery = 0;
    double unpluggedFor = 2.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--flood") {
            flood = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const char *value = argv[++i];
        if (arg == "--link")
            link = value;
        else if (arg == "--interval")
            intervalMs = std::atoi(value);
        else if (arg == "--random")
            seed = std::atol(value);
        else if (arg == "--duration")
            duration = std::atof(value);
        else if (arg == "--unplug-every")
            unplugEvery = std::atof(value);
        else if (arg == "--unplugged")
            unpluggedFor = std::atof(value) / 1000.0;
        else if (arg == "--fixed") {
            if (!ParseCounts(value))
                return Usage();
        } else
            return Usage();
    }
    if (link.empty())
        return Usage();

    // Before the board is announced: whoever read the announcement may
    // signal at once, and a default action would end the simulator.
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    std::signal(SIGUSR1, Quiet);
    std::signal(SIGUSR2, UnplugNow);
    Line line;
    if (!Plug(link, line))
        return 1;

    std::mt19937 random(static_cast<unsigned>(seed));
    const double start = Seconds();
    double next = start + intervalMs / 1000.0;
    unsigned nextChannel = 0;
    Outgoing outgoing;
    bool quieted = false;
    double nextUnplug = unplugEvery > 0 ? start + unplugEvery : 0;
    double plugBackAt = 0;
    while (!stopping && (duration <= 0 || Seconds() - start < duration)) {
        const double now = Seconds();
        if (line.master >= 0 && (unplugNow || (nextUnplug > 0 && now >= nextUnplug))) {
            unplugNow = 0;
            Unplug(link, line);
            outgoing.Clear();
            plugBackAt = now + unpluggedFor;
            if (unplugEvery > 0)
                nextUnplug = plugBackAt + unplugEvery;
        }
        if (line.master < 0) {
            if (now >= plugBackAt && !Plug(link, line))
                return 1;
            if (line.master < 0) {
                poll(nullptr, 0, std::clamp(int((plugBackAt - now) * 1000) + 1, 1, 100));
                continue;
            }
        }
        if (quiet) {
            if (!quieted)
                outgoing.DropOwn();
            quieted = true;
        } else if (flood) {
            while (outgoing.Bytes().size() < 4096) {
                outgoing.Add(Frame(nextChannel, now - start), false);
                nextChannel = (nextChannel + 1) % 5;
            }
        } else if (seed >= 0 && now >= next) {
            const int count = 1 + static_cast<int>(random() % 4);
            std::string bytes;
            for (int i = 0; i < count; ++i)
                bytes += static_cast<char>(random());
            outgoing.Add(bytes, false);
            next = now + (random() % 600) / 1000.0;
        } else if (intervalMs > 0 && now >= next) {
            outgoing.Add(Frame(nextChannel, now - start), false);
            nextChannel = (nextChannel + 1) % 5;
            next += intervalMs / 1000.0;
        }
        if (!outgoing.Bytes().empty()) {
            const ssize_t n = write(line.master, outgoing.Bytes().data(), outgoing.Bytes().size());
            if (n > 0)
                outgoing.Sent(static_cast<std::size_t>(n));
        }

        const bool timed = !quiet && (seed >= 0 || intervalMs > 0);
        const int waitMs = timed ? std::clamp(int((next - Seconds()) * 1000), 0, 100) : 100;
        const bool sending = !outgoing.Bytes().empty() || (flood && !quiet);
        pollfd wait = {line.master, short(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (poll(&wait, 1, waitMs) <= 0 || !(wait.revents & POLLIN))
            continue;
        unsigned char buffer[256];
        const ssize_t n = read(line.master, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char byte = buffer[i];
            std::printf("rx %02x %c\n", byte, byte >= 0x20 && byte < 0x7F ? byte : '.');
            if (byte >= 'k' && byte <= 'o')
                outgoing.Add(Frame(byte - 'k', Seconds() - start), true);
        }
        std::fflush(stdout);
    }
    unlink(link.c_str());
    close(line.slave);
    close(line.master);
    return 0;
}
