// The publisher plugin against a real mosquitto started by each test.

#include "net/payload.h"
#include "net/pluginloader.h"
#include "tests/support/mosquittobroker.h"
#include "tests/support/ptyboard.h"
#include "tests/support/tcppeer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <functional>

using namespace varnix;
using namespace std::chrono_literals;

namespace {

const std::string Prefix = "varnix/teste";

// Time is the base plus n milliseconds, the raw count is n mod 1024, and the text #n is what
// Numbers reads back. Codes below ChannelCount go to display code + 1, so Numbered(1023, 1) lands
// on /canal/2.
ShownReading Numbered(int n, unsigned code = 0)
{
    ShownReading r;
    r.timeMs = 1796995801250 + n;
    r.utcOffsetMinutes = -180;
    r.shown.reading = {code, static_cast<unsigned>(n % 1024), (n % 1024) * VoltsPerCount};
    r.shown.display = code < ChannelCount ? code + 1 : 1;
    r.shown.text = "#" + std::to_string(n);
    r.title = "Canal " + std::to_string(r.shown.display);
    r.unit = "V";
    return r;
}

// Loads the publisher from the test binary's directory and starts it; tests then poll Status to
// learn the link's state.
std::unique_ptr<Publisher> StartPublisher(PublisherSettings settings)
{
    auto publisher = CreatePublisher(QCoreApplication::applicationDirPath().toStdString());
    publisher->Start(settings);
    return publisher;
}

// A broker on the loopback address at the given port with the shared prefix; every other field
// keeps its default.
PublisherSettings OnPort(int port)
{
    PublisherSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.topicPrefix = Prefix;
    return settings;
}

PublisherSettings Local(const MosquittoBroker &broker)
{
    return OnPort(broker.Port());
}

// What a web server says to bytes that are no HTTP request, and it closes.
const QByteArray HttpBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 50\r\n"
                                  "Connection: close\r\n\r\n<html><body><h1>400 Bad Request</h1></body></html>";

// Polls the publisher's status until it satisfies the condition; the last status.
PublisherStatus WaitFor(const Publisher &publisher, const std::function<bool(const PublisherStatus &)> &done,
                        std::chrono::milliseconds deadline = 15s)
{
    // The status is read once before any sleep, so a condition that already holds returns at once.
    // On timeout the last status is returned rather than failing, leaving the caller's assertion
    // to report it.
    const QDeadlineTimer timer(deadline);
    PublisherStatus status = publisher.Status();
    while (!done(status) && !timer.hasExpired()) {
        QThread::msleep(10);
        status = publisher.Status();
    }
    return status;
}

bool Connected(const PublisherStatus &s)
{
    return s.state == LinkState::Connected;
}

// The reading numbers ("#n" in the text) of the lines on one topic, each
// number not above the last one kept dropped as a repeat: QoS 1 delivers a
// message again when its acknowledgement was lost with a connection. A
// reading that arrived out of order is then missing from the result.
std::vector<int> Numbers(const QStringList &lines, const QString &topic)
{
    // Static, so the pattern is compiled once across calls.
    static const QRegularExpression text(R"re("text":"#(\d+)")re");
    std::vector<int> numbers;
    for (const QString &line : lines) {
        // The topic must be followed by a space, so /canal/1 never picks up /canal/10 lines.
        if (!line.startsWith(topic + ' '))
            continue;
        const auto match = text.match(line);
        if (!match.hasMatch())
            continue;
        const int n = match.captured(1).toInt();
        if (numbers.empty() || n > numbers.back())
            numbers.push_back(n);
    }
    return numbers;
}

// Half-open: Range(0, 3) is 0, 1, 2.
std::vector<int> Range(int from, int to)
{
    std::vector<int> numbers;
    for (int n = from; n < to; ++n)
        numbers.push_back(n);
    return numbers;
}

QString Topic(const std::string &suffix)
{
    return QString::fromStdString(Prefix + suffix);
}

} // namespace

TEST(Publisher, SendsEachReadingAsJsonRetainedWithTheStateOnline)
{
    MosquittoBroker broker;
    broker.Start();
    // Subscribing before the publisher starts lets the live lines include the first online state
    // and both readings.
    MosquittoSubscriber live(broker, "varnix/#");
    auto publisher = StartPublisher(Local(broker));
    ASSERT_TRUE(Connected(WaitFor(*publisher, Connected))) << publisher->Status().text;
    EXPECT_EQ(publisher->Status().text, "Conectado");

    // The base time ends in 01.250; adding 1023 ms gives the 02.273 expected below. Code 9 in the
    // next reading goes to /volts instead.
    ShownReading reading = Numbered(1023, 1);
    reading.shown.text = "4,995 V";
    reading.title = "Tensão da fonte";
    publisher->Publish(ReadingMessage(Prefix, reading));
    publisher->Publish(ReadingMessage(Prefix, Numbered(7, 9)));

    // Three lines: the online state and the two readings.
    const QStringList lines = live.WaitLines(3, 10s);
    ASSERT_TRUE(lines.contains(Topic("/estado") + " online")) << lines.join('\n').toStdString();
    const QString prefix = Topic("/canal/2") + ' ';
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); });
    ASSERT_NE(found, lines.end()) << lines.join('\n').toStdString();
    const QJsonObject json = QJsonDocument::fromJson(found->mid(prefix.size()).toUtf8()).object();
    EXPECT_EQ(json["time"].toString(), "2026-12-11T10:30:02.273-03:00");
    EXPECT_EQ(json["channel"].toInt(), 2);
    EXPECT_EQ(json["code"].toInt(), 1);
    EXPECT_EQ(json["title"].toString(), "Tensão da fonte");
    EXPECT_EQ(json["raw"].toInt(), 1023);
    EXPECT_DOUBLE_EQ(json["volts"].toDouble(), 4.9951171875);
    EXPECT_DOUBLE_EQ(json["value"].toDouble(), 4.9951171875);
    EXPECT_EQ(json["unit"].toString(), "V");
    EXPECT_EQ(json["text"].toString(), "4,995 V");
    // An empty queue means both readings reached the broker, so the late subscriber has retained
    // copies to receive.
    ASSERT_EQ(WaitFor(*publisher, [](const auto &s) { return s.waiting == 0; }).waiting, 0u);

    // A subscriber that comes later still gets each topic's last reading.
    MosquittoSubscriber late(broker, "varnix/#");
    const QStringList retained = late.WaitLines(3, 10s);
    EXPECT_TRUE(retained.contains(*found)) << retained.join('\n').toStdString();
    EXPECT_EQ(Numbers(retained, Topic("/volts")), std::vector<int>{7});
    EXPECT_TRUE(retained.contains(Topic("/estado") + " online"));

    // Turning publishing off says so.
    publisher.reset();
    MosquittoSubscriber after(broker, Topic("/estado"));
    EXPECT_EQ(after.WaitLines(1, 10s).value(0), Topic("/estado") + " offline");
}

TEST(Publisher, ReadingsArriveInTheOrderShown)
{
    MosquittoBroker broker;
    broker.Start();
    MosquittoSubscriber subscriber(broker, "varnix/#");
    auto publisher = StartPublisher(Local(broker));
    ASSERT_TRUE(subscriber.WaitLine(Topic("/estado") + " online", 15s));
    // Codes cycle through 0 to 4, spreading the run over displays 1 to 5, so order is checked per
    // topic.
    constexpr int Count = 3000;
    for (int n = 0; n < Count; ++n)
        publisher->Publish(ReadingMessage(Prefix, Numbered(n, n % 5)));
    // Count + 1 lines: every reading plus the online state.
    subscriber.WaitLines(Count + 1, 30s);
    std::vector<int> all;
    for (int channel = 1; channel <= 5; ++channel) {
        const auto numbers = Numbers(subscriber.Lines(), Topic("/canal/" + std::to_string(channel)));
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << channel;
        all.insert(all.end(), numbers.begin(), numbers.end());
    }
    // Numbers drops any reading that came after a higher one on its topic. A reordering or a loss
    // therefore shows up as a gap once the per-channel lists are merged and compared with 0..2999.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, Range(0, Count));
}

TEST(Publisher, NothingIsLostWhileTheBrokerIsAway)
{
    MosquittoBroker broker;
    broker.Start();
    // A persistent session: the broker keeps what arrives while this subscriber reconnects.
    MosquittoSubscriber subscriber(broker, "varnix/#", "varnix-test-sub");
    auto publisher = StartPublisher(Local(broker));
    ASSERT_TRUE(subscriber.WaitLine(Topic("/estado") + " online", 15s));
    // Each time the link is taken counts once: 1 now, 2 once the broker is back.
    EXPECT_EQ(publisher->Status().connections, 1u);
    const QString topic = Topic("/canal/1");

    // The broker goes while a run of readings is still on its way to it.
    for (int n = 0; n < 3000; ++n)
        publisher->Publish(ReadingMessage(Prefix, Numbered(n)));
    // Waiting for at least 50 readings on /canal/1 puts the stop in the middle of the run. The
    // waiting > 0 check confirms that part of it was still unacknowledged.
    ASSERT_GE(Numbers(subscriber.WaitLines(100, 10s), topic).size(), 50u);
    broker.Stop();
    EXPECT_GT(publisher->Status().waiting, 0u);
    // These 300 are queued while the broker is down. Failed with a non-empty text shows the
    // publisher noticed the loss.
    for (int n = 3000; n < 3300; ++n)
        publisher->Publish(ReadingMessage(Prefix, Numbered(n)));
    const PublisherStatus away = WaitFor(*publisher, [](const auto &s) { return s.state == LinkState::Failed; });
    EXPECT_EQ(away.state, LinkState::Failed);
    EXPECT_FALSE(away.text.empty());

    broker.Start();
    for (int n = 3300; n < 3600; ++n)
        publisher->Publish(ReadingMessage(Prefix, Numbered(n)));
    // Polls in 200 ms steps until all 3600 numbers are present or 40 s pass, so a slow
    // reconnection does not cut the wait short.
    const QDeadlineTimer deadline(40000);
    while (Numbers(subscriber.Lines(), topic).size() < 3600 && !deadline.hasExpired())
        subscriber.WaitLines(subscriber.Lines().size() + 1, 200ms);
    const auto numbers = Numbers(subscriber.Lines(), topic);
    // On failure, reports how many arrived and how long a leading run matches 0..3599.
    EXPECT_EQ(numbers, Range(0, 3600)) << numbers.size() << " arrived; "
        << (std::mismatch(numbers.begin(), numbers.end(), Range(0, 3600).begin()).first - numbers.begin())
        << " in order";
    // No reading was discarded for a full queue during the outage.
    EXPECT_EQ(publisher->Status().dropped, 0u);
    EXPECT_TRUE(Connected(publisher->Status()));
    EXPECT_EQ(publisher->Status().connections, 2u) << "each taking of the connection is counted";
}

TEST(Publisher, CorrectedSettingsTakeTheWaitingReadingsAlong)
{
    MosquittoBroker broker;
    broker.Start();
    MosquittoBroker absent; // never started: its port refuses
    MosquittoSubscriber subscriber(broker, "#");
    ASSERT_TRUE(WaitSubscribed(broker, subscriber, "marcador"));
    // absent never listens, so these settings fail with a refused connection while readings pile
    // up under the old prefix.
    PublisherSettings wrong = Local(absent);
    wrong.topicPrefix = "varnix/velho";
    auto publisher = StartPublisher(wrong);
    for (int n = 0; n < 49; ++n)
        publisher->Publish(ReadingMessage(wrong.topicPrefix, Numbered(n)));
    ASSERT_EQ(WaitFor(*publisher, [](const auto &s) { return s.state == LinkState::Failed; }).text, "Conexão recusada");
    // All 49 stay queued, since none was delivered and none dropped.
    EXPECT_EQ(publisher->Status().waiting, 49u);

    // The port and the topic corrected, as on the page "Rede".
    publisher->Start(Local(broker));
    for (int n = 49; n < 69; ++n)
        publisher->Publish(ReadingMessage(Prefix, Numbered(n)));
    // 69 is the 49 queued before the correction plus the 20 published after it.
    const PublisherStatus sent = WaitFor(*publisher, [](const auto &s) { return s.delivered == 69; });
    EXPECT_EQ(sent.delivered, 69u);
    EXPECT_EQ(sent.waiting, 0u);
    EXPECT_EQ(sent.dropped, 0u);
    EXPECT_EQ(sent.text, "Conectado");
    subscriber.WaitLines(71, 10s);
    EXPECT_EQ(Numbers(subscriber.Lines(), Topic("/canal/1")), Range(0, 69));
    EXPECT_FALSE(subscriber.Lines().join('\n').contains("varnix/velho")) << subscriber.Lines().join('\n').toStdString();
}

TEST(Publisher, ANewTopicLeavesTheOldOneOffline)
{
    MosquittoBroker broker;
    broker.Start();
    MosquittoSubscriber subscriber(broker, "varnix/#");
    PublisherSettings before = Local(broker);
    before.topicPrefix = "varnix/velho";
    auto publisher = StartPublisher(before);
    ASSERT_TRUE(subscriber.WaitLine("varnix/velho/estado online", 15s));
    // A second Start with another prefix must mark the old state topic offline before the new one
    // goes online.
    publisher->Start(Local(broker));
    EXPECT_TRUE(subscriber.WaitLine("varnix/velho/estado offline", 10s));
    EXPECT_TRUE(subscriber.WaitLine(Topic("/estado") + " online", 15s));
    publisher->Publish(ReadingMessage(Prefix, Numbered(5)));
    // Four lines: old online, old offline, new online, and the reading.
    EXPECT_TRUE(subscriber.WaitLines(4, 10s).join('\n').contains(Topic("/canal/1") + " {"));
}

TEST(Publisher, PastItsCapacityTheOldestAreDroppedAndCounted)
{
    MosquittoBroker broker;
    // The broker object exists but is not started, so every reading stays queued.
    PublisherSettings settings = Local(broker);
    settings.queueCapacity = 50;
    auto publisher = StartPublisher(settings);
    // Eighty readings into a queue of 50 drop the 30 oldest, numbers 0 to 29. That is why the
    // first number later seen must be at least 30.
    for (int n = 0; n < 80; ++n)
        publisher->Publish(ReadingMessage(Prefix, Numbered(n)));
    const PublisherStatus waiting = publisher->Status();
    EXPECT_EQ(waiting.waiting, 50u);
    EXPECT_EQ(waiting.dropped, 30u);

    broker.Start();
    MosquittoSubscriber subscriber(broker, "varnix/#");
    // The longer 40 s deadline leaves time for the publisher to connect after its first attempts
    // failed.
    ASSERT_TRUE(Connected(WaitFor(*publisher, Connected, 40s)));
    EXPECT_EQ(WaitFor(*publisher, [](const auto &s) { return s.waiting == 0; }).waiting, 0u);
    // The subscriber came before the queue drained or after: either way the
    // retained last one is the newest reading, and no dropped one reaches it.
    // It may still be behind the broker, lines short of the last one.
    const auto numbers = [&] { return Numbers(subscriber.Lines(), Topic("/canal/1")); };
    ASSERT_TRUE(WaitFor([&] { return !numbers().empty() && numbers().back() == 79; }, 10s))
        << subscriber.Lines().join('\n').toStdString();
    EXPECT_GE(numbers().front(), 30);
}

TEST(Publisher, StoppingSaysWhatWasNeverDelivered)
{
    MosquittoBroker absent; // never started: its port refuses
    PublisherSettings settings = Local(absent);
    settings.queueCapacity = 50;
    auto publisher = StartPublisher(settings);
    for (int n = 0; n < 80; ++n)
        publisher->Publish(ReadingMessage(Prefix, Numbered(n)));
    // Stop returns the final counts for a link that never connected: 50 still queued, 30 dropped,
    // none delivered.
    const PublisherStatus left = publisher->Stop();
    EXPECT_EQ(left.waiting, 50u);
    EXPECT_EQ(left.dropped, 30u);
    EXPECT_EQ(left.delivered, 0u);
    EXPECT_EQ(left.state, LinkState::Disconnected);
}

TEST(Publisher, TlsWithTheServersCaConnects)
{
    // caFile names the TLS broker's own CA, so verification should pass and one reading be
    // delivered.
    MosquittoBroker broker({.tls = true});
    broker.Start();
    PublisherSettings settings = Local(broker);
    settings.tls = true;
    settings.caFile = broker.CaFile().toStdString();
    auto publisher = StartPublisher(settings);
    ASSERT_TRUE(Connected(WaitFor(*publisher, Connected))) << publisher->Status().text;
    publisher->Publish(ReadingMessage(Prefix, Numbered(1)));
    EXPECT_EQ(WaitFor(*publisher, [](const auto &s) { return s.delivered == 1; }).delivered, 1u);
}

TEST(Publisher, TlsWithNoCaFileTrustsTheSystemsStore)
{
    MosquittoBroker broker({.tls = true});
    broker.Start();
    // OpenSSL's default store, as the system's administrator may point it elsewhere.
    const QByteArray before = qgetenv("SSL_CERT_FILE");
    // The variable is restored right after the wait, whatever its outcome, so later tests in the
    // process see the environment as before.
    qputenv("SSL_CERT_FILE", broker.CaFile().toLocal8Bit());
    PublisherSettings settings = Local(broker);
    settings.tls = true;
    auto publisher = StartPublisher(settings);
    // Waiting for Connected or Failed returns as soon as the attempt has an outcome, and the text
    // tells which.
    const PublisherStatus status = WaitFor(*publisher, [](const auto &s) {
        return s.state == LinkState::Connected || s.state == LinkState::Failed;
    });
    if (before.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", before);
    EXPECT_EQ(status.text, "Conectado");
}

TEST(Publisher, FailuresShowAShortText)
{
    MosquittoBroker tls({.tls = true});
    tls.Start();
    MosquittoBroker guarded({.user = "bancada", .password = "certa"});
    guarded.Start();
    MosquittoBroker absent; // never started: its port refuses
    MosquittoBroker plain;
    plain.Start();
    // web answers with the HTTP error above and closes; silent accepts the connection and sends
    // nothing.
    TcpPeer web(HttpBadRequest);
    TcpPeer silent({});

    struct Case {
        const char *name;
        std::function<PublisherSettings()> settings;
        std::string text;
    };
    // Each case's settings are built when the case runs, from the servers and peers already
    // listening above.
    const Case cases[] = {
        {"a server that answers no MQTT", [&] { return OnPort(web.Port()); }, "Resposta inválida do servidor"},
        {"a server that takes the connection and never answers", [&] { return OnPort(silent.Port()); },
         "Servidor não responde"},
        {"TLS to a plain port",
         [&] {
             auto s = Local(plain);
             s.tls = true;
             s.caFile = tls.CaFile().toStdString();
             return s;
         },
         "O servidor não fala TLS"},
        {"TLS to a server that answers no TLS",
         [&] {
             auto s = OnPort(web.Port());
             s.tls = true;
             s.caFile = tls.CaFile().toStdString();
             return s;
         },
         "O servidor não fala TLS"},
        {"TLS with no CA file: the system's store knows not the test's CA",
         [&] {
             auto s = Local(tls);
             s.tls = true;
             return s;
         },
         "Certificado não confiável"},
        {"wrong CA",
         [&] {
             auto s = Local(tls);
             s.tls = true;
             s.caFile = tls.OtherCaFile().toStdString();
             return s;
         },
         "Certificado não confiável"},
        {"no TLS on a TLS port",
         [&] { return Local(tls); },
         "Conexão perdida"},
        {"CA file missing",
         [&] {
             auto s = Local(tls);
             s.tls = true;
             s.caFile = (tls.Dir() + "/nenhum.crt").toStdString();
             return s;
         },
         "Certificado da autoridade ilegível"},
        {"wrong password",
         [&] {
             auto s = Local(guarded);
             s.user = "bancada";
             s.password = "errada";
             return s;
         },
         "Usuário ou senha recusados"},
        {"no user",
         [&] { return Local(guarded); },
         "Usuário ou senha recusados"},
        {"port closed",
         [&] { return Local(absent); },
         "Conexão recusada"},
        {"name not found",
         [&] {
             auto s = Local(absent);
             // The .invalid domain is reserved and never resolves.
             s.host = "nao-existe.invalid";
             return s;
         },
         "Servidor não encontrado"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PublisherSettings settings = c.settings();
        auto publisher = StartPublisher(settings);
        // Readings keep being taken at once while the link fails.
        const auto before = std::chrono::steady_clock::now();
        for (int n = 0; n < 100; ++n)
            publisher->Publish(ReadingMessage(Prefix, Numbered(n)));
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        const PublisherStatus status = WaitFor(*publisher, [](const auto &s) { return s.state == LinkState::Failed; });
        EXPECT_EQ(status.text, c.text);
        // All 100 still wait: none delivered, none dropped.
        EXPECT_EQ(status.waiting, 100u);
        // A case that sets a password must not see it echoed in the failure text.
        if (!settings.password.empty()) {
            EXPECT_EQ(status.text.find(settings.password), std::string::npos);
        }
        const auto stopping = std::chrono::steady_clock::now();
        // Destroying a publisher whose link is failing must also finish within 2 s.
        publisher.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    }
}
