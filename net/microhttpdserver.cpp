// The web page's server on libmicrohttpd. Each connection has a thread of
// its own, so that an event stream's thread can sleep on a condition
// variable until an event comes instead of polling; the listening socket is
// made here, so that a port in use or an address this machine lacks is told
// exactly.

#include "net/webserver.h"

#include "base/smallfile.h"
#include "net/basicauth.h"
#include "net/tlsfiles.h"
#include "net/webhost.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace varnix {

namespace {

using Clock = std::chrono::steady_clock;

// What one stream may hold for a client that does not read before it is closed.
constexpr std::size_t StreamBufferLimit = 256 * 1024;
// Silence after which a stream sends a comment, so that a vanished client is found.
constexpr auto KeepAliveInterval = std::chrono::seconds(15);
// The longest a stream's thread sleeps before it looks at the stop flag again.
constexpr auto StreamWait = std::chrono::seconds(1);
constexpr std::size_t StreamBlockSize = 4096;
constexpr unsigned ConnectionTimeoutSeconds = 5;
// A request's headers come whole within this, from the connection or the end
// of the last answer; libmicrohttpd's own timeout counts idle time only.
constexpr auto RequestDeadline = std::chrono::seconds(ConnectionTimeoutSeconds);
// The longest the sweep of deadlines sleeps.
constexpr auto SweepWait = std::chrono::seconds(1);
// Data sent and not acknowledged for this long ends the connection: a
// client that vanished without closing is otherwise kept until TCP gives up,
// about 15 minutes later.
constexpr unsigned VanishedClientMs = 30000;
// The machine's names and addresses are looked up again, when a Host is not
// among them, at most this often.
constexpr auto NamesRefresh = std::chrono::seconds(10);
constexpr unsigned ConnectionLimit = 1024;
constexpr std::size_t ThreadStackSize = 256 * 1024;
// Bounds the request line and headers a client may send.
constexpr std::size_t ConnectionMemoryLimit = 32 * 1024;
constexpr int ListenBacklog = 64;
// A chart library larger than this is not the one meant.
constexpr std::size_t ChartLibraryLimit = 16 * 1024 * 1024;

constexpr std::string_view StreamStart = "retry: 2000\n\n";
constexpr std::string_view KeepAlive = ": \n\n";
constexpr const char *Allowed = "GET, HEAD";
constexpr const char *AuthenticateHeader = R"(Basic realm="Varnix", charset="UTF-8")";
constexpr const char *TextType = "text/plain; charset=utf-8";
constexpr const char *FramePolicy = "frame-ancestors 'none'";

enum class Route { Page, Metrics, Readings, ChartLibrary, Events, None };

Route RouteOf(std::string_view path)
{
    static constexpr std::pair<std::string_view, Route> Routes[] = {
        {"/", Route::Page},
        {"/metrics", Route::Metrics},
        {"/api/leituras", Route::Readings},
        {"/chart.js", Route::ChartLibrary},
        {"/api/eventos", Route::Events},
    };
    for (const auto &[name, route] : Routes)
        if (path == name)
            return route;
    return Route::None;
}

// Equal texts, in a time that depends on their lengths only.
bool SameSecret(std::string_view given, std::string_view expected)
{
    const std::size_t length = std::max(given.size(), expected.size());
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= a ^ b;
    }
    return difference == 0;
}

// A connection as the sweep of deadlines sees it.
struct Tracked {
    int fd = -1;
    bool awaiting = true; // the headers of a request have not all come yet
    Clock::time_point deadline;
};

bool IsWildcard(const std::string &address)
{
    return address == "0.0.0.0" || address == "::";
}

std::string FullName(const std::string &host)
{
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return {};
    std::string name = found && found->ai_canonname ? found->ai_canonname : "";
    ::freeaddrinfo(found);
    return name;
}

// The names this page is reached by that the settings tell, with the host's
// own: localhost, the host name and <host>.local, Endereço, the certificate's.
std::vector<std::string> SettledNames(const WebServerSettings &settings)
{
    std::vector<std::string> names = {"localhost"};
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        const std::string name = host;
        names.push_back(HostKey(name));
        names.push_back(HostKey(name.substr(0, name.find('.')) + ".local"));
    }
    if (!IsWildcard(settings.address))
        names.push_back(HostKey(settings.address));
    if (settings.tls)
        for (const std::string &name : CertificateNames(settings.certificatePem))
            names.push_back(name);
    return names;
}

// The settled names with the addresses of this machine's interfaces, and
// its full name when asked, which may wait on the network.
std::vector<std::string> MachineNames(std::vector<std::string> names, bool withFullName)
{
    ifaddrs *interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
        for (const ifaddrs *i = interfaces; i; i = i->ifa_next) {
            if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
                continue;
            const void *address = i->ifa_addr->sa_family == AF_INET
                ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr)
                : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr)->sin6_addr);
            char text[INET6_ADDRSTRLEN];
            if (::inet_ntop(i->ifa_addr->sa_family, address, text, sizeof text))
                names.push_back(HostKey(text));
        }
        ::freeifaddrs(interfaces);
    }
    char host[256] = {};
    if (withFullName && ::gethostname(host, sizeof host - 1) == 0 && host[0])
        if (const std::string full = FullName(host); !full.empty())
            names.push_back(HostKey(full));
    return names;
}

std::string EventText(std::string_view event, std::string_view data)
{
    std::string text = "event: ";
    for (const char c : event)
        if (c != '\r' && c != '\n')
            text += c;
    text += '\n';
    // A line break inside the data would end the field early: each line goes as a data line of its own.
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = data.find_first_of("\r\n", begin);
        text += "data: ";
        text += data.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        text += '\n';
        if (end == std::string_view::npos)
            break;
        begin = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    text += '\n';
    return text;
}

struct Session;

struct Stream {
    Session *session = nullptr;
    int fd = -1;
    std::string pending;
    std::size_t sent = 0;
    bool closed = false;
    Clock::time_point lastWrite = Clock::now();
};

// One daemon's state: created by Start, ended by the next Start or the destructor.
struct Session {
    WebServerSettings settings;
    std::shared_ptr<const WebContent> content;
    std::atomic<std::uint64_t> &dropped;
    MHD_Daemon *daemon = nullptr;
    int port = 0;

    std::atomic<bool> stopping{false};
    std::mutex lock; // guards streams and everything in them
    std::condition_variable wake;
    std::vector<Stream *> streams;

    std::mutex connectionsLock; // guards connections and everything in them
    std::condition_variable sweepWake;
    std::vector<Tracked *> connections;
    std::thread sweeper;

    const std::vector<std::string> settledNames;
    std::mutex namesLock; // guards names and namesTaken
    std::vector<std::string> names;
    Clock::time_point namesTaken; // the full name is not looked up at the start, but at the first miss

    Session(WebServerSettings s, std::shared_ptr<const WebContent> c, std::atomic<std::uint64_t> &droppedCount)
        : settings(std::move(s))
        , content(std::move(c))
        , dropped(droppedCount)
        , settledNames(SettledNames(settings))
        , names(MachineNames(settledNames, false))
    {
    }

    // Ends each connection whose request's headers did not all come by its deadline.
    void Sweep()
    {
        std::unique_lock guard(connectionsLock);
        while (!stopping) {
            const auto now = Clock::now();
            auto next = now + SweepWait;
            for (Tracked *connection : connections) {
                if (!connection->awaiting)
                    continue;
                if (connection->deadline <= now) {
                    // libmicrohttpd then finds the socket closed, and closes the connection.
                    ::shutdown(connection->fd, SHUT_RDWR);
                    connection->awaiting = false;
                } else {
                    next = std::min(next, connection->deadline);
                }
            }
            sweepWake.wait_until(guard, next);
        }
    }

    bool Accepts(std::string_view host)
    {
        {
            std::lock_guard guard(namesLock);
            if (HostAccepted(host, names))
                return true;
            const auto now = Clock::now();
            if (namesTaken != Clock::time_point{} && now - namesTaken < NamesRefresh)
                return false;
            namesTaken = now;
        }
        std::vector<std::string> fresh = MachineNames(settledNames, true);
        std::lock_guard guard(namesLock);
        names = std::move(fresh);
        return HostAccepted(host, names);
    }

    void Push(const std::string &text)
    {
        {
            std::lock_guard guard(lock);
            std::erase_if(streams, [&](Stream *stream) {
                if (stream->pending.size() - stream->sent + text.size() <= StreamBufferLimit) {
                    stream->pending += text;
                    return false;
                }
                stream->closed = true;
                // Its thread may be stuck sending to the client; the fd is still open, as
                // libmicrohttpd frees the response (and so the stream) before it closes it.
                ::shutdown(stream->fd, SHUT_RDWR);
                dropped.fetch_add(1, std::memory_order_relaxed);
                return true;
            });
        }
        wake.notify_all();
    }

    void Stop()
    {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_all();
        {
            std::lock_guard guard(connectionsLock);
        }
        sweepWake.notify_all();
        if (sweeper.joinable())
            sweeper.join();
        MHD_stop_daemon(daemon);
    }
};

ssize_t ReadStream(void *cls, std::uint64_t, char *buffer, std::size_t max)
{
    auto &stream = *static_cast<Stream *>(cls);
    Session &session = *stream.session;
    std::unique_lock guard(session.lock);
    while (true) {
        if (session.stopping || stream.closed)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        const auto now = Clock::now();
        if (stream.sent < stream.pending.size()) {
            const std::size_t size = std::min(max, stream.pending.size() - stream.sent);
            std::memcpy(buffer, stream.pending.data() + stream.sent, size);
            stream.sent += size;
            if (stream.sent == stream.pending.size()) {
                stream.pending.clear();
                stream.sent = 0;
            } else if (stream.sent >= StreamBufferLimit / 4) {
                stream.pending.erase(0, stream.sent);
                stream.sent = 0;
            }
            stream.lastWrite = now;
            return static_cast<ssize_t>(size);
        }
        const auto untilKeepAlive = stream.lastWrite + KeepAliveInterval - now;
        if (untilKeepAlive <= Clock::duration::zero() && max >= KeepAlive.size()) {
            std::memcpy(buffer, KeepAlive.data(), KeepAlive.size());
            stream.lastWrite = now;
            return static_cast<ssize_t>(KeepAlive.size());
        }
        session.wake.wait_for(guard,
                              untilKeepAlive > Clock::duration::zero()
                                  ? std::min<Clock::duration>(StreamWait, untilKeepAlive)
                                  : Clock::duration(StreamWait));
    }
}

void FreeStream(void *cls)
{
    auto *stream = static_cast<Stream *>(cls);
    if (stream->session) {
        std::lock_guard guard(stream->session->lock);
        std::erase(stream->session->streams, stream);
    }
    delete stream;
}

// HEAD of the stream: its headers, and a body that ends at once, never sent anyway.
ssize_t EndAtOnce(void *, std::uint64_t, char *, std::size_t)
{
    return MHD_CONTENT_READER_END_OF_STREAM;
}

void AddHeaders(MHD_Response *response, const char *type,
                std::initializer_list<std::pair<const char *, const char *>> headers)
{
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Content-Security-Policy", FramePolicy);
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    for (const auto &[name, value] : headers)
        MHD_add_response_header(response, name, value);
}

MHD_Result Queue(MHD_Connection *connection, unsigned status, MHD_Response *response)
{
    if (!response)
        return MHD_NO;
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result Answer(MHD_Connection *connection, unsigned status, std::string_view body, const char *type,
                  std::initializer_list<std::pair<const char *, const char *>> headers = {})
{
    MHD_Response *response =
        MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response)
        AddHeaders(response, type, headers);
    return Queue(connection, status, response);
}

MHD_Result AnswerDynamic(MHD_Connection *connection, const std::string &body, const char *type)
{
    return Answer(connection, MHD_HTTP_OK, body, type, {{MHD_HTTP_HEADER_CACHE_CONTROL, "no-store"}});
}

bool ReadChartLibrary(const std::string &path, std::string &contents)
{
    if (path.empty())
        return false;
    SmallFile file = ReadSmallFile(path, ChartLibraryLimit);
    if (file.problem != SmallFile::Problem::None)
        return false;
    contents = std::move(file.contents);
    return true;
}

bool Authorized(const Session &session, MHD_Connection *connection)
{
    if (session.settings.password.empty())
        return true;
    const char *header =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    std::optional<BasicCredentials> given = ParseBasicAuthorization(header ? header : "");
    if (!given)
        return false;
    const bool userOk = session.settings.user.empty() || SameSecret(given->user, session.settings.user);
    const bool passwordOk = SameSecret(given->password, session.settings.password);
    std::fill(given->password.begin(), given->password.end(), '\0');
    return userOk && passwordOk;
}

void ConnectionChanged(void *cls, MHD_Connection *connection, void **socketContext,
                       MHD_ConnectionNotificationCode code)
{
    auto &session = *static_cast<Session *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        const unsigned vanished = VanishedClientMs;
        ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &vanished, sizeof vanished);
        auto *tracked = new Tracked{info->connect_fd, true, Clock::now() + RequestDeadline};
        std::lock_guard guard(session.connectionsLock);
        session.connections.push_back(tracked);
        *socketContext = tracked;
        return;
    }
    // Told before libmicrohttpd closes the socket, so the sweep never shuts another one down.
    auto *tracked = static_cast<Tracked *>(*socketContext);
    if (!tracked)
        return;
    {
        std::lock_guard guard(session.connectionsLock);
        std::erase(session.connections, tracked);
    }
    delete tracked;
    *socketContext = nullptr;
}

// The request's headers came whole (awaiting false), or its answer ended and the next request's deadline starts.
void SetAwaiting(Session &session, MHD_Connection *connection, bool awaiting)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context)
        return;
    std::lock_guard guard(session.connectionsLock);
    auto *tracked = static_cast<Tracked *>(info->socket_context);
    tracked->awaiting = awaiting;
    tracked->deadline = Clock::now() + RequestDeadline;
}

void RequestEnded(void *cls, MHD_Connection *connection, void **, MHD_RequestTerminationCode)
{
    SetAwaiting(*static_cast<Session *>(cls), connection, true);
}

bool HostAllowed(Session &session, MHD_Connection *connection)
{
    // A browser always sends Host; a request without one (HTTP/1.0) comes from no page.
    const char *host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    return !host || session.Accepts(host);
}

MHD_Result OpenStream(Session &session, MHD_Connection *connection, bool head)
{
    const std::initializer_list<std::pair<const char *, const char *>> headers = {
        {MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache"}};
    if (head) {
        MHD_Response *response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, StreamBlockSize, &EndAtOnce, nullptr, nullptr);
        if (response)
            AddHeaders(response, "text/event-stream", headers);
        return Queue(connection, MHD_HTTP_OK, response);
    }
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return MHD_NO;
    auto *stream = new Stream;
    stream->fd = info->connect_fd;
    stream->pending = StreamStart;
    MHD_Response *response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, StreamBlockSize, &ReadStream, stream, &FreeStream);
    if (!response) {
        delete stream;
        return MHD_NO;
    }
    AddHeaders(response, "text/event-stream", headers);
    {
        // Taken with the subscription, under the lock every push takes: no
        // change falls between the two.
        std::lock_guard guard(session.lock);
        for (const WebEvent &event : session.content->Present())
            stream->pending += EventText(event.event, event.data);
        stream->session = &session;
        session.streams.push_back(stream);
    }
    // The keep-alive comment, not the connection's idle timeout, finds a vanished client.
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
    return Queue(connection, MHD_HTTP_OK, response);
}

// Where a request stands between the calls libmicrohttpd makes for it.
char AwaitingItsEnd;
char Answered;

bool BringsABody(MHD_Connection *connection)
{
    const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return (length && std::string_view(length) != "0")
        || MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
}

MHD_Result HandleRequest(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                         const char *, std::size_t *uploadSize, void **requestState)
{
    auto &session = *static_cast<Session *>(cls);
    // A request is answered at its last call, so that libmicrohttpd keeps
    // the connection for the next one (a scrape, the page's next file); one
    // that brings a body is answered at once, its body read and thrown away,
    // and its connection closed.
    if (*requestState == &Answered) {
        *uploadSize = 0;
        return MHD_YES;
    }
    if (!*requestState)
        SetAwaiting(session, connection, false);
    if (!*requestState && !BringsABody(connection)) {
        *requestState = &AwaitingItsEnd;
        return MHD_YES;
    }
    if (*requestState == &AwaitingItsEnd && *uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    *requestState = &Answered;
    if (!HostAllowed(session, connection))
        return Answer(connection, MHD_HTTP_MISDIRECTED_REQUEST, "A página não atende por este nome.\n", TextType);
    if (!Authorized(session, connection))
        return Answer(connection, MHD_HTTP_UNAUTHORIZED, "A página pede usuário e senha.\n", TextType,
                      {{MHD_HTTP_HEADER_WWW_AUTHENTICATE, AuthenticateHeader}});
    const Route route = RouteOf(url);
    if (route == Route::None)
        return Answer(connection, MHD_HTTP_NOT_FOUND, "Página não encontrada.\n", TextType);
    const std::string_view verb = method;
    const bool head = verb == MHD_HTTP_METHOD_HEAD;
    if (!head && verb != MHD_HTTP_METHOD_GET)
        return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Método não permitido.\n", TextType,
                      {{MHD_HTTP_HEADER_ALLOW, Allowed}});
    switch (route) {
    case Route::Page:
        return AnswerDynamic(connection, session.content->Page(), "text/html; charset=utf-8");
    case Route::Metrics:
        return AnswerDynamic(connection, session.content->Metrics(), "text/plain; version=0.0.4; charset=utf-8");
    case Route::Readings:
        return AnswerDynamic(connection, session.content->Readings(), "application/json");
    case Route::ChartLibrary: {
        std::string contents;
        if (!ReadChartLibrary(session.settings.chartLibraryPath, contents))
            return Answer(connection, MHD_HTTP_NOT_FOUND, "Biblioteca de gráficos não encontrada.\n", TextType);
        return Answer(connection, MHD_HTTP_OK, contents, "application/javascript");
    }
    case Route::Events:
        return OpenStream(session, connection, head);
    case Route::None:
        break;
    }
    return MHD_NO;
}

// The path is compared as sent: a percent-encoded one names no route.
std::size_t KeepEscapes(void *, MHD_Connection *, char *text)
{
    return std::strlen(text);
}

std::string SystemText(int error)
{
    return std::generic_category().message(error);
}

// A listening socket on the address and port asked for; its port is written to boundPort.
int Listen(const WebServerSettings &settings, int &boundPort)
{
    const std::string &address = settings.address;
    if (settings.port < 0 || settings.port > 65535)
        throw WebServerError("A porta " + std::to_string(settings.port)
                             + " da página não existe: escolha um número de 1 a 65535.");
    sockaddr_storage storage{};
    socklen_t size = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(settings.port));
        size = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(settings.port));
        size = sizeof *v6;
    } else {
        throw WebServerError("O endereço \"" + address
                             + "\" da página não é um endereço IP: escreva-o em números, como 127.0.0.1 ou ::1.");
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw WebServerError("A página não pôde abrir um socket: " + SystemText(errno) + ".");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), size) != 0 || ::listen(fd, ListenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        const std::string port = std::to_string(settings.port);
        if (error == EADDRINUSE)
            throw WebServerError("A porta " + port + " já está em uso neste computador (Endereço " + address + ").");
        if (error == EADDRNOTAVAIL)
            throw WebServerError("O endereço " + address + " não pertence a este computador.");
        throw WebServerError("A página não pôde escutar na porta " + port + " do endereço " + address + ": "
                             + SystemText(error) + ".");
    }
    size = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &size);
    boundPort = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return fd;
}

class MicrohttpdServer final : public WebServer {
public:
    ~MicrohttpdServer() override { Stop(); }

    void Start(const WebServerSettings &settings, std::shared_ptr<const WebContent> content) override
    {
        if (!content)
            throw std::invalid_argument("WebServer::Start needs content");
        std::lock_guard guard(lock_);
        Stop();
        if (settings.tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
            throw WebServerError(
                "A libmicrohttpd deste computador não tem suporte a TLS: a página não pode usar HTTPS.");
        const std::string certificateError = "O certificado ou a chave da página não puderam ser usados.";
        if (settings.tls && (settings.certificatePem.empty() || settings.keyPem.empty()))
            throw WebServerError(certificateError);

        auto session = std::make_unique<Session>(settings, std::move(content), dropped_);
        const int fd = Listen(session->settings, session->port);
        std::vector<MHD_OptionItem> options = {
            {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, session->settings.connectionsPerAddress, nullptr},
            {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&ConnectionChanged), session.get()},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&RequestEnded), session.get()},
            {MHD_OPTION_CONNECTION_TIMEOUT, ConnectionTimeoutSeconds, nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(ConnectionMemoryLimit), nullptr},
            {MHD_OPTION_THREAD_STACK_SIZE, static_cast<intptr_t>(ThreadStackSize), nullptr},
            {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&KeepEscapes), nullptr},
        };
        unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
        if (settings.tls) {
            flags |= MHD_USE_TLS;
            options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, session->settings.keyPem.data()});
            options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, session->settings.certificatePem.data()});
        }
        options.push_back({MHD_OPTION_END, 0, nullptr});
        // On failure libmicrohttpd has already closed the socket; closing it again would abort the program.
        session->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HandleRequest, session.get(), MHD_OPTION_ARRAY,
                                           options.data(), MHD_OPTION_END);
        if (!session->daemon) {
            if (settings.tls)
                throw WebServerError(certificateError);
            throw WebServerError("O servidor da página não pôde ser iniciado na porta " + std::to_string(session->port)
                                 + " do endereço " + settings.address + ".");
        }
        session->sweeper = std::thread(&Session::Sweep, session.get());
        session_ = std::move(session);
    }

    void Push(std::string_view event, std::string_view data) override
    {
        std::lock_guard guard(lock_);
        if (session_)
            session_->Push(EventText(event, data));
    }

    WebServerStatus Status() const override
    {
        WebServerStatus status;
        status.droppedStreams = dropped_.load(std::memory_order_relaxed);
        std::lock_guard guard(lock_);
        if (session_) {
            std::lock_guard streamsGuard(session_->lock);
            status.streams = session_->streams.size();
            status.port = session_->port;
        }
        return status;
    }

    WebTlsCheck CheckTls(const std::string &certificatePem, const std::string &keyPem) const override
    {
        return CheckTlsPair(certificatePem, keyPem);
    }

private:
    void Stop()
    {
        if (session_)
            session_->Stop();
        session_.reset();
    }

    mutable std::mutex lock_; // guards session_
    std::unique_ptr<Session> session_;
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace

} // namespace varnix

extern "C" __attribute__((visibility("default"))) varnix::WebServer *varnix_create_web_server()
{
    return new varnix::MicrohttpdServer();
}
