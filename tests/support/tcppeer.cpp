/*
 * Runs a loopback TCP listener on a port the kernel picks, served by one thread that polls it
 * together with an eventfd. The destructor writes the eventfd to stop that thread, joins it, then
 * closes both descriptors. Each accepted connection gets the reply at most once, on its first
 * successful read.
 */
#include "tests/support/tcppeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

TcpPeer::TcpPeer(QByteArray reply)
    : reply_(std::move(reply))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the zeroed address lets bind choose a free port; getsockname then reads the chosen
    // one back into address.
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("no loopback port to listen on");
    port_ = ntohs(address.sin_port);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread(&TcpPeer::Serve, this);
}

TcpPeer::~TcpPeer()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    ::close(listener_);
}

void TcpPeer::Serve()
{
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    // Slots 0 and 1 are the eventfd and the listener, marked answered so that answered stays
    // indexed like fds; clients start at index 2.
    std::vector<bool> answered = {true, true};
    while (true) {
        ::poll(fds.data(), fds.size(), 1000);
        // Any event on the eventfd, which only the destructor writes, ends the loop.
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                fds.push_back({client, POLLIN, 0});
                answered.push_back(false);
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            // Incoming bytes are discarded; end of stream or an error closes the client.
            if (::read(fds[i].fd, buffer, sizeof buffer) <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1; // poll skips it from now on
                continue;
            }
            if (!answered[i] && !reply_.isEmpty()) {
                [[maybe_unused]] auto sent = ::send(fds[i].fd, reply_.constData(), reply_.size(), MSG_NOSIGNAL);
            }
            answered[i] = true;
        }
    }
    for (std::size_t i = 2; i < fds.size(); ++i)
        if (fds[i].fd >= 0)
            ::close(fds[i].fd);
}
