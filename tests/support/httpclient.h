#pragma once

// A small HTTP/1.1 client on a plain socket, for tests of a server on the
// loopback: whole requests that close their connection, and a connection
// kept open to read a stream from. Every read has a deadline.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpResponse {
    int status = 0; // 0: no whole status line and headers arrived
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // as received, or decoded when chunked

    bool HasHeader(std::string_view name) const;
    // The first header of that name, ignoring case; empty when absent.
    std::string Header(std::string_view name) const;
};

// A request's text with the Host header "localhost" and Connection: close; extraHeaders
// are whole lines, each ending in "\r\n".
std::string RequestText(std::string_view method, std::string_view path, std::string_view extraHeaders = {});

// The response as far as it arrived, with its body as it came.
HttpResponse ParseResponse(const std::string &raw);

class HttpConnection {
public:
    // Connects at once; Connected() tells whether it did. receiveBuffer,
    // when not 0, makes the socket's receive buffer that small; source, when
    // given, is the address it connects from (any of 127.0.0.0/8 on the loopback).
    HttpConnection(const std::string &address, int port, int receiveBuffer = 0, const std::string &source = {});
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    bool Connected() const { return fd_ >= 0; }
    // Sends these bytes while reading what comes back, so that a server that
    // answers early and closes is still heard; false when it could not send all.
    bool Send(std::string_view bytes, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Reads until the bytes not yet taken contain needle, then takes them up to
    // its end (into taken when given); false when it did not arrive within the deadline.
    bool ReadUntil(std::string_view needle, std::chrono::milliseconds deadline, std::string *taken = nullptr);
    // Reads and takes the response's status line and headers; from then on a
    // chunked body is received decoded. Status 0 when they did not arrive.
    HttpResponse ReadHead(std::chrono::milliseconds deadline);
    // Reads until the peer closes; false when it did not within the deadline.
    bool ReadToEnd(std::chrono::milliseconds deadline);
    // The bytes received and not yet taken.
    const std::string &Received() const { return buffer_; }
    bool PeerClosed() const { return closed_; }

private:
    // Reads what there is, waiting up to timeout for something; false when nothing more will come.
    bool ReadSome(std::chrono::milliseconds timeout);
    void Dechunk();

    int fd_ = -1;
    std::string buffer_;
    bool chunked_ = false;
    std::string chunks_; // what arrived of a chunked body, not yet decoded
    bool closed_ = false;
};

// One whole request (see RequestText) and its response, read until the
// server closes the connection or the deadline passes.
HttpResponse HttpExchange(const std::string &address, int port, const std::string &request,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10));
// A GET of path on the IPv4 loopback.
HttpResponse HttpGet(int port, std::string_view path, std::string_view extraHeaders = {});
