#pragma once

// A listening socket on a free port of the IPv4 loopback, held as another
// program would hold it, until released or destroyed.

class HeldPort {
public:
    HeldPort();
    ~HeldPort() { Release(); }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    // 0 when no port could be had.
    int Port() const { return port_; }
    // Nothing listens on the port any more; it keeps its number.
    void Release();

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port that nothing listens on now; whoever takes it later may
// find it taken again, and then tries another.
int FreePort();
