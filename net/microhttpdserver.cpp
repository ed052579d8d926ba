// The web page's server on libmicrohttpd. Each connection has a thread of
// its own, so that an event stream's thread can sleep on a condition
// variable until an event comes instead of polling; the listening socket is
// made here, so that a port in use or an address this machine lacks is told
// exactly.

#include "net/webserver.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <system_error>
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
constexpr unsigned ConnectionLimit = 1024;
constexpr std::size_t ThreadStackSize = 256 * 1024;
// Bounds the request line and headers a client may send.
constexpr std::size_t ConnectionMemoryLimit = 32 * 1024;
constexpr int ListenBacklog = 64;
// A chart library larger than this is not the one meant.
constexpr off_t ChartLibraryLimit = 16 * 1024 * 1024;

constexpr std::string_view StreamStart = "retry: 2000\n\n";
constexpr std::string_view KeepAlive = ": \n\n";
constexpr const char *Allowed = "GET, HEAD";
constexpr const char *AuthenticateHeader = R"(Basic realm="Varnix", charset="UTF-8")";
constexpr const char *TextType = "text/plain; charset=utf-8";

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

    Session(WebServerSettings s, std::shared_ptr<const WebContent> c, std::atomic<std::uint64_t> &droppedCount)
        : settings(std::move(s))
        , content(std::move(c))
        , dropped(droppedCount)
    {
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info { };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= ChartLibraryLimit;
    if (ok) {
        contents.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < contents.size()) {
            const ssize_t got = ::read(fd, contents.data() + done, contents.size() - done);
            if (got > 0)
                done += static_cast<std::size_t>(got);
            else if (got == 0)
                contents.resize(done);
            else
                ok = errno == EINTR;
        }
    }
    ::close(fd);
    return ok;
}

bool Authorized(const Session &session, MHD_Connection *connection)
{
    if (session.settings.password.empty())
        return true;
    char *password = nullptr;
    char *user = MHD_basic_auth_get_username_password(connection, &password);
    const std::string_view givenUser = user ? user : "";
    const std::string_view givenPassword = password ? password : "";
    const bool userOk = session.settings.user.empty() || SameSecret(givenUser, session.settings.user);
    const bool passwordOk = SameSecret(givenPassword, session.settings.password);
    const bool ok = user && password && userOk && passwordOk;
    if (password) {
        std::memset(password, 0, std::strlen(password));
        MHD_free(password);
    }
    if (user)
        MHD_free(user);
    return ok;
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
    if (!*requestState && !BringsABody(connection)) {
        *requestState = &AwaitingItsEnd;
        return MHD_YES;
    }
    if (*requestState == &AwaitingItsEnd && *uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    *requestState = &Answered;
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
