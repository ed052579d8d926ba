/*
 * Turns the stop, reload and acknowledge signals into Qt signals through a self-pipe. The handler
 * writes the signal number as one byte to a non-blocking pipe, and a socket notifier drains that
 * pipe on the event loop. HoldStopSignals blocks the signals until the constructor has installed
 * handlers and then unblocks them. The destructor puts back the handlers that were there before.
 */
#include "core/stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};
int signalPipe = -1;
struct sigaction previous[std::size(HandledSignals)];

void OnSignal(int signal)
{
    // write can change errno; saving and restoring it keeps the interrupted code's errno as it
    // was.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // The pipe is non-blocking, so a full pipe drops the byte and the handler never blocks.
    [[maybe_unused]] auto n = write(signalPipe, &byte, 1);
    errno = saved;
}

void MaskHandledSignals(int how)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : HandledSignals)
        sigaddset(&set, signal);
    pthread_sigmask(how, &set, nullptr);
}

} // namespace

namespace varnix {

void HoldStopSignals()
{
    MaskHandledSignals(SIG_BLOCK);
}

void ReleaseStopSignals()
{
    MaskHandledSignals(SIG_UNBLOCK);
}

TStopSignals::TStopSignals(Hangup hangup, QObject *parent)
    : QObject(parent)
{
    // Without a pipe, no handler is installed and the signals are unblocked to act as they do by
    // default; notifier_ stays null, which the destructor checks.
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        ReleaseStopSignals();
        return;
    }
    signalPipe = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, hangup] {
        char bytes[16];
        bool stop = false, reload = false, acknowledge = false;
        // Reads until the non-blocking pipe is empty, so several signals that arrive together each
        // set their flag once.
        for (ssize_t n; (n = read(pipe_[0], bytes, sizeof bytes)) > 0;) {
            for (ssize_t i = 0; i < n; ++i) {
                // Every other byte means stop, including SIGHUP when Hangup is Stop.
                if (bytes[i] == SIGUSR1)
                    acknowledge = true;
                else if (bytes[i] == SIGHUP && hangup == Hangup::Reload)
                    reload = true;
                else
                    stop = true;
            }
        }
        if (acknowledge)
            emit AcknowledgeRequested();
        if (reload)
            emit ReloadRequested();
        // Stop is emitted last, after any acknowledge or reload that came with it.
        if (stop)
            emit StopRequested();
    });
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes a system call interrupted by the signal restart instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(HandledSignals); ++i)
        sigaction(HandledSignals[i], &action, &previous[i]);
    // Any that came while they were held is handled now.
    ReleaseStopSignals();
}

TStopSignals::~TStopSignals()
{
    if (!notifier_)
        return;
    for (std::size_t i = 0; i < std::size(HandledSignals); ++i)
        sigaction(HandledSignals[i], &previous[i], nullptr);
    // The old handlers are restored first, so no handler writes to the pipe after it is closed.
    signalPipe = -1;
    delete notifier_;
    close(pipe_[0]);
    close(pipe_[1]);
}

} // namespace varnix
