#pragma once

// The signals that ask a program to stop (SIGTERM, SIGINT, and SIGHUP for a
// window, which a logout hangs up; systemd sends them) as a Qt signal on the
// event loop's thread; SIGHUP, with which a daemon is asked to read its
// settings again (systemctl reload); and SIGUSR1, with which a person
// acknowledges the alarms of a program that has no window (systemctl kill
// --signal=SIGUSR1). The handler only writes to a pipe; the event loop reads
// it. One at a time in a program.

#include <QObject>

class QSocketNotifier;

namespace varnix {

// Blocks these signals in the calling thread, and in every thread it starts
// later: called first in main, one that comes before TStopSignals exists
// waits for it instead of ending the program. TStopSignals unblocks them.
void HoldStopSignals();
// Unblocks them without a handler: a program that only answers (--help)
// ends on them as any program does.
void ReleaseStopSignals();

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // What SIGHUP asks for.
    enum class Hangup { Stop, Reload };

    explicit TStopSignals(Hangup hangup = Hangup::Stop, QObject *parent = nullptr);
    ~TStopSignals() override;

signals:
    void StopRequested();
    void ReloadRequested();
    void AcknowledgeRequested();

private:
    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace varnix
