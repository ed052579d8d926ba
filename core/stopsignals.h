#pragma once

// The signals that ask a program to stop (SIGTERM, SIGINT, SIGHUP; a logout
// or systemd sends them) as a Qt signal on the event loop's thread, and
// SIGUSR1, with which a person acknowledges the alarms of a program that has
// no window (systemctl kill --signal=SIGUSR1). The handler only writes to a
// pipe; the event loop reads it. One at a time in a program.

#include <QObject>

class QSocketNotifier;

namespace varnix {

class TStopSignals : public QObject {
    Q_OBJECT
public:
    explicit TStopSignals(QObject *parent = nullptr);
    ~TStopSignals() override;

signals:
    void StopRequested();
    void AcknowledgeRequested();

private:
    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace varnix
