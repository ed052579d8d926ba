#pragma once

// Closes the window when the program gets SIGTERM, SIGINT or SIGHUP (a
// logout sends these), as its close button does: the closing command is sent
// and the port closed. The signal handler only writes to a pipe; the event
// loop reads it and does the closing. One at a time in a program.

#include <QObject>

class QSocketNotifier;
class QWidget;

class TSignalClose : public QObject {
    Q_OBJECT
public:
    explicit TSignalClose(QWidget &window);
    ~TSignalClose() override;

private:
    QWidget &window_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
};
