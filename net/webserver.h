#pragma once

// What the core sees of the web page's server. The implementation, which
// links libmicrohttpd, lives in a plugin loaded only when the page is on
// (see webloader.h), so that a monitor without the page never maps the
// library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnix {

struct WebServerSettings {
    std::string address = "127.0.0.1"; // an IPv4 or IPv6 address, never a name
    int port = 0;
    // With a password every route asks for HTTP Basic authentication; an
    // empty user then takes any name.
    std::string user;
    std::string password;
    bool tls = false;
    std::string certificatePem; // the contents, not the file names
    std::string keyPem;
    // The chart library's file, served as /chart.js; the only file read.
    std::string chartLibraryPath;
    // Connections one client address may hold at once: a browser opens
    // about 6 to a site, and one address must not take the page from others.
    unsigned connectionsPerAddress = 64;
};

// What a certificate and its key hold, as the server would take them.
struct WebTlsCheck {
    // Why each cannot be used, a phrase that follows "o arquivo X"; empty when it can.
    std::string certificateProblem;
    std::string keyProblem;
    std::int64_t expires = 0; // the certificate's end, seconds since the epoch; 0 when unknown
};

// One Server-Sent Event of /api/eventos.
struct WebEvent {
    std::string event;
    std::string data;
};

// What the routes answer, asked on the server's threads at each request.
class WebContent {
public:
    virtual ~WebContent() = default;
    virtual std::string Page() const = 0;     // "/", HTML
    virtual std::string Metrics() const = 0;  // "/metrics", Prometheus' text format
    virtual std::string Readings() const = 0; // "/api/leituras", JSON
    // What each stream of /api/eventos starts with, before any event
    // pushed: the session's present state. Asked while no push can come, so
    // that whatever changes after it reaches the stream.
    virtual std::vector<WebEvent> Present() const = 0;
};

struct WebServerStatus {
    std::size_t streams = 0;            // event streams open
    std::uint64_t droppedStreams = 0;   // closed because their client could not keep up
    int port = 0;                       // the port listened on, 0 when not listening
};

// A server that cannot start: the port in use, an address this machine
// does not have, a certificate that cannot be used. what() is a sentence
// for the user, in Portuguese.
class WebServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WebServer {
public:
    virtual ~WebServer() = default;

    // Listens, serving content until destroyed; called again, it stops
    // listening and listens as the new settings say. Throws WebServerError
    // when it cannot listen; nothing is served then.
    virtual void Start(const WebServerSettings &settings, std::shared_ptr<const WebContent> content) = 0;
    // Sends one Server-Sent Event to every open stream of /api/eventos;
    // never waits on the network. A stream whose client lets its buffer
    // fill is closed.
    virtual void Push(std::string_view event, std::string_view data) = 0;
    virtual WebServerStatus Status() const = 0;
    // What these PEM texts are, told before the server is started with them.
    virtual WebTlsCheck CheckTls(const std::string &certificatePem, const std::string &keyPem) const = 0;
};

// The plugin's one exported symbol: a new server, owned by the caller.
using CreateWebServerFunction = WebServer *(*)();
inline constexpr const char *CreateWebServerSymbol = "varnix_create_web_server";

} // namespace varnix
