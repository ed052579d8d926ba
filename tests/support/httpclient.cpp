/*
 * A small blocking HTTP/1.1 client for tests over raw sockets. ParseResponse splits a whole
 * response into status, headers and body, decoding a chunked body. HttpConnection reads a response
 * step by step: ReadHead parses up to the blank line and, for a chunked body, routes later bytes
 * through chunks_ so that buffer_ holds decoded data. ReadUntil and ReadToEnd then read in slices
 * of at most 100 ms. HttpExchange and HttpGet send one request and parse everything received until
 * the server closes.
 */
#include "tests/support/httpclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Header names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::chrono::milliseconds Left(Clock::time_point end)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
}

// The chunked body's data; what follows an incomplete chunk is left out.
std::string DecodeChunks(std::string_view raw)
{
    std::string body;
    while (true) {
        const std::size_t lineEnd = raw.find("\r\n");
        if (lineEnd == std::string_view::npos)
            break;
        // The hexadecimal size stops at the first non-hex character, such as a chunk extension;
        // for example, "1a\r\n" gives 26.
        const std::size_t size = std::strtoul(std::string(raw.substr(0, lineEnd)).c_str(), nullptr, 16);
        // A zero size marks the last chunk; a chunk whose data has not all arrived ends the
        // decoding too.
        if (size == 0 || raw.size() < lineEnd + 2 + size)
            break;
        body.append(raw.substr(lineEnd + 2, size));
        // Skips the CRLF after the data; min keeps the prefix removal within raw when that CRLF is
        // missing.
        raw.remove_prefix(std::min(raw.size(), lineEnd + 2 + size + 2));
    }
    return body;
}

} // namespace

bool HttpResponse::HasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &header) { return SameName(header.first, name); });
}

// Gives the first match, and an empty string both for an absent header and for an empty one;
// HasHeader tells the two apart.
std::string HttpResponse::Header(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (SameName(key, name))
            return value;
    return {};
}

// extraHeaders are pasted in as they are, so each must end in CRLF, as in "Range: bytes=0-\r\n".
// Connection: close makes the server end the connection, which ReadToEnd waits for.
std::string RequestText(std::string_view method, std::string_view path, std::string_view extraHeaders)
{
    std::string text;
    text.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n");
    text.append(extraHeaders).append("\r\n");
    return text;
}

HttpResponse ParseResponse(const std::string &raw)
{
    HttpResponse response;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    // A malformed response comes back as a default HttpResponse with no headers.
    if (headEnd == std::string::npos || !raw.starts_with("HTTP/1."))
        return response;
    std::string_view head(raw.data(), headEnd);
    const std::size_t firstLineEnd = std::min(head.find("\r\n"), head.size());
    const std::size_t space = head.find(' ');
    if (space == std::string_view::npos || space > firstLineEnd)
        return response;
    // The three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
    response.status = std::atoi(std::string(head.substr(space + 1, 3)).c_str());
    head.remove_prefix(firstLineEnd);
    while (!head.empty()) {
        // Each pass drops the CRLF that ends the previous line. Lines without a colon are skipped,
        // and only leading spaces are trimmed from values.
        head.remove_prefix(std::min<std::size_t>(2, head.size()));
        const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
        const std::string_view line = head.substr(0, lineEnd);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            response.headers.emplace_back(line.substr(0, colon), value);
        }
        head.remove_prefix(lineEnd);
    }
    const std::string_view body = std::string_view(raw).substr(headEnd + 4);
    response.body = SameName(response.Header("Transfer-Encoding"), "chunked") ? DecodeChunks(body) : std::string(body);
    return response;
}

// address must be an IPv4 or IPv6 literal; a host name returns before any socket is made. The
// optional source binding works for IPv4 only, with port 0 so that the kernel picks the local
// port.
HttpConnection::HttpConnection(const std::string &address, int port, int receiveBuffer, const std::string &source)
{
    sockaddr_storage storage{};
    socklen_t size = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        size = sizeof *v6;
    } else {
        return;
    }
    fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // Set before connect, so that the buffer size is in place when the connection is set up.
    if (receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (!source.empty()
        && (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1
            || ::bind(fd_, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&storage), size) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

HttpConnection::~HttpConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// True means keep waiting: data came, the timeout passed, or a transient error occurred. False
// means there is no socket or the peer closed it. Once the head has said the body is chunked, raw
// bytes land in chunks_ and buffer_ only gets decoded data.
bool HttpConnection::ReadSome(std::chrono::milliseconds timeout)
{
    if (fd_ < 0 || closed_)
        return false;
    pollfd descriptor{fd_, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(timeout.count()));
    // errno is looked at only when poll failed; a plain timeout returns true before it.
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
        if (chunked_) {
            chunks_.append(chunk, static_cast<std::size_t>(got));
            Dechunk();
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    // A recv of 0 is the peer closing, and any other error is treated the same; closed_ then ends
    // ReadSome and ReadToEnd for good.
    closed_ = true;
    return false;
}

// Also polls for input while the peer is still open, so that what the server sends during a long
// upload is read into the buffers meanwhile. Returns true only when every byte went out before the
// deadline.
bool HttpConnection::Send(std::string_view bytes, std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (fd_ >= 0 && !bytes.empty() && Clock::now() < end) {
        pollfd descriptor{fd_, static_cast<short>(POLLOUT | (closed_ ? 0 : POLLIN)), 0};
        if (::poll(&descriptor, 1, static_cast<int>(Left(end).count())) <= 0)
            continue;
        // POLLHUP also leads to a read, which sets closed_.
        if (descriptor.revents & (POLLIN | POLLHUP))
            ReadSome(std::chrono::milliseconds(0));
        if (descriptor.revents & POLLERR)
            return false;
        if (descriptor.revents & POLLOUT) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            else if (sent < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
    }
    return bytes.empty();
}

// Waits until the size line, the data and its trailing CRLF have all arrived. For example,
// "5\r\nhello\r\n" needs 1 + 2 + 5 + 2 = 10 bytes. A zero-size chunk adds nothing and is erased
// once its CRLF is there.
void HttpConnection::Dechunk()
{
    while (true) {
        const std::size_t lineEnd = chunks_.find("\r\n");
        if (lineEnd == std::string::npos)
            return;
        const std::size_t size = std::strtoul(chunks_.substr(0, lineEnd).c_str(), nullptr, 16);
        if (chunks_.size() < lineEnd + 2 + size + 2)
            return;
        buffer_.append(chunks_, lineEnd + 2, size);
        chunks_.erase(0, lineEnd + 2 + size + 2);
    }
}

HttpResponse HttpConnection::ReadHead(std::chrono::milliseconds deadline)
{
    std::string head;
    // Bytes read past the blank line stay in buffer_ as the start of the body.
    if (!ReadUntil("\r\n\r\n", deadline, &head))
        return {};
    HttpResponse response = ParseResponse(head);
    if (SameName(response.Header("Transfer-Encoding"), "chunked")) {
        chunked_ = true;
        // buffer_ is cleared after the move because a moved-from string's content is unspecified.
        chunks_ = std::move(buffer_);
        buffer_.clear();
        Dechunk();
    }
    return response;
}

// Consumes everything through needle, copying it into taken when given, and leaves the rest
// buffered. It waits in slices of at most 100 ms so the deadline is checked between reads.
bool HttpConnection::ReadUntil(std::string_view needle, std::chrono::milliseconds deadline, std::string *taken)
{
    const auto end = Clock::now() + deadline;
    while (true) {
        const std::size_t at = buffer_.find(needle);
        if (at != std::string::npos) {
            if (taken)
                taken->assign(buffer_, 0, at + needle.size());
            buffer_.erase(0, at + needle.size());
            return true;
        }
        if (Clock::now() >= end || !ReadSome(std::min(Left(end), std::chrono::milliseconds(100))))
            return false;
    }
}

// Returns whether the peer closed before the deadline; what came meanwhile stays buffered.
bool HttpConnection::ReadToEnd(std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (!closed_ && fd_ >= 0 && Clock::now() < end)
        ReadSome(std::min(Left(end), std::chrono::milliseconds(100)));
    return closed_;
}

HttpResponse HttpExchange(const std::string &address, int port, const std::string &request,
                          std::chrono::milliseconds deadline)
{
    // Reading gets only the time the send left of the one deadline.
    const auto end = Clock::now() + deadline;
    HttpConnection connection(address, port);
    if (!connection.Connected())
        return {};
    connection.Send(request, deadline);
    connection.ReadToEnd(Left(end));
    return ParseResponse(connection.Received());
}

HttpResponse HttpGet(int port, std::string_view path, std::string_view extraHeaders)
{
    // Uses the header's default deadline; a response of any status comes back whole, and an empty
    // HttpResponse comes back when no connection could be made.
    return HttpExchange("127.0.0.1", port, RequestText("GET", path, extraHeaders));
}
