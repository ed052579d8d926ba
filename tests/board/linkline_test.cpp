// What the link reports about its line, what it refuses to open, how it
// leaves a device at close, its closing command and its reconnecting.

#include "board/linkreconnect.h"
#include "board/serialportng.h"

#include "tests/support/ptyboard.h"
#include "tests/support/qtprint.h"

#include "tests/support/targetcommand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using varnix::LineState;

namespace {

// A link whose reported line events are kept.
struct WatchedLink {
    // Every LineChanged event is kept in order. The link itself is the connection's context, so
    // the connection ends when the link is destroyed.
    WatchedLink()
    {
        QObject::connect(&link, &TSerialPortNG::LineChanged, &link,
                         [this](const varnix::LineEvent &event) { events.push_back(event); });
    }
    std::vector<LineState> States() const
    {
        std::vector<LineState> states;
        for (const auto &event : events)
            states.push_back(event.state);
        return states;
    }
    // Returns true once the latest event, not just any earlier one, has the given state, or false
    // after the deadline, 5 s by default.
    bool WaitForState(LineState state, std::chrono::milliseconds deadline = 5s)
    {
        return WaitFor([&] { return !events.empty() && events.back().state == state; }, deadline);
    }
    // Asks for the port to open and waits for the outcome.
    void Open()
    {
        // Counting from the events already seen lets Open be called again on the same link, each
        // call waiting for one new report whatever its state.
        const std::size_t before = events.size();
        link.SetActive(true);
        EXPECT_TRUE(WaitFor([&] { return events.size() > before; }));
    }

    TSerialPortNG link;
    std::vector<varnix::LineEvent> events;
};

// Returns the CPU time this process has used, in seconds. An idle wait that costs much of it means
// the link is spinning on a descriptor.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Unlike WatchedLink::Open, this waits for Active, so it suits only ports that are expected to
// open.
void Open(TSerialPortNG &link)
{
    link.SetActive(true);
    EXPECT_TRUE(WaitFor([&] { return link.Active(); }));
}

// CloseWith sends its text before closing, and Released tells when the link has let go of the
// device.
void Close(TSerialPortNG &link)
{
    link.CloseWith("F");
    EXPECT_TRUE(WaitFor([&] { return link.Released(); }));
}

// Opens the device as another program would: not as the controlling terminal and without blocking.
// The descriptor is used to hold locks or to read and set the terminal's settings.
int OpenSlave(const QString &path)
{
    return open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

} // namespace

TEST(LinkLine, OpeningReportsConnected)
{
    PtyBoard board;
    WatchedLink w;
    w.link.SetCommPort(board.DevicePath());
    w.Open();
    ASSERT_TRUE(w.link.Active());
    EXPECT_EQ(w.States(), std::vector{LineState::Connected});
    EXPECT_EQ(w.events[0].device, board.DevicePath());
}

TEST(LinkLine, ANonexistentDeviceIsNotFound)
{
    WatchedLink w;
    w.link.SetCommPort("/nonexistent/ttyUSB7");
    w.Open();
    EXPECT_FALSE(w.link.Active());
    EXPECT_EQ(w.States(), std::vector{LineState::NotFound});
}

TEST(LinkLine, ADeviceHeldByAnotherProgramIsBusy)
{
    PtyBoard board;
    const int holder = OpenSlave(board.DevicePath());
    ASSERT_GE(holder, 0);
    WatchedLink w;
    w.link.SetCommPort(board.DevicePath());

    // An exclusive flock held on another descriptor makes the link's open report Busy. After
    // unlocking, the same link opens and adds Connected after it.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    w.Open();
    EXPECT_FALSE(w.link.Active());
    flock(holder, LOCK_UN);

    w.Open();
    EXPECT_TRUE(w.link.Active());
    EXPECT_EQ(w.States(), (std::vector{LineState::Busy, LineState::Connected}));
    w.link.SetActive(false);
    close(holder);
}

// A program killed while it held the line leaves the terminal's exclusive
// mode set with nobody behind it; the next monitor takes the line.
TEST(LinkLine, ExclusiveModeLeftByAProgramNoLongerThereDoesNotKeepTheLineBusy)
{
    PtyBoard board;
    const int holder = OpenSlave(board.DevicePath());
    ASSERT_GE(holder, 0);
    // The exclusive flag stays on the terminal after this close, yet the link below must still
    // open it and report only Connected.
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    close(holder);

    WatchedLink w;
    w.link.SetCommPort(board.DevicePath());
    w.Open();
    EXPECT_TRUE(w.link.Active());
    EXPECT_EQ(w.States(), (std::vector{LineState::Connected}));
    w.link.SetActive(false);
}

// Each of these exists but takes no terminal settings: the link neither
// reads nor writes it, and does not spin.
TEST(LinkLine, WhatIsNotASerialPortIsNeverReadOrWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This content is read back at the end and must be unchanged.
        f.write("\xff\x13 unchanged");
    }
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const int fifoReader = open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    const int fifoWriter = open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    // Two bytes wait in the FIFO. Finding exactly two there at the end shows the link neither took
    // them nor added any.
    ASSERT_EQ(write(fifoWriter, "\xff\x13", 2), 2);
    const QString socketPath = dir.filePath("socket");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.toLocal8Bit().constData());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QDir(dir.path()).mkdir("folder");
    const QString link = dir.filePath("link-to-file");
    ASSERT_TRUE(QFile::link(file, link));

    // A regular file, a FIFO, a bound socket, a folder, a symbolic link to the file, and two
    // character devices that are not terminals.
    for (const QString &path : {file, fifo, socketPath, dir.filePath("folder"), link, QString("/dev/null"),
                                QString("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        WatchedLink w;
        int handled = 0;
        QObject::connect(&w.link, &TSerialPortNG::ClusterReceived, &w.link, [&](const QByteArray &) { ++handled; });
        w.link.SetCommPort(path);
        w.Open();
        EXPECT_FALSE(w.link.Active());
        EXPECT_EQ(w.States(), std::vector{LineState::NotSerial});
        // A send is asked for on the unopened link; the idle 300 ms after it must cost under 0.1 s
        // of CPU.
        w.link.SendText("k");
        const double cpuBefore = CpuSeconds();
        QTest::qWait(300);
        EXPECT_LT(CpuSeconds() - cpuBefore, 0.1);
        w.link.CloseWith("F");
        // No cluster may have been received from any of these paths.
        EXPECT_EQ(handled, 0);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xff\x13 unchanged"));
    char fromFifo[8] = {};
    EXPECT_EQ(read(fifoReader, fromFifo, sizeof fromFifo), 2) << "the FIFO was read or written";
    close(fifoReader);
    close(fifoWriter);
    close(sock);
}

TEST(LinkLine, ClosingPutsBackTheTerminalSettingsAndClearsExclusiveMode)
{
    PtyBoard board;
    // Opened before the link, so the test can set and read the terminal settings from outside it.
    const int watcher = OpenSlave(board.DevicePath());
    ASSERT_GE(watcher, 0);
    // A terminal as a shell leaves it: cooked, echoing, at 9600 baud.
    termios cooked{};
    ASSERT_EQ(tcgetattr(watcher, &cooked), 0);
    cooked.c_iflag = ICRNL | IXON;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CREAD;
    cooked.c_cc[VMIN] = 1;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    ASSERT_EQ(tcsetattr(watcher, TCSANOW, &cooked), 0);
    termios before{};
    tcgetattr(watcher, &before);

    TSerialPortNG link;
    link.SetCommPort(board.DevicePath());
    Open(link);
    ASSERT_TRUE(link.Active());
    termios during{};
    tcgetattr(watcher, &during);
    // Canonical input and echo switched off show that the link put the line into raw mode while
    // open.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the link did not set the line up";
    // qemu-user does not pass this query on: under emulation the exclusive
    // mode goes unchecked, and the native run checks it.
    const bool emulated = !TargetEmulator().isEmpty();
    int exclusive = 0;
    // The check runs whenever the query works. It is skipped only when the query fails under an
    // emulator, and a native failure stops the test.
    if (ioctl(watcher, TIOCGEXCL, &exclusive) == 0 || !emulated) {
        ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
    }

    Close(link);
    termios after{};
    ASSERT_EQ(tcgetattr(watcher, &after), 0);
    // The flags, output speed and VMIN must be back to what they were before the link opened.
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    // After closing, the exclusive flag must be off again, under the same skip rule as above.
    if (ioctl(watcher, TIOCGEXCL, &exclusive) == 0 || !emulated) {
        ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
    }
    close(watcher);
}

TEST(LinkLine, TheClosingCommandWaitsForThePendingWrite)
{
    PtyBoard board;
    TSerialPortNG link;
    link.SetCommPort(board.DevicePath());
    Open(link);
    ASSERT_TRUE(link.Active());
    link.SendText("k");
    link.CloseWith("F");
    // CloseWith returns with Active already false, yet the board still receives the pending k and
    // then F, in that order.
    EXPECT_FALSE(link.Active());
    QByteArray received;
    WaitFor([&] {
        received += board.Receive(10ms);
        return received.size() >= 2;
    }, 2s);
    EXPECT_EQ(received, QByteArray("kF"));
}

TEST(LinkLine, ClosingAPortThatNeverOpenedSendsNothing)
{
    WatchedLink w;
    w.link.SetCommPort("/nonexistent/ttyACM3");
    w.Open();
    w.link.CloseWith("F");
    EXPECT_FALSE(w.link.Active());
    // A port that never opened counts as released at once.
    EXPECT_TRUE(w.link.Released());
}

TEST(LinkLine, AVanishedDeviceIsReportedLostAndThePortCloses)
{
    auto board = std::make_unique<PtyBoard>();
    WatchedLink w;
    w.link.SetCommPort(board->DevicePath());
    w.Open();
    // Lost follows Connected, and the port no longer counts as active.
    board->Vanish();
    ASSERT_TRUE(w.WaitForState(LineState::Lost));
    EXPECT_FALSE(w.link.Active());
    EXPECT_EQ(w.States(), (std::vector{LineState::Connected, LineState::Lost}));
}

// The device behind a symbolic link vanishes; a new one appears behind the
// same link, and the link opens it again by itself.
TEST(LinkLine, ReconnectsToTheSameDevicePath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("board");
    auto board = std::make_unique<PtyBoard>();
    // The link is given the symbolic link, so a new pseudo-terminal placed behind the same name is
    // the device it reopens.
    ASSERT_TRUE(QFile::link(board->DevicePath(), path));
    WatchedLink w;
    // TLinkReconnect watches the link, and its Waiting is true while it is waiting for the device
    // to come back.
    TLinkReconnect reconnect(w.link);
    int clusters = 0;
    QObject::connect(&w.link, &TSerialPortNG::ClusterReceived, &w.link, [&](const QByteArray &) { ++clusters; });
    w.link.SetCommPort(path);
    w.Open();
    ASSERT_TRUE(w.link.Active());

    board.reset();
    ASSERT_TRUE(w.WaitForState(LineState::Lost));
    EXPECT_TRUE(reconnect.Waiting());
    // The old link is removed and a new one made to the new pseudo-terminal; the reconnect must
    // find it within 5 s.
    QFile::remove(path);
    board = std::make_unique<PtyBoard>();
    ASSERT_TRUE(QFile::link(board->DevicePath(), path));
    ASSERT_TRUE(w.WaitForState(LineState::Connected, 5s));
    EXPECT_FALSE(reconnect.Waiting());

    // After reconnecting, data flows both ways: the board receives k, and two bytes it sends
    // arrive as exactly one cluster.
    w.link.SendText("k");
    EXPECT_EQ(board->Receive(1s), QByteArray("k"));
    board->Send(QByteArray("\x00\x10", 2));
    EXPECT_TRUE(WaitFor([&] { return clusters == 1; }));
}

TEST(LinkLine, AMissingDeviceIsOpenedOnceItAppearsAndRetriesAreQuiet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("board");
    WatchedLink w;
    TLinkReconnect reconnect(w.link);
    w.link.SetCommPort(path);
    w.Open();
    ASSERT_FALSE(w.link.Active());
    // The 2.5 s of waiting with no device must cost under 0.1 s of CPU.
    const double cpuBefore = CpuSeconds();
    QTest::qWait(2500);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.1);
    // At most one try a second.
    EXPECT_LE(w.events.size(), 4u);

    PtyBoard board;
    ASSERT_TRUE(QFile::link(board.DevicePath(), path));
    ASSERT_TRUE(w.WaitForState(LineState::Connected, 3s));
    reconnect.Stop();
}

TEST(LinkLine, ABusyDeviceIsOpenedOnceReleasedAndStopEndsTheTries)
{
    PtyBoard board;
    const int holder = OpenSlave(board.DevicePath());
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    WatchedLink w;
    TLinkReconnect reconnect(w.link);
    w.link.SetCommPort(board.DevicePath());
    w.Open();
    EXPECT_EQ(w.States(), std::vector{LineState::Busy});
    // Closing the holder's descriptor drops its lock, and the reconnect then opens the line
    // without another Open call.
    close(holder);
    ASSERT_TRUE(w.WaitForState(LineState::Connected, 3s));

    // The link is turned off and must let go first. Then another descriptor locks the device, so
    // the next Open fails and would be retried.
    w.link.SetActive(false);
    ASSERT_TRUE(WaitFor([&] { return w.link.Released(); }));
    const int other = OpenSlave(board.DevicePath());
    flock(other, LOCK_EX | LOCK_NB);
    w.Open();
    reconnect.Stop();
    const auto seen = w.events.size();
    QTest::qWait(1500);
    // No new event may come in 1.5 s once Stop has been called.
    EXPECT_EQ(w.events.size(), seen) << "tried again after Stop()";
    close(other);
}

// The device is given to the group dialout, and the opening runs in a child
// that is an ordinary user outside it.
TEST(LinkLine, ADeviceTheUserMayNotOpenIsNoPermissionWithItsGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the device to another group and dropping to another user need root";
    const group *dialout = getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "no group dialout here";
    PtyBoard board;
    const QByteArray path = board.DevicePath().toLocal8Bit();
    ASSERT_EQ(chown(path.constData(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(path.constData(), 0660), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The alarm ends a child that hangs. WIFEXITED is then false and the test fails instead of
        // waiting forever.
        alarm(10);
        const gid_t none[] = {65534};
        // The supplementary groups are dropped, then the group, then the user: once the user is no
        // longer root, the groups could not be changed. Failure exits with 100.
        if (setgroups(1, none) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(100);
        // The worker is started after the fork: a child has no thread but its own.
        WatchedLink w;
        w.link.SetCommPort(board.DevicePath());
        w.Open();
        // Exactly one report is expected; any other count exits with 101.
        if (w.events.size() != 1)
            _exit(101);
        const bool noPermission = w.events[0].state == LineState::NoPermission;
        const bool named = w.events[0].group == "dialout";
        // The exit status is a bit mask: 1 when the state is NoPermission, 2 when the event names
        // dialout, so both give 3.
        _exit((noPermission ? 1 : 0) | (named ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "1: no permission, 2: group named";
}

// The next pseudo-terminal opened anywhere usually takes the freed number;
// it is someone else's terminal, not the board.
TEST(LinkLine, ALostPseudoTerminalsNumberIsNotTakenAgain)
{
    auto first = std::make_unique<PtyBoard>();
    const QString path = first->DevicePath();
    WatchedLink w;
    TLinkReconnect reconnect(w.link);
    w.link.SetCommPort(path);
    w.Open();
    first.reset();
    ASSERT_TRUE(w.WaitForState(LineState::Lost));
    PtyBoard other;
    // The test applies only when the new pseudo-terminal got the freed device path.
    if (other.DevicePath() != path)
        GTEST_SKIP() << "the number went elsewhere: " << other.DevicePath().toStdString();
    // Over 2.5 s the reconnecting link must not open the stranger's terminal, and nothing may
    // reach it.
    QTest::qWait(2500);
    EXPECT_FALSE(w.link.Active());
    EXPECT_EQ(other.Receive(0ms), QByteArray());
    reconnect.Stop();
}
