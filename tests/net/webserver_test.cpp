// The web page's server plugin, on the loopback, asked by real sockets.

#include "net/webloader.h"
#include "tests/support/files.h"
#include "tests/support/heldport.h"
#include "tests/support/httpclient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace varnix;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Fixed bodies the fake content returns. Route tests compare them byte for byte, and the words
// "Página de teste" from PageText are what refused requests are checked not to contain.
const std::string PageText = "<!doctype html><title>Varnix</title><p>Página de teste</p>";
const std::string MetricsText = "# TYPE varnix_leituras_total counter\nvarnix_leituras_total 7\n";
const std::string ReadingsText = R"({"leituras":[{"canal":1,"valor":2.5}]})";
const std::string ChartText = "window.Chart = function () {};\n";

// Content with an empty present state, so a new event stream carries only its retry field before
// any pushed events.
class FakeContent : public WebContent {
public:
    std::string Page() const override { return PageText; }
    std::string Metrics() const override { return MetricsText; }
    std::string Readings() const override { return ReadingsText; }
    std::vector<WebEvent> Present() const override { return {}; }
};

// A present state whose taking lets the test push an event meanwhile.
class SlowPresent : public FakeContent {
public:
    // Called by the server when a stream opens. It marks taking_, wakes WaitTaking, then holds the
    // call until Pushed or for 500ms, so the test can push while the state is being taken and
    // check where that event lands.
    std::vector<WebEvent> Present() const override
    {
        std::unique_lock guard(lock_);
        taking_ = true;
        changed_.notify_all();
        // A push that waits for the state to be taken never comes back here: the wait ends on its bound.
        changed_.wait_for(guard, 500ms, [this] { return pushed_; });
        // The present state is two events, which the ordering test expects right after the retry
        // field and before anything pushed.
        return {{"estado", R"({"linha":"Conectada"})"}, {"leitura", R"({"channel":1})"}};
    }

    // Returns false if the server has not started taking the present state within 10s.
    bool WaitTaking()
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [this] { return taking_; });
    }

    // Ends the wait in Present early; the test calls it only after its first push has returned.
    void Pushed()
    {
        std::lock_guard guard(lock_);
        pushed_ = true;
        changed_.notify_all();
    }

private:
    // Mutable because Present is const; every read and write of taking_ and pushed_ holds lock_.
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    mutable bool taking_ = false;
    bool pushed_ = false;
};

// The five paths the server answers; the method and authentication tests run over all of them.
const std::vector<std::string> Routes = {"/", "/metrics", "/api/leituras", "/chart.js", "/api/eventos"};

// Polls done every 10ms until it holds or the deadline passes, and returns whether it held. Stream
// counts change some time after a connection opens or closes, so tests wait for them instead of
// reading once.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds deadline = 10s)
{
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Standard base64 with padding, as the Authorization header carries it.
std::string Base64(const std::string &text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// A whole header line with its CRLF, ready to pass as extraHeaders.
std::string Basic(const std::string &user, const std::string &password)
{
    return "Authorization: Basic " + Base64(user + ":" + password) + "\r\n";
}

HttpResponse Request(int port, std::string_view method, std::string_view path, std::string_view extraHeaders = {})
{
    return HttpExchange("127.0.0.1", port, RequestText(method, path, extraHeaders));
}

// Each test owns a temporary directory holding the chart library, the content the server is
// started with, and the server. content_ may be replaced before Serve.
class WebServerFixture : public ::testing::Test {
protected:
    // The chart file is written before any server starts, so /chart.js exists from the first
    // request.
    WebServerFixture() { WriteBytes(ChartPath(), QByteArray::fromStdString(ChartText)); }

    QString ChartPath() const { return dir_.filePath("chart.umd.js"); }

    // Port 0 lets the system pick a free port, which is read back from Status().port. No user or
    // password is set, so requests here need no credentials unless a test adds them.
    WebServerSettings Loopback() const
    {
        WebServerSettings settings;
        settings.address = "127.0.0.1";
        settings.port = 0;
        settings.chartLibraryPath = ChartPath().toStdString();
        return settings;
    }

    // The server is made with the directory of the test binary.
    static std::unique_ptr<WebServer> NewServer()
    {
        return CreateWebServer(QCoreApplication::applicationDirPath().toStdString());
    }

    // Starts server_ with these settings; the port it listens on.
    int Serve(const WebServerSettings &settings)
    {
        // Assigning server_ destroys any server started before; the new one exists by then but is
        // not yet listening.
        server_ = NewServer();
        server_->Start(settings, content_);
        return server_->Status().port;
    }
    int Serve() { return Serve(Loopback()); }

    // A stream of /api/eventos read past its headers and its first field.
    std::unique_ptr<HttpConnection> OpenStream(int port, std::string_view extraHeaders = {}, int receiveBuffer = 0)
    {
        // receiveBuffer is handed to the connection; tests give 4096 to a client that is never
        // meant to read.
        auto stream = std::make_unique<HttpConnection>("127.0.0.1", port, receiveBuffer);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(stream->Send(RequestText("GET", "/api/eventos", extraHeaders)));
        EXPECT_EQ(stream->ReadHead(10s).status, 200);
        EXPECT_TRUE(stream->ReadUntil("retry: 2000\n\n", 10s));
        return stream;
    }

    QTemporaryDir dir_;
    std::shared_ptr<const WebContent> content_ = std::make_shared<FakeContent>();
    // Declared last, so it is destroyed first: the server ends before its content and the chart
    // directory go away.
    std::unique_ptr<WebServer> server_;
};

// Empty subclasses only group the tests under separate names.
class WebServerRoutes : public WebServerFixture { };
class WebServerAuthentication : public WebServerFixture { };
class WebServerEvents : public WebServerFixture { };
class WebServerLimits : public WebServerFixture { };
class WebServerListening : public WebServerFixture { };
class WebServerRestart : public WebServerFixture { };

// GET and HEAD must give the same status and headers on each route. HEAD carries the GET body's
// length and no body. The chart library alone is expected without the no-store Cache-Control
// value.
TEST_F(WebServerRoutes, GetAndHeadAnswerEachRoute)
{
    const int port = Serve();
    ASSERT_GT(port, 0);
    struct Case {
        std::string path;
        std::string type;
        std::string body;
        std::string cacheControl;
    };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8", PageText, "no-store"},
        {"/metrics", "text/plain; version=0.0.4; charset=utf-8", MetricsText, "no-store"},
        {"/api/leituras", "application/json", ReadingsText, "no-store"},
        {"/chart.js", "application/javascript", ChartText, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse get = Request(port, "GET", c.path);
        EXPECT_EQ(get.status, 200);
        EXPECT_EQ(get.Header("Content-Type"), c.type);
        EXPECT_EQ(get.Header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(get.Header("Content-Security-Policy"), "frame-ancestors 'none'");
        EXPECT_EQ(get.Header("Referrer-Policy"), "no-referrer");
        EXPECT_EQ(get.Header("Cache-Control"), c.cacheControl);
        EXPECT_EQ(get.body, c.body);

        const HttpResponse head = Request(port, "HEAD", c.path);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.Header("Content-Type"), c.type);
        EXPECT_EQ(head.Header("Cache-Control"), c.cacheControl);
        EXPECT_EQ(head.Header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(head.body, "");
    }

    // The event route is only tried with HEAD here. It must get the stream headers and no body,
    // and must not be counted as an open stream.
    const HttpResponse head = Request(port, "HEAD", "/api/eventos");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Type"), "text/event-stream");
    EXPECT_EQ(head.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(server_->Status().streams, 0u);
}

// The chart file is read anew each time: a changed text shows at the next request, and a removed
// file or a directory in its place gives 404.
TEST_F(WebServerRoutes, ChartLibraryIsReadAtEachRequest)
{
    const int port = Serve();
    EXPECT_EQ(HttpGet(port, "/chart.js").body, ChartText);
    WriteBytes(ChartPath(), "window.Chart = 2;\n");
    EXPECT_EQ(HttpGet(port, "/chart.js").body, "window.Chart = 2;\n");
    ASSERT_TRUE(QFile::remove(ChartPath()));
    EXPECT_EQ(HttpGet(port, "/chart.js").status, 404);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("chart.umd.js"));
    EXPECT_EQ(HttpGet(port, "/chart.js").status, 404);
}

// Paths must match exactly. Traversal, percent-encoding, doubled or trailing slashes and other
// case give 404, while a query string after an exact path is ignored.
TEST_F(WebServerRoutes, OnlyTheExactPathsAreServed)
{
    const int port = Serve();
    const std::pair<std::string, int> cases[] = {
        {"/x", 404},
        {"/../etc/passwd", 404},
        {"/chart.js/../../etc/passwd", 404},
        {"/chart.js/..", 404},
        {"//metrics", 404},
        {"/%2e%2e/etc/passwd", 404},
        {"/%6detrics", 404},
        {"/metrics/", 404},
        {"/METRICS", 404},
        {"/api/leituras/../../x", 404},
        {"/api", 404},
        {"/index.html", 404},
        {"/metrics?formato=texto", 200},
        {"/?a=1", 200},
        {"/chart.js?v=4", 200},
    };
    for (const auto &[path, status] : cases) {
        SCOPED_TRACE(path);
        const HttpResponse response = HttpGet(port, path);
        EXPECT_EQ(response.status, status);
        if (status == 404) {
            // No 404 body may hold text from a system password file, whose first line would begin
            // with "root:".
            EXPECT_EQ(response.body.find("root:"), std::string::npos);
        }
    }
}

// Three requests on one kept-open connection must each be answered in full, without Connection:
// close and without the server closing the connection.
TEST_F(WebServerRoutes, OneConnectionServesOneRequestAfterAnother)
{
    const int port = Serve();
    HttpConnection connection("127.0.0.1", port);
    ASSERT_TRUE(connection.Connected());
    // Prometheus scrapes, and a page fetches its files, on a connection kept open.
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n";
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(connection.Send(request));
        const HttpResponse head = connection.ReadHead(10s);
        EXPECT_EQ(head.status, 200);
        EXPECT_NE(head.Header("Connection"), "close");
        ASSERT_TRUE(connection.ReadUntil(MetricsText, 10s));
        EXPECT_FALSE(connection.PeerClosed());
    }
}

TEST_F(WebServerRoutes, OnlyTheNamesThisPageIsReachedByAreAccepted)
{
    const int port = Serve();
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even if it is cut.
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string host = name;
    const std::string withPort = ":" + std::to_string(port);
    // A page of another site reaches this one by DNS rebinding with its own name as Host.
    const std::pair<std::string, int> cases[] = {
        {"localhost", 200},
        {"LocalHost" + withPort, 200},
        {"localhost.", 200},
        {"127.0.0.1" + withPort, 200},
        {host, 200},
        {host + withPort, 200},
        {host + ".local", 200},
        {"exemplo.com", 421},
        {"exemplo.com" + withPort, 421},
        {"localhost.exemplo.com", 421},
        {"127.0.0.1.exemplo.com", 421},
        {"exemplo.com:" + std::to_string(port) + "@localhost", 421},
        {"0.0.0.0", 421},
        {"", 421},
    };
    // Refused names are tried on the page and on the event route; accepted ones only on the page,
    // since a stream opened there would stay open and the count is expected to end at 0. Any 4xx
    // counts as a refusal, and the page text must not appear in it.
    for (const auto &[name, status] : cases)
        for (const std::string &path : {std::string("/"), std::string("/api/eventos")}) {
            if (status == 200 && path == "/api/eventos")
                continue;
            SCOPED_TRACE("Host: " + name + " " + path);
            const HttpResponse response = HttpExchange(
                "127.0.0.1", port, "GET " + path + " HTTP/1.1\r\nHost: " + name + "\r\nConnection: close\r\n\r\n", 5s);
            if (status == 200) {
                EXPECT_EQ(response.status, 200);
            } else {
                EXPECT_GE(response.status, 400);
                EXPECT_LT(response.status, 500);
                EXPECT_EQ(response.body.find("Página de teste"), std::string::npos);
            }
        }
    // An error response must still carry the framing and referrer headers.
    const HttpResponse refused = HttpGet(port, "/x", "");
    EXPECT_EQ(refused.Header("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(refused.Header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(server_->Status().streams, 0u);
}

// Every other method gets 405 with Allow: GET, HEAD on every route, with or without a body, and
// never opens a stream.
TEST_F(WebServerRoutes, OtherMethodsAreNotAllowed)
{
    const int port = Serve();
    // Each const char* in the list becomes a std::string for its iteration, so method + " " + path
    // builds a string.
    for (const std::string method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
        for (const std::string &path : Routes) {
            SCOPED_TRACE(method + " " + path);
            const HttpResponse response = Request(port, method, path);
            EXPECT_EQ(response.status, 405);
            EXPECT_EQ(response.Header("Allow"), "GET, HEAD");
        }
    for (const std::string &path : Routes) {
        SCOPED_TRACE("POST with a body " + path);
        // A POST whose 11-byte body matches its Content-Length, so the refusal is not caused by a
        // short body.
        const HttpResponse response =
            HttpExchange("127.0.0.1", port, RequestText("POST", path, "Content-Length: 11\r\n") + "a=1&b=2&c=3");
        EXPECT_EQ(response.status, 405);
    }
    EXPECT_EQ(server_->Status().streams, 0u);
}

// With a user and password set, every route and even an unknown path answer 401 with the Basic
// challenge and no page. So the credential check comes before routing, as /x gives 401 rather than
// 404.
TEST_F(WebServerAuthentication, EveryRouteAsksForThePassword)
{
    WebServerSettings settings = Loopback();
    settings.user = "admin";
    settings.password = "segredo";
    const int port = Serve(settings);
    std::vector<std::string> paths = Routes;
    paths.push_back("/x");
    for (const std::string &path : paths)
        for (const std::string method : {"GET", "HEAD"}) {
            SCOPED_TRACE(method + " " + path);
            const HttpResponse response = Request(port, method, path);
            EXPECT_EQ(response.status, 401);
            EXPECT_EQ(response.Header("WWW-Authenticate"), R"(Basic realm="Varnix", charset="UTF-8")");
            EXPECT_EQ(response.body.find("Varnix</title>"), std::string::npos);
        }
    EXPECT_EQ(server_->Status().streams, 0u);
}

// User and password must both match whole, with short, long, empty or extra-colon variants
// refused. An empty setting user lets any user name in with the right password. A token with no
// colon, another scheme, or a scheme glued to its token is refused. The scheme's letter case does
// not matter.
TEST_F(WebServerAuthentication, CredentialsAreCheckedWhole)
{
    struct Case {
        std::string name;
        std::string settingUser;
        std::string authorization;
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"certos", "admin", Basic("admin", "segredo"), "/", 200},
        {"certos, métricas", "admin", Basic("admin", "segredo"), "/metrics", 200},
        {"certos, leituras", "admin", Basic("admin", "segredo"), "/api/leituras", 200},
        {"certos, gráfico", "admin", Basic("admin", "segredo"), "/chart.js", 200},
        {"senha errada", "admin", Basic("admin", "errada"), "/", 401},
        {"senha curta", "admin", Basic("admin", "segred"), "/", 401},
        {"senha longa", "admin", Basic("admin", "segredo2"), "/", 401},
        {"senha vazia", "admin", Basic("admin", ""), "/", 401},
        {"usuário errado", "admin", Basic("outro", "segredo"), "/", 401},
        {"usuário curto", "admin", Basic("admi", "segredo"), "/", 401},
        {"usuário longo", "admin", Basic("admin2", "segredo"), "/", 401},
        {"qualquer usuário", "", Basic("qualquer", "segredo"), "/", 200},
        {"qualquer usuário, senha errada", "", Basic("qualquer", "errada"), "/", 401},
        {"sem dois-pontos", "", "Authorization: Basic " + QByteArray("segredo").toBase64().toStdString() + "\r\n", "/",
         401},
        {"base64 inválido", "admin", "Authorization: Basic !!!\r\n", "/", 401},
        {"outro esquema", "admin", "Authorization: Bearer segredo\r\n", "/", 401},
        {"esquema em minúsculas", "admin", "Authorization: basic " + Base64("admin:segredo") + "\r\n", "/", 200},
        {"esquema em maiúsculas", "admin", "Authorization: BASIC " + Base64("admin:segredo") + "\r\n", "/", 200},
        {"vários espaços", "admin", "Authorization: Basic   " + Base64("admin:segredo") + "\r\n", "/", 200},
        {"esquema colado", "admin", "Authorization: Basic" + Base64("admin:segredo") + "\r\n", "/", 401},
        {"esquema parecido", "admin", "Authorization: Basics " + Base64("admin:segredo") + "\r\n", "/", 401},
        {"senha com dois-pontos", "admin", Basic("admin", "segredo:2"), "/", 401},
    };
    // Each case starts its own server with its own settings through Serve, which replaces the
    // previous one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WebServerSettings settings = Loopback();
        settings.user = c.settingUser;
        settings.password = "segredo";
        const int port = Serve(settings);
        const HttpResponse response = HttpGet(port, c.path, c.authorization);
        EXPECT_EQ(response.status, c.status);
        // The challenge header must appear exactly on 401 answers and nowhere else.
        EXPECT_EQ(response.HasHeader("WWW-Authenticate"), c.status == 401);
    }
}

// The right credentials on the stream request open the stream, and pushed events reach it like any
// other stream.
TEST_F(WebServerAuthentication, StreamOpensWithTheRightPassword)
{
    WebServerSettings settings = Loopback();
    settings.user = "admin";
    settings.password = "segredo";
    const int port = Serve(settings);
    const auto stream = OpenStream(port, Basic("admin", "segredo"));
    ASSERT_TRUE(WaitUntil([&] { return server_->Status().streams == 1; }));
    server_->Push("leitura", "{}");
    EXPECT_TRUE(stream->ReadUntil("event: leitura\ndata: {}\n\n", 10s));
}

// Each push becomes an event line, one data line per line of its text, and a blank line ending the
// event. Nothing else is expected after the two events.
TEST_F(WebServerEvents, StreamReceivesWhatIsPushed)
{
    const int port = Serve();
    HttpConnection stream("127.0.0.1", port);
    ASSERT_TRUE(stream.Send(RequestText("GET", "/api/eventos")));
    const HttpResponse head = stream.ReadHead(10s);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Type"), "text/event-stream");
    EXPECT_EQ(head.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(head.Header("X-Content-Type-Options"), "nosniff");
    ASSERT_TRUE(stream.ReadUntil("retry: 2000\n\n", 10s));
    ASSERT_TRUE(WaitUntil([&] { return server_->Status().streams == 1; }));

    const std::string data = R"({"canal":1,"valor":2.5,"texto":"2,500 V"})";
    server_->Push("leitura", data);
    // LF and CRLF both split lines: this text gives three data lines, with "linha 2" losing its
    // CR.
    server_->Push("alarme", "linha 1\nlinha 2\r\nlinha 3");
    EXPECT_TRUE(stream.ReadUntil("event: leitura\ndata: " + data + "\n\n", 10s));
    EXPECT_TRUE(stream.ReadUntil("event: alarme\ndata: linha 1\ndata: linha 2\ndata: linha 3\n\n", 10s));
    EXPECT_EQ(stream.Received(), "");
}

// A stream opened while the test pushes must get, in order: retry, the present state, the push
// made while that state was taken, and the push made after, with none lost or sent twice.
TEST_F(WebServerEvents, StreamStartsWithThePresentStateAndMissesNothingPushedWhileItIsTaken)
{
    auto content = std::make_shared<SlowPresent>();
    content_ = content;
    const int port = Serve();
    HttpConnection stream("127.0.0.1", port);
    ASSERT_TRUE(stream.Send(RequestText("GET", "/api/eventos")));
    // The server is now inside Present. The first push happens while the state is being taken;
    // Pushed then lets Present return, and the second push comes after.
    ASSERT_TRUE(content->WaitTaking());
    server_->Push("alarme", R"({"channel":1,"state":"critico"})");
    content->Pushed();
    server_->Push("leitura", R"({"channel":2})");

    ASSERT_EQ(stream.ReadHead(10s).status, 200);
    std::string received;
    // Everything read up to the last event is compared whole below, so a missing, repeated or
    // reordered event fails the test.
    EXPECT_TRUE(stream.ReadUntil("data: {\"channel\":2}\n\n", 10s, &received)) << stream.Received();
    EXPECT_EQ(received, "retry: 2000\n\n"
                        "event: estado\ndata: {\"linha\":\"Conectada\"}\n\n"
                        "event: leitura\ndata: {\"channel\":1}\n\n"
                        "event: alarme\ndata: {\"channel\":1,\"state\":\"critico\"}\n\n"
                        "event: leitura\ndata: {\"channel\":2}\n\n");
}

// Five streams must each receive 20 events in push order.
TEST_F(WebServerEvents, EveryStreamReceivesEachEvent)
{
    const int port = Serve();
    std::vector<std::unique_ptr<HttpConnection>> streams;
    for (int i = 0; i < 5; ++i)
        streams.push_back(OpenStream(port));
    ASSERT_TRUE(WaitUntil([&] { return server_->Status().streams == 5; }));
    for (int n = 0; n < 20; ++n)
        server_->Push("leitura", R"({"n":)" + std::to_string(n) + "}");
    for (const auto &stream : streams)
        for (int n = 0; n < 20; ++n)
            ASSERT_TRUE(stream->ReadUntil("event: leitura\ndata: {\"n\":" + std::to_string(n) + "}\n\n", 10s)) << n;

    // A closed client is found when writing to it fails, which takes a write or two.
    streams.pop_back();
    // Each poll pushes again, so the server keeps writing until it finds the closed client and
    // counts 4 streams. A client that left must not be counted as dropped.
    EXPECT_TRUE(WaitUntil([&] {
        server_->Push("leitura", "{}");
        return server_->Status().streams == 4;
    }));
    EXPECT_EQ(server_->Status().droppedStreams, 0u);
}

// A client with a 4096-byte receive buffer that never reads must be dropped once its data backs
// up. A reading client beside it must keep every event, and only one stream may be dropped.
TEST_F(WebServerEvents, ClientThatDoesNotReadIsDroppedAlone)
{
    const int port = Serve();
    const auto stalled = OpenStream(port, {}, 4096);
    const auto reader = OpenStream(port);
    ASSERT_TRUE(WaitUntil([&] { return server_->Status().streams == 2; }));

    // Each push is about 64 KiB. The loop stops at the first drop, after 60s, or after 4000
    // pushes, which is about 250 MiB (4000 × 65,536 bytes).
    const std::string filler(64 * 1024, 'x');
    const auto end = Clock::now() + 60s;
    int n = 0;
    while (server_->Status().droppedStreams == 0 && Clock::now() < end && n < 4000) {
        // The tail holds the push's number, so the reader checks each push by its own end.
        const std::string tail = R"(","n":)" + std::to_string(n) + "}";
        server_->Push("leitura", R"({"p":")" + filler + tail);
        // The reader takes every event before the next push, so it never falls behind and only the
        // stalled client can be dropped.
        ASSERT_TRUE(reader->ReadUntil(tail + "\n\n", 10s)) << n;
        ++n;
    }
    const WebServerStatus status = server_->Status();
    EXPECT_EQ(status.droppedStreams, 1u);
    EXPECT_EQ(status.streams, 1u);

    // The remaining stream still gets events after the drop, and the dropped client must see its
    // connection end.
    server_->Push("leitura", R"({"depois":true})");
    EXPECT_TRUE(reader->ReadUntil("data: {\"depois\":true}\n\n", 10s));
    EXPECT_TRUE(stalled->ReadToEnd(30s));
}

// ": \n\n" is a comment line of the event stream, which clients ignore. One must arrive within
// 25s, and the stream must still carry events afterwards.
TEST_F(WebServerEvents, SilentStreamIsKeptAliveByComments)
{
    const int port = Serve();
    const auto stream = OpenStream(port);
    // Longer than the idle timeout of other connections: the stream must outlive it.
    EXPECT_TRUE(stream->ReadUntil(": \n\n", 25s));
    server_->Push("leitura", "{}");
    EXPECT_TRUE(stream->ReadUntil("event: leitura\ndata: {}\n\n", 10s));
}

// Brings the loopback of the socket's network namespace up or down.
bool SetLoopbackUp(int socket, bool up)
{
    // SIOCGIFFLAGS reads the interface flags, which SIOCSIFFLAGS writes back with only IFF_UP
    // changed. Either ioctl failing gives false, as when the process may not change interfaces.
    ifreq request{};
    // "lo" fits ifr_name, and the zeroed request leaves its other bytes zero.
    std::strcpy(request.ifr_name, "lo");
    if (::ioctl(socket, SIOCGIFFLAGS, &request) != 0)
        return false;
    request.ifr_flags = static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
    return ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
}

TEST_F(WebServerEvents, AStreamWhoseClientVanishedIsReleasedWithinAMinute)
{
    // The server and its client in a network namespace of one thread's own,
    // whose loopback then goes down: nothing of the client answers again,
    // and nothing says it closed.
    int control = -1;
    int port = 0;
    std::unique_ptr<HttpConnection> stream;
    std::string skipped;
    // unshare(CLONE_NEWNET) moves only this thread into the new namespace. The sockets it makes
    // stay there after the thread ends, so the listener, the client and control all live there
    // while the test goes on in the main thread.
    std::thread([&] {
        // Without the privilege to make a namespace, unshare fails and the test is skipped.
        if (::unshare(CLONE_NEWNET) != 0) {
            skipped = "no network namespace can be made here: " + std::string(std::strerror(errno));
            return;
        }
        control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The loopback of a new namespace starts down, so it is brought up before the server
        // listens on 127.0.0.1.
        if (control < 0 || !SetLoopbackUp(control, true)) {
            skipped = "the loopback of a new network namespace cannot be brought up";
            return;
        }
        port = Serve();
        stream = OpenStream(port);
    }).join();
    if (!skipped.empty()) {
        // control is closed on this path too, since GTEST_SKIP returns from the test.
        if (control >= 0)
            ::close(control);
        GTEST_SKIP() << skipped;
    }
    ASSERT_TRUE(stream);
    ASSERT_TRUE(WaitUntil([&] { return server_->Status().streams == 1; }));
    // With the loopback down, nothing reaches the client and no close or reset comes back to the
    // server.
    ASSERT_TRUE(SetLoopbackUp(control, false));
    server_->Push("leitura", "{}");
    const auto start = Clock::now();
    // The stream must be released within 75s of the push. Waiting up to 80s lets an overrun show
    // as that bound failing rather than as a bare timeout.
    EXPECT_TRUE(WaitUntil([&] { return server_->Status().streams == 0; }, 80s));
    EXPECT_LT(Clock::now() - start, 75s);
    ::close(control);
}

TEST_F(WebServerLimits, IdleConnectionsDoNotStopAnswersAndAreClosed)
{
    // Every idle connection takes a descriptor on both the client and the server side, all in this
    // process. So the soft file limit is raised to at least 3 × 200 = 600 when allowed, up to 800
    // within the hard limit, and the test is skipped otherwise.
    constexpr int Idle = 200;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 3 * Idle) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * Idle);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 3 * Idle)
        GTEST_SKIP() << "este processo só pode abrir " << files.rlim_cur << " arquivos";

    const int port = Serve();
    std::vector<std::unique_ptr<HttpConnection>> idle;
    // From several addresses, as no one address may hold more than 64.
    for (int i = 0; i < Idle; ++i) {
        idle.push_back(std::make_unique<HttpConnection>("127.0.0.1", port, 0, "127.0.1." + std::to_string(1 + i / 50)));
        ASSERT_TRUE(idle.back()->Connected()) << i;
        // Half of the connections send nothing, and half send a request cut in the middle of its
        // path.
        if (i % 2 == 1) {
            ASSERT_TRUE(idle.back()->Send("GET /metr"));
        }
    }
    // A new request must still be answered while all of them are held open.
    const HttpResponse response = HttpGet(port, "/");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, PageText);

    // All connections share one 20s deadline. Each read gets what remains, clamped at zero, and
    // every connection must be closed by the server within it.
    const auto end = Clock::now() + 20s;
    int open = 0;
    for (const auto &connection : idle)
        if (!connection->ReadToEnd(
                std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()))))
            ++open;
    EXPECT_EQ(open, 0);
}

// A request whose bytes keep coming one a second must still be closed between 4s and 10s after it
// began. This must hold on a new connection and after a previous answer, and the server must
// answer others afterwards.
TEST_F(WebServerLimits, ATrickledRequestIsClosedAtItsWholeDeadline)
{
    const int port = Serve();
    struct Case {
        std::string name;
        bool answeredFirst; // the deadline then counts from the end of that answer
    };
    for (const Case &c : {Case{"nova conexão", false}, Case{"depois de uma resposta", true}}) {
        SCOPED_TRACE(c.name);
        HttpConnection connection("127.0.0.1", port);
        ASSERT_TRUE(connection.Connected());
        if (c.answeredFirst) {
            ASSERT_TRUE(connection.Send("GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n"));
            ASSERT_EQ(connection.ReadHead(10s).status, 200);
            ASSERT_TRUE(connection.ReadUntil(MetricsText, 10s));
        }
        const auto start = Clock::now();
        ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost: localhost\r\nX-Lento: "));
        // A byte a second: never idle for long, never done.
        bool closed = false;
        while (!closed && Clock::now() - start < 15s) {
            closed = connection.ReadToEnd(1s);
            if (!closed)
                connection.Send("a", 1s);
        }
        EXPECT_TRUE(closed);
        EXPECT_GE(Clock::now() - start, 4s);
        EXPECT_LT(Clock::now() - start, 10s);
    }
    EXPECT_EQ(HttpGet(port, "/").status, 200);
}

// 80 connections come from one address. The 16 beyond 64 must be closed within 3s, another address
// must still be answered, and one more from the full address must be closed too.
TEST_F(WebServerLimits, OneAddressCannotTakeEveryConnection)
{
    constexpr int PerAddress = 64;
    constexpr int Tried = PerAddress + 16;
    const int port = Serve();
    std::vector<std::unique_ptr<HttpConnection>> taken;
    for (int i = 0; i < Tried; ++i) {
        taken.push_back(std::make_unique<HttpConnection>("127.0.0.1", port, 0, "127.0.2.1"));
        ASSERT_TRUE(taken.back()->Connected()) << i;
    }
    int closed = 0;
    const auto end = Clock::now() + 3s;
    // Closing happens on the server's own time, so each pass recounts all connections.
    // ReadToEnd(1ms) is true for one the server has closed.
    while (closed < Tried - PerAddress && Clock::now() < end) {
        closed = 0;
        for (const auto &connection : taken)
            closed += connection->ReadToEnd(1ms) ? 1 : 0;
    }
    EXPECT_EQ(closed, Tried - PerAddress);
    EXPECT_EQ(HttpGet(port, "/").status, 200);
    HttpConnection onePast("127.0.0.1", port, 0, "127.0.2.1");
    EXPECT_TRUE(onePast.ReadToEnd(2s));
}

// A 100 KiB header value, a 100 KiB path and 4000 short headers must each be refused with a 4xx,
// and the server must answer afterwards.
TEST_F(WebServerLimits, OversizedRequestIsRefused)
{
    const int port = Serve();
    const std::string big(100 * 1024, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"cabeçalho", RequestText("GET", "/", "X-Grande: " + big + "\r\n")},
        {"caminho", RequestText("GET", "/" + big)},
        {"muitos cabeçalhos",
         RequestText("GET", "/",
                     [&] {
                         std::string lines;
                         // Each line is 16 fixed bytes plus its number's digits, 17 to 20 bytes.
                         // That makes 64,000 + 14,890 = 78,890 bytes in all.
                         for (int i = 0; i < 4000; ++i)
                             lines += "X-" + std::to_string(i) + ": 1234567890\r\n";
                         return lines;
                     }())},
    };
    for (const auto &[name, request] : cases) {
        SCOPED_TRACE(name);
        const HttpResponse refused = HttpExchange("127.0.0.1", port, request);
        EXPECT_GE(refused.status, 400);
        EXPECT_LT(refused.status, 500);
        EXPECT_EQ(HttpGet(port, "/").status, 200);
    }
}

TEST_F(WebServerListening, PortInUseIsNamed)
{
    // HeldPort keeps a port bound for the test, so Start on that port must fail.
    const HeldPort holder;
    ASSERT_GT(holder.Port(), 0);
    WebServerSettings settings = Loopback();
    settings.port = holder.Port();
    server_ = NewServer();
    try {
        server_->Start(settings, content_);
        FAIL() << "started on a port in use";
    } catch (const WebServerError &error) {
        // The error names both the port and the address it was tried on.
        EXPECT_EQ(std::string(error.what()),
                  "A porta " + std::to_string(holder.Port())
                      + " já está em uso neste computador (Endereço 127.0.0.1).");
    }
    // A failed start leaves no port reported.
    EXPECT_EQ(server_->Status().port, 0);
}

TEST_F(WebServerListening, AddressesThatCannotBeListenedOnAreRefused)
{
    struct Case {
        std::string address;
        int port;
        std::string message;
    };
    // Addresses not of this machine, a host name, empty text, an address with a port attached, and
    // ports above 65535 or below zero must each throw. The message must contain the case's
    // fragment.
    const Case cases[] = {
        {"192.0.2.1", 8780, "O endereço 192.0.2.1 não pertence a este computador."},
        {"2001:db8::1", 8780, "O endereço 2001:db8::1 não pertence a este computador."},
        {"localhost", 8780, "\"localhost\""},
        {"", 8780, "não é um endereço IP"},
        {"127.0.0.1:8780", 8780, "não é um endereço IP"},
        {"127.0.0.1", 70000, "A porta 70000"},
        {"127.0.0.1", -1, "A porta -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address + " " + std::to_string(c.port));
        WebServerSettings settings = Loopback();
        settings.address = c.address;
        settings.port = c.port;
        server_ = NewServer();
        try {
            server_->Start(settings, content_);
            ADD_FAILURE() << "started";
        } catch (const WebServerError &error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST_F(WebServerListening, ServesOnIpv6Loopback)
{
    // Binding a socket to ::1 with port 0 tells whether this machine has the IPv6 loopback. The
    // probe is closed before the server starts.
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool available = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!available)
        GTEST_SKIP() << "este computador não tem o endereço ::1";

    WebServerSettings settings = Loopback();
    settings.address = "::1";
    const int port = Serve(settings);
    const HttpResponse response = HttpExchange("::1", port, RequestText("GET", "/"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, PageText);
}

class WebServerTls : public WebServerFixture {
protected:
    // Tests of this fixture are skipped when no openssl executable is found; GTEST_SKIP in SetUp
    // keeps the test body from running.
    void SetUp() override
    {
        openssl_ = QStandardPaths::findExecutable("openssl");
        if (openssl_.isEmpty())
            GTEST_SKIP() << "openssl não está instalado";
    }

    // A self-signed certificate and its key, as PEM texts.
    std::pair<std::string, std::string> MakePair(const QString &name, const QStringList &more = {})
    {
        Openssl(QStringList{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1",
                            "-keyout", name + ".key", "-out", name + ".crt"}
                + more);
        return {ReadBytes(dir_.filePath(name + ".crt")).toStdString(),
                ReadBytes(dir_.filePath(name + ".key")).toStdString()};
    }

    void Openssl(const QStringList &arguments)
    {
        // Runs in dir_ so relative file names land there. A failure or a run longer than 60s fails
        // the test with openssl's error output.
        QProcess process;
        process.setWorkingDirectory(dir_.path());
        process.start(openssl_, arguments);
        EXPECT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0)
            << process.readAllStandardError().toStdString();
    }

    // What openssl s_client receives for a request on port.
    QByteArray OverTls(int port, const std::string &request)
    {
        QProcess process;
        // -quiet leaves only the server's data on standard output. After the request is written,
        // the process has 20s to end, and its output is returned for ParseResponse.
        process.start(openssl_, {"s_client", "-connect", "127.0.0.1:" + QString::number(port), "-quiet"});
        EXPECT_TRUE(process.waitForStarted(10000));
        process.write(QByteArray::fromStdString(request));
        EXPECT_TRUE(process.waitForFinished(20000)) << "s_client did not end";
        return process.readAllStandardOutput();
    }

    QString openssl_;
};

// With TLS on, the page must come over TLS, and a plain HTTP request on the same port must get
// neither a 200 nor the page.
TEST_F(WebServerTls, ServesThePageOverTlsOnly)
{
    const auto [certificate, key] = MakePair("servidor");
    WebServerSettings settings = Loopback();
    settings.tls = true;
    settings.certificatePem = certificate;
    settings.keyPem = key;
    const int port = Serve(settings);

    const HttpResponse response = ParseResponse(OverTls(port, RequestText("GET", "/")).toStdString());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, PageText);

    const HttpResponse plain = HttpGet(port, "/");
    EXPECT_NE(plain.status, 200);
    EXPECT_EQ(plain.body.find("Página de teste"), std::string::npos);
}

// A mismatched pair, non-PEM text, a certificate given as the key, empty texts or a missing key
// must all throw one fixed message and leave no port.
TEST_F(WebServerTls, UnusableCertificateIsRefused)
{
    const auto [certificate, key] = MakePair("um");
    const auto [otherCertificate, otherKey] = MakePair("outro");
    struct Case {
        std::string name;
        std::string certificate;
        std::string key;
    };
    const Case cases[] = {
        {"chave de outro certificado", certificate, otherKey},
        {"texto qualquer", "isto não é um certificado", "nem uma chave"},
        {"certificado no lugar da chave", certificate, certificate},
        {"vazios", "", ""},
        {"sem chave", certificate, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WebServerSettings settings = Loopback();
        settings.tls = true;
        settings.certificatePem = c.certificate;
        settings.keyPem = c.key;
        server_ = NewServer();
        try {
            server_->Start(settings, content_);
            ADD_FAILURE() << "started";
        } catch (const WebServerError &error) {
            EXPECT_EQ(std::string(error.what()), "O certificado ou a chave da página não puderam ser usados.");
        }
        EXPECT_EQ(server_->Status().port, 0);
    }
}

// CheckTls must report separate reasons for the certificate and the key, and it starts nothing.
TEST_F(WebServerTls, WhyACertificateOrKeyCannotBeUsedIsTold)
{
    const auto [certificate, key] = MakePair("um");
    const auto [otherCertificate, otherKey] = MakePair("outro");
    // A copy of the key encrypted with a passphrase, for the locked-key case.
    Openssl({"pkey", "-in", "um.key", "-aes256", "-passout", "pass:segredo", "-out", "senha.key"});
    const std::string lockedKey = ReadBytes(dir_.filePath("senha.key")).toStdString();
    struct Case {
        std::string name;
        std::string certificate;
        std::string key;
        std::string certificateProblem; // a part of the reason, empty when none
        std::string keyProblem;
    };
    const Case cases[] = {
        {"utilizáveis", certificate, key, "", ""},
        {"chave de outro certificado", certificate, otherKey, "", "não é a chave do certificado"},
        {"trocados", key, certificate, "contém uma chave, não um certificado", "contém um certificado, não uma chave"},
        {"vazios", "", "", "está vazio", "está vazio"},
        {"texto qualquer", "isto não é um certificado", "nem uma chave", "não contém um certificado PEM",
         "não contém uma chave PEM"},
        {"chave com senha", certificate, lockedKey, "", "protegida por senha"},
    };
    const auto server = NewServer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WebTlsCheck check = server->CheckTls(c.certificate, c.key);
        EXPECT_EQ(check.certificateProblem.empty(), c.certificateProblem.empty()) << check.certificateProblem;
        // find gives 0 for an empty expected fragment, so for those cases only the emptiness check
        // on the line above counts.
        EXPECT_NE(check.certificateProblem.find(c.certificateProblem), std::string::npos) << check.certificateProblem;
        EXPECT_EQ(check.keyProblem.empty(), c.keyProblem.empty()) << check.keyProblem;
        EXPECT_NE(check.keyProblem.find(c.keyProblem), std::string::npos) << check.keyProblem;
    }
    // The certificate was made for one day, so its reported expiry must lie between 23h and 25h
    // from now.
    const auto now = std::chrono::system_clock::now();
    const auto expires = std::chrono::system_clock::from_time_t(server->CheckTls(certificate, key).expires);
    EXPECT_GT(expires, now + 23h);
    EXPECT_LT(expires, now + 25h);
}

// With TLS, the names in the certificate's subjectAltName are accepted as Host in any case and
// with a port. A name not listed gets 421.
TEST_F(WebServerTls, TheCertificatesNamesAreAcceptedAsHost)
{
    const auto [certificate, key] = MakePair("nomes", {"-addext", "subjectAltName=DNS:bancada1.lab,DNS:Painel.Lab"});
    WebServerSettings settings = Loopback();
    settings.tls = true;
    settings.certificatePem = certificate;
    settings.keyPem = key;
    const int port = Serve(settings);
    const std::pair<std::string, int> cases[] = {
        {"bancada1.lab", 200},
        {"painel.lab:" + std::to_string(port), 200},
        {"bancada2.lab", 421},
    };
    for (const auto &[name, status] : cases) {
        SCOPED_TRACE(name);
        const HttpResponse response = ParseResponse(
            OverTls(port, "GET / HTTP/1.1\r\nHost: " + name + "\r\nConnection: close\r\n\r\n").toStdString());
        EXPECT_EQ(response.status, status);
    }
}

// Start on a running server moves it to the new settings. A second port 0 must give another port,
// the old stream must end, and the old port must no longer answer.
TEST_F(WebServerRestart, StartAgainMovesTheServerAndEndsItsStreams)
{
    const int first = Serve();
    const auto stream = OpenStream(first);
    ASSERT_TRUE(WaitUntil([&] { return server_->Status().streams == 1; }));

    server_->Start(Loopback(), content_);
    const int second = server_->Status().port;
    ASSERT_GT(second, 0);
    ASSERT_NE(second, first);
    EXPECT_TRUE(stream->ReadToEnd(10s));
    EXPECT_EQ(server_->Status().streams, 0u);
    // Status 0 is what these tests expect when no HTTP answer comes.
    EXPECT_EQ(HttpGet(first, "/").status, 0);
    EXPECT_EQ(HttpGet(second, "/").body, PageText);

    // Its own port again, as a restart with unchanged settings does.
    WebServerSettings same = Loopback();
    // Starting again must succeed even though this port is the one the server already holds.
    same.port = second;
    server_->Start(same, content_);
    EXPECT_EQ(HttpGet(second, "/").body, PageText);
}

// A start that throws must leave the server stopped: no port, the old port unanswered, and a later
// Push still returning.
TEST_F(WebServerRestart, FailedStartLeavesNothingServed)
{
    const int port = Serve();
    WebServerSettings wrong = Loopback();
    wrong.address = "192.0.2.1";
    EXPECT_THROW(server_->Start(wrong, content_), WebServerError);
    EXPECT_EQ(server_->Status().port, 0);
    EXPECT_EQ(HttpGet(port, "/").status, 0);
    server_->Push("leitura", "{}");
}

// Destroying the server must take under 5s and end every connection. It holds three reading
// streams, one stalled stream with 128 KiB pushed at it (16 × 8 KiB), and a half-sent request.
TEST_F(WebServerRestart, DestroyingWithOpenStreamsEndsThemPromptly)
{
    const int port = Serve();
    std::vector<std::unique_ptr<HttpConnection>> streams;
    for (int i = 0; i < 3; ++i)
        streams.push_back(OpenStream(port));
    const auto stalled = OpenStream(port, {}, 4096);
    ASSERT_TRUE(WaitUntil([&] { return server_->Status().streams == 4; }));
    for (int i = 0; i < 16; ++i)
        server_->Push("leitura", std::string(8 * 1024, 'y'));
    HttpConnection halfRequest("127.0.0.1", port);
    ASSERT_TRUE(halfRequest.Send("GET / HT"));

    const auto before = Clock::now();
    server_.reset();
    EXPECT_LT(Clock::now() - before, 5s);
    for (const auto &stream : streams)
        EXPECT_TRUE(stream->ReadToEnd(10s));
    EXPECT_TRUE(halfRequest.ReadToEnd(10s));
}

} // namespace
