#pragma once

// A TCP server on a free loopback port that is no MQTT broker: it answers
// the first bytes of every connection with a fixed reply, or with nothing,
// and keeps the connection open until the client closes it or the peer ends.

#include <QByteArray>

#include <thread>

class TcpPeer {
public:
    // reply empty: it accepts and never says a word.
    explicit TcpPeer(QByteArray reply);
    ~TcpPeer();
    TcpPeer(const TcpPeer &) = delete;
    TcpPeer &operator=(const TcpPeer &) = delete;

    int Port() const { return port_; }

private:
    void Serve();

    QByteArray reply_;
    int listener_ = -1;
    int wake_ = -1;
    int port_ = 0;
    std::thread thread_;
};
