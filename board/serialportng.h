#pragma once

// The serial link to the board. A worker thread owns the device: it opens it,
// reads, writes, groups received bytes into clusters by the cluster rule and
// hands each one on as a queued signal, and closes it. The thread that owns
// this object only asks (open, send, close) and never waits for the device,
// but in the destructor, which lets the closing command leave first.
//
// The link shows nothing: what happens to the line (opened, could not be
// opened and why, lost) is only reported through LineChanged, which nothing
// need listen to. It opens only a character device that takes terminal
// settings, and at close puts back the settings it found.

#include "board/linestate.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <termios.h>
#include <thread>
#include <variant>

class TSerialPortNG : public QObject {
    Q_OBJECT
public:
    explicit TSerialPortNG(QObject *parent = nullptr);
    // Closes the port as SetActive(false) does, and waits for the worker: the
    // last command leaves within its write time-out before this returns.
    ~TSerialPortNG() override;

    // The device path to open; on an open port it only takes effect at the
    // next opening.
    void SetCommPort(const QString &device) { commPort_ = device; }
    const QString &CommPort() const { return commPort_; }

    void SetBaudRate(std::uint32_t baud) { baudRate_ = baud; }

    // true asks the worker to open the port; LineChanged tells the outcome
    // (it stays closed when the device cannot be opened, is held by another
    // program or is not a serial port). false asks it to send what is
    // pending, within its write time-out, then purge and close. Both return
    // at once.
    void SetActive(bool active);
    // Closes the port with a last command: it leaves after any pending write,
    // within its own write time-out, before the port is purged and closed.
    // Nothing is sent when the port is neither open nor being opened.
    void CloseWith(const QByteArray &finalCommand);
    // Open, and not asked to close.
    bool Active() const { return active_.load(); }
    // Whether the worker holds no device, opened or being closed.
    bool Released() const;

    // Hands the bytes to the worker and returns at once. Bytes given while an
    // earlier write is still pending, or while the port is closed, are dropped.
    void SendText(const QByteArray &text);
    bool SendInProgress() const { return sendInProgress_.load(); }

signals:
    // Each received cluster, in the order received, on the thread that made
    // the link; the worker hands it over and never waits.
    void ClusterReceived(const QByteArray &cluster);
    // Each opening's outcome, and a device that vanished while open (the port
    // is then closed), in order with the clusters, likewise.
    void LineChanged(const varnix::LineEvent &event);

private:
    struct OpenRequest {
        QByteArray path;
        QString device;
        std::uint32_t baud = 0;
    };

    void Run();
    // Why a device was not opened.
    struct Refusal {
        varnix::LineState state = varnix::LineState::NotFound;
        int error = 0;
    };
    int OpenDevice(const OpenRequest &request, Refusal &refusal);
    // Serves the device until a close is asked for (true) or it hangs up.
    bool Serve(int fd, std::uint64_t closeTicket);
    bool ServiceWrite(int fd);
    std::int64_t DrainWrite(int fd);
    void FinishAndRelease(int fd);
    void Report(varnix::LineState state, const QString &device, int error = 0);
    using Delivery = std::variant<QByteArray, varnix::LineEvent>;
    // On the worker: queues what the signals carry and asks the link's
    // thread, once, to emit what is queued.
    void HandOver(Delivery delivery);
    // On the link's thread.
    void Deliver();
    void Release(int fd);
    void Notify();
    void DrainNotify();
    bool StopRequested(std::uint64_t closeTicket) const
    {
        return closeTicket != closeTickets_.load() || quit_.load();
    }

    QString commPort_;
    std::uint32_t baudRate_ = 19200;

    // What the worker hands over, under a lock of our own, so that every
    // tool that checks threads sees the hand-over, whatever event loop
    // carries the wake-up.
    std::mutex deliveryMutex_;
    std::deque<Delivery> deliveries_;
    bool deliveryAsked_ = false;

    std::atomic<bool> active_{false};
    std::atomic<bool> sendInProgress_{false};
    std::atomic<bool> quit_{false};
    // Raised by each request to close; the worker serves a device until it moves.
    std::atomic<std::uint64_t> closeTickets_{0};

    // The requests to the worker, and whether it holds a device.
    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool openWanted_ = false;
    OpenRequest openRequest_;
    bool holding_ = false;
    // The close ticket of the device held: another one means it is closing.
    std::uint64_t holdTicket_ = 0;
    // The terminal settings the device had when it was opened, put back at
    // close; the worker's alone.
    termios foundSettings_{};

    // The bytes of the pending write, set by SendText before it raises
    // sendInProgress_ and taken by the worker after it sees the flag.
    std::mutex txMutex_;
    QByteArray txPending_;
    std::int64_t txDeadlineMs_ = 0;
    // The last command of CloseWith, sent after the pending write.
    QByteArray finalCommand_;

    // Wakes the worker: a request, a send, a close.
    int notifyFd_ = -1;
    std::thread worker_;
};
