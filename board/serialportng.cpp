#include "board/serialportng.h"

#include "board/clusterrule.h"
#include "board/linktiming.h"
#include "base/workersignals.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

using varnix::ClusterRule;
using varnix::LineState;
namespace LinkTiming = varnix::LinkTiming;

namespace {

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

speed_t SpeedFor(std::uint32_t baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B19200;
    }
}

// 8N1, no flow control of any kind, every byte passed unchanged, reads that
// return at once with whatever is queued.
void ApplyLineSettings(int fd, termios tio, std::uint32_t baud)
{
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, SpeedFor(baud));
    cfsetospeed(&tio, SpeedFor(baud));
    tcsetattr(fd, TCSANOW, &tio);
}

// A pseudo-terminal has no modem lines; the board link goes on without them.
void RaiseModemLines(int fd)
{
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIS, &dtr);
    int rts = TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &rts);
}

// Sum of the line-error counters; -1 where the device keeps none.
long LineErrorCount(int fd)
{
    serial_icounter_struct counts{};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return -1;
    return long(counts.frame) + counts.overrun + counts.parity + counts.brk + counts.buf_overrun;
}

bool HungUp(short revents)
{
    return revents & (POLLHUP | POLLERR | POLLNVAL);
}

QString GroupOf(const QByteArray &path)
{
    struct stat st{};
    if (stat(path.constData(), &st) != 0)
        return {};
    const group *owner = getgrgid(st.st_gid);
    return owner ? QString::fromLocal8Bit(owner->gr_name) : QString();
}

} // namespace

TSerialPortNG::TSerialPortNG(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<varnix::LineEvent>();
    notifyFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    worker_ = std::thread([this] {
        LeaveSignalsToMainThread();
        Run();
    });
}

TSerialPortNG::~TSerialPortNG()
{
    {
        std::lock_guard lock(stateMutex_);
        openWanted_ = false;
        active_ = false;
        quit_ = true;
    }
    stateChanged_.notify_all();
    Notify();
    worker_.join();
    close(notifyFd_);
}

void TSerialPortNG::SetActive(bool active)
{
    {
        std::lock_guard lock(stateMutex_);
        if (active) {
            // Already open, or being opened: once is enough.
            if (openWanted_ || (holding_ && holdTicket_ == closeTickets_.load()))
                return;
            // Copies of the worker's own, not sharing the caller's reference
            // counts across the threads.
            const QByteArray path = commPort_.toLocal8Bit();
            openRequest_.path = QByteArray(path.constData(), path.size());
            openRequest_.device = QString(commPort_.constData(), commPort_.size());
            openRequest_.baud = baudRate_;
            openWanted_ = true;
        } else {
            openWanted_ = false;
            active_ = false;
            if (holding_)
                ++closeTickets_;
        }
    }
    stateChanged_.notify_all();
    Notify();
}

void TSerialPortNG::CloseWith(const QByteArray &finalCommand)
{
    {
        std::lock_guard lock(stateMutex_);
        if (!holding_)
            return;
    }
    {
        std::lock_guard lock(txMutex_);
        finalCommand_ = QByteArray(finalCommand.constData(), finalCommand.size());
    }
    SetActive(false);
}

bool TSerialPortNG::Released() const
{
    std::lock_guard lock(stateMutex_);
    return !holding_;
}

void TSerialPortNG::Report(LineState state, const QString &device, int error)
{
    varnix::LineEvent event;
    event.state = state;
    event.error = error;
    event.device = device;
    if (state == LineState::NoPermission)
        event.group = GroupOf(device.toLocal8Bit());
    HandOver(std::move(event));
}

void TSerialPortNG::HandOver(Delivery delivery)
{
    bool ask = false;
    {
        std::lock_guard lock(deliveryMutex_);
        deliveries_.push_back(std::move(delivery));
        ask = !std::exchange(deliveryAsked_, true);
    }
    if (ask)
        QMetaObject::invokeMethod(this, &TSerialPortNG::Deliver, Qt::QueuedConnection);
}

void TSerialPortNG::Deliver()
{
    std::deque<Delivery> ready;
    {
        std::lock_guard lock(deliveryMutex_);
        ready.swap(deliveries_);
        deliveryAsked_ = false;
    }
    for (const Delivery &delivery : ready) {
        if (const auto *cluster = std::get_if<QByteArray>(&delivery))
            emit ClusterReceived(*cluster);
        else
            emit LineChanged(std::get<varnix::LineEvent>(delivery));
    }
}

void TSerialPortNG::SendText(const QByteArray &text)
{
    if (text.isEmpty() || !active_.load() || sendInProgress_.load())
        return;
    {
        std::lock_guard lock(txMutex_);
        txPending_ = QByteArray(text.constData(), text.size());
        txDeadlineMs_ = NowMs() + LinkTiming::WriteTimeoutMs(text.size());
    }
    sendInProgress_ = true;
    Notify();
}

void TSerialPortNG::Notify()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(notifyFd_, &one, sizeof one);
}

void TSerialPortNG::DrainNotify()
{
    std::uint64_t count;
    [[maybe_unused]] auto n = read(notifyFd_, &count, sizeof count);
}

void TSerialPortNG::Run()
{
    for (;;) {
        OpenRequest request;
        std::uint64_t ticket;
        {
            std::unique_lock lock(stateMutex_);
            stateChanged_.wait(lock, [this] { return quit_.load() || openWanted_; });
            if (quit_)
                return;
            openWanted_ = false;
            request = std::move(openRequest_);
            ticket = closeTickets_.load();
            holdTicket_ = ticket;
            holding_ = true;
        }
        bool lost = false;
        Refusal refusal;
        const int fd = OpenDevice(request, refusal);
        if (fd >= 0) {
            {
                std::lock_guard lock(stateMutex_);
                active_ = ticket == closeTickets_.load() && !quit_.load();
            }
            Report(LineState::Connected, request.device);
            if (Serve(fd, ticket)) {
                FinishAndRelease(fd);
            } else {
                Release(fd);
                lost = true;
            }
        }
        sendInProgress_ = false;
        {
            std::lock_guard lock(stateMutex_);
            holding_ = false;
            if (lost)
                active_ = false;
        }
        {
            std::lock_guard lock(txMutex_);
            finalCommand_.clear();
            txPending_.clear();
        }
        stateChanged_.notify_all();
        // After the device is let go, so that a new opening asked for on
        // hearing of this one's end is not taken for this one.
        if (lost)
            Report(LineState::Lost, request.device);
        else if (fd < 0)
            Report(refusal.state, request.device, refusal.error);
    }
}

int TSerialPortNG::OpenDevice(const OpenRequest &request, Refusal &refusal)
{
    const QByteArray &path = request.path;
    // Only a character device is opened at all: opening a FIFO or a socket
    // may already disturb whoever is at its other end.
    struct stat st{};
    if (stat(path.constData(), &st) != 0) {
        const int error = errno;
        refusal = {varnix::OpenFailureState(error), error};
        return -1;
    }
    if (!S_ISCHR(st.st_mode)) {
        refusal = {LineState::NotSerial, 0};
        return -1;
    }
    const int fd = open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        refusal = {varnix::OpenFailureState(error), error};
        return -1;
    }
    termios found{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || tcgetattr(fd, &found) != 0) {
        const int error = errno;
        close(fd);
        refusal = {LineState::NotSerial, error};
        return -1;
    }
    // The master side of a new pseudo-terminal (/dev/ptmx) takes terminal
    // settings too, but nothing is ever at its other end.
    int terminalNumber = 0;
    if (ioctl(fd, TIOCGPTN, &terminalNumber) == 0) {
        close(fd);
        refusal = {LineState::NotSerial, 0};
        return -1;
    }
    // The lock is what other programs that lock see.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        refusal = {LineState::Busy, error};
        return -1;
    }
    // Exclusive mode set on a line nobody locks is not taken as a holder:
    // it outlives a program killed while holding a pseudo-terminal (a
    // simulator's, a network bridge's), and would keep the line shut until
    // the other end restarts. Anyone else but root is refused by the mode at
    // open already.
    ioctl(fd, TIOCEXCL);
    foundSettings_ = found;
    ApplyLineSettings(fd, found, request.baud);
    RaiseModemLines(fd);
    return fd;
}

bool TSerialPortNG::Serve(int fd, std::uint64_t closeTicket)
{
    std::int64_t t0 = NowMs();
    long lineErrors = LineErrorCount(fd);
    while (!StopRequested(closeTicket)) {
        const std::int64_t now = NowMs();
        int waiting = 0;
        if (ioctl(fd, TIOCINQ, &waiting) != 0)
            return false;
        ServiceWrite(fd);

        const long errors = LineErrorCount(fd);
        const bool lineError = errors != lineErrors;
        lineErrors = errors;
        const auto elapsed = static_cast<std::uint32_t>(now - t0);
        if (waiting == 0) {
            t0 = now;
        } else if (ClusterRule::ShouldTake(waiting, elapsed, lineError)) {
            QByteArray bytes(waiting, Qt::Uninitialized);
            const ssize_t got = read(fd, bytes.data(), bytes.size());
            bytes.resize(got > 0 ? got : 0);
            HandOver(std::move(bytes));
            t0 = NowMs();
            continue;
        }

        pollfd fds[2] = {{notifyFd_, POLLIN, 0}, {fd, 0, 0}};
        // While bytes wait for their cluster, only the clock and the
        // notifier can end the wait; watching input then would spin.
        if (waiting == 0)
            fds[1].events |= POLLIN;
        if (sendInProgress_.load())
            fds[1].events |= POLLOUT;
        // With nothing waiting and nothing to send, only a line event can
        // change anything, so an idle link does not wake at all.
        const bool idle = waiting == 0 && !sendInProgress_.load();
        poll(fds, 2, idle ? -1 : ClusterRule::WaitMs(waiting, elapsed));
        if (fds[0].revents & POLLIN)
            DrainNotify();
        // A pulled adapter or a closed far end reports a hang-up on every
        // poll: let go of the device at once, and the link goes quiet.
        if (HungUp(fds[1].revents))
            return false;
        // The wait watched for input, so the queue stayed empty until it ended.
        if (waiting == 0)
            t0 = NowMs();
    }
    return true;
}

// Writes what the pending write still holds; true once it is over, because it
// completed, failed or ran out of time.
bool TSerialPortNG::ServiceWrite(int fd)
{
    if (!sendInProgress_.load())
        return true;
    std::lock_guard lock(txMutex_);
    while (!txPending_.isEmpty()) {
        const ssize_t n = write(fd, txPending_.constData(), txPending_.size());
        if (n > 0) {
            txPending_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && NowMs() < txDeadlineMs_)
            return false;
        break;
    }
    txPending_.clear();
    sendInProgress_ = false;
    return true;
}

// Lets the pending write finish within its time-out; the deadline it had.
std::int64_t TSerialPortNG::DrainWrite(int fd)
{
    std::int64_t deadline;
    {
        std::lock_guard lock(txMutex_);
        deadline = sendInProgress_.load() ? txDeadlineMs_ : NowMs();
    }
    while (!ServiceWrite(fd) && NowMs() < deadline) {
        pollfd out = {fd, POLLOUT, 0};
        poll(&out, 1, 5);
        if (HungUp(out.revents))
            break;
    }
    return deadline;
}

// Lets the pending write and then the last command (the closing "F") leave
// the line, each within its write time-out, before the queues are purged and
// the device released.
void TSerialPortNG::FinishAndRelease(int fd)
{
    std::int64_t deadline = DrainWrite(fd);
    {
        std::lock_guard lock(txMutex_);
        if (!finalCommand_.isEmpty()) {
            txPending_ = std::move(finalCommand_);
            finalCommand_.clear();
            txDeadlineMs_ = NowMs() + LinkTiming::WriteTimeoutMs(txPending_.size());
            sendInProgress_ = true;
        }
    }
    if (sendInProgress_.load())
        deadline = DrainWrite(fd);
    int queued = 0;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && NowMs() < deadline)
        poll(nullptr, 0, 2);
    sendInProgress_ = false;
    // Purging the output of a drained line would still discard what a
    // pseudo-terminal's far end has not read yet, the closing "F" included.
    tcflush(fd, queued > 0 ? TCIOFLUSH : TCIFLUSH);
    Release(fd);
}

// Leaves the device as it was found: its terminal settings, and no exclusive
// mode, so that a terminal or a line shared with other tools works again.
void TSerialPortNG::Release(int fd)
{
    tcsetattr(fd, TCSANOW, &foundSettings_);
    ioctl(fd, TIOCNXCL);
    close(fd);
}
