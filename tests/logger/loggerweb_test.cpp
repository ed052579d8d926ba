// The web page of the built varnix-logger on the board simulator, as its
// real clients see it: Prometheus scraping it, promtool reading its metrics,
// headless Chromium showing it; and what the logger says about it.

#include "tests/logger/loggerfixture.h"
#include "tests/support/fifounblocker.h"
#include "tests/support/files.h"
#include "tests/support/headlesschromium.h"
#include "tests/support/heldport.h"
#include "tests/support/httpclient.h"
#include "tests/support/ptyboard.h"
#include "tests/support/qtprint.h"
#include "tests/support/simulatorprocess.h"
#include "tests/support/targetcommand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Builds the [WEB] section that turns the page on at the given port, with CRLF line ends like the
// rest of the settings file. Anything in more is appended as it stands, so it can carry further
// [WEB] keys or whole later sections. For example, WebSection(8780) gives
// "[WEB]\r\nAtiva=1\r\nPorta=8780\r\n".
QByteArray WebSection(int port, const QByteArray &more = {})
{
    return "[WEB]\r\nAtiva=1\r\nPorta=" + QByteArray::number(port) + "\r\n" + more;
}

// Each test makes its own board with Board(), writes bancada.ini into a temporary folder with COM1
// pointing at that board, and starts the logger with Run() or Serve(). port keeps the port the
// page was last asked for, so Url() and the HTTP checks can reach it.
class LoggerWeb : public LoggerFixture {
protected:
    void TearDown() override
    {
        // Several tests end with the logger already gone, so SIGTERM is sent only while it still
        // runs.
        if (logger.state() != QProcess::NotRunning)
            StopWith(SIGTERM);
    }

    QString Path() const { return dir.filePath("bancada.ini"); }

    // The simulator as the board, answering only.
    void Board(const QStringList &options)
    {
        // Reassigning the unique_ptr destroys any board an earlier call made.
        sim = std::make_unique<SimulatorProcess>(options);
        // A failed ASSERT here returns only from this helper, but the test is still marked as
        // failed.
        ASSERT_TRUE(sim->Error().isEmpty()) << sim->Error().toStdString();
        sim->Quiet();
    }

    void WriteSettings(const QByteArray &more)
    {
        // COM1 is always the port, mapped to the simulator's link path, so Board() must have run
        // before this: sim is dereferenced. more carries the [WEB] section and any others.
        WriteBytes(Path(), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim->LinkPath().toLocal8Bit() + "\r\n" + more);
    }

    // Starts the logger on the settings file, behind the wrapper command when one is given.
    void Run(const QStringList &options, const QStringList &wrapper = {})
    {
        // The case loops compare Err().count(...) with exact numbers, so each run must start with
        // empty captures.
        out.clear();
        err.clear();
        Launch(Path(), options, {}, wrapper);
    }

    // Starts the logger serving the page on a free loopback port, with the
    // further [WEB] lines and the other sections given; false when it never
    // came to serve it.
    bool Serve(const QByteArray &web, const QByteArray &sections, const QStringList &options)
    {
        // A port from FreePort() can be taken by another process before the logger binds it, so a
        // busy port leads to up to three tries, each with a new port.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = FreePort();
            WriteSettings(WebSection(port, web) + sections);
            Run(options);
            // The wait ends on any message about the page or on the logger exiting. The result is
            // not checked; the message is read right after instead.
            WaitFor([&] { return Err().contains("Página web") || logger.state() == QProcess::NotRunning; }, 10s);
            // "Página web em" means the page is served. Any other outcome except a busy port, such
            // as an early exit, returns false at once.
            if (Err().contains("Página web em"))
                return true;
            if (!Err().contains("já está em uso"))
                return false;
            // The run that lost the port is stopped before the next try rewrites the settings with
            // another port.
            StopWith(SIGTERM);
        }
        return false;
    }

    // Plain http on loopback only; the TLS tests check stderr instead.
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    // Runs a program in the test's folder; false when it did not succeed.
    bool Tool(const QStringList &command)
    {
        QProcess process;
        // The working directory is the test folder, so relative names such as um.key are created
        // there.
        process.setWorkingDirectory(dir.path());
        process.start(command.first(), command.mid(1));
        // Success needs a normal exit with code 0 within 60 s. A crash or timeout fails, and the
        // EXPECT reports the command and its stderr while the bool lets the caller decide.
        const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        EXPECT_TRUE(done) << command.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return done;
    }

    // A self-signed certificate NAME.crt and its key NAME.key, valid for days.
    bool MakePair(const QString &name, int days = 1, const QStringList &wrapper = {})
    {
        // The wrapper goes in front of the command. For example, {faketime, date} runs openssl
        // under a faked clock, so the certificate's validity starts on that date. -nodes leaves
        // the key unencrypted, and the CN is the loopback address the tests use.
        return Tool(wrapper
                    + QStringList{"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                  "-days", QString::number(days), "-keyout", name + ".key", "-out", name + ".crt"});
    }

    // The [WEB] lines of TLS with these files of the test's folder.
    QByteArray TlsLines(const QString &certificate, const QString &key) const
    {
        // The paths are made absolute with dir.filePath, so they don't depend on where the logger
        // runs.
        return "TLS=1\r\nCertificado=" + dir.filePath(certificate).toLocal8Bit() + "\r\nChave="
            + dir.filePath(key).toLocal8Bit() + "\r\n";
    }

    // The readings of the channel printed so far with --output json, oldest first.
    QList<QJsonObject> Readings(int channel)
    {
        QList<QJsonObject> readings;
        for (const QString &line : Out()) {
            // A line that isn't a JSON object parses to an empty object. Its "channel" then reads
            // 0, so it never matches a channel the tests ask for.
            const QJsonObject reading = QJsonDocument::fromJson(line.toUtf8()).object();
            if (reading["channel"].toInt() == channel)
                readings << reading;
        }
        return readings;
    }

    // Holds the settings, certificates, the FIFO and every other file a test makes; it is removed
    // with the fixture.
    QTemporaryDir dir;
    std::unique_ptr<SimulatorProcess> sim;
    // Stays 0 until Serve() or a test picks a port.
    int port = 0;
};

// Debian's prometheus on a loopback port of its own, scraping one target every second.
class Prometheus {
public:
    Prometheus(const QString &program, int target)
    {
        const QString config = dir_.filePath("prometheus.yml");
        WriteBytes(config, "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                           "scrape_configs:\n  - job_name: varnix\n    static_configs:\n"
                           "      - targets: ['127.0.0.1:"
                               + QByteArray::number(target) + "']\n");
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Both streams go to log.txt, so Log() can show why a start or scrape failed.
        process_.setStandardOutputFile(dir_.filePath("log.txt"));
        for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
            const int port = FreePort();
            process_.start(program, {"--config.file=" + config, "--storage.tsdb.path=" + dir_.filePath("dados"),
                                     QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
            // An exit also ends the wait early, for example when the listen port was taken, so
            // readiness alone is not enough.
            const bool ready = WaitFor(
                [&] { return process_.state() == QProcess::NotRunning || HttpGet(port, "/-/ready").status == 200; },
                60s);
            // Only a process that answered ready and still runs is kept. Otherwise it is stopped
            // and the loop tries a new port.
            if (ready && process_.state() == QProcess::Running)
                port_ = port;
            else
                End();
        }
    }
    ~Prometheus() { End(); }
    // Copying is deleted because each object owns one running process and its folder.
    Prometheus(const Prometheus &) = delete;
    Prometheus &operator=(const Prometheus &) = delete;

    bool Ready() const { return port_ != 0; }
    QString Log() const { return QString::fromUtf8(ReadBytes(dir_.filePath("log.txt"))); }

    // The samples an instant query (already percent-encoded) answers now.
    QJsonArray Query(const QByteArray &query)
    {
        // A failed request or a body that isn't JSON yields an empty array, which callers read as
        // "no samples yet".
        const HttpResponse answer = HttpGet(port_, ("/api/v1/query?query=" + query).toStdString());
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body))
            .object()["data"]
            .toObject()["result"]
            .toArray();
    }

private:
    void End()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        // SIGTERM first with up to 10 s to exit, then a kill with a further 5 s.
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

TEST_F(LoggerWeb, PrometheusScrapesTheReadingTheLoggerPrinted)
{
    const QString program = QStandardPaths::findExecutable("prometheus");
    if (program.isEmpty())
        GTEST_SKIP() << "prometheus is not installed";
    Board({"--fixed", "512,1023"});
    ASSERT_TRUE(Serve({}, {}, {"--interval", "1", "--channels", "1,2", "--output", "json"})) << Err().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Readings(1).isEmpty(); }, 10s)) << Err().toStdString();
    // The last value printed on stdout for channel 1 is taken. With the board's values fixed, a
    // later scrape should report the same number.
    const double printed = Readings(1).last()["value"].toDouble();

    // Scrapes the port Serve() left in the fixture.
    Prometheus prometheus(program, port);
    ASSERT_TRUE(prometheus.Ready()) << prometheus.Log().toStdString();
    QJsonArray samples;
    ASSERT_TRUE(WaitFor(
        [&] { return !(samples = prometheus.Query("varnix_channel_value%7Bchannel%3D%221%22%7D")).isEmpty(); }, 30s))
        << prometheus.Log().toStdString();
    const QJsonObject sample = samples[0].toObject();
    EXPECT_EQ(sample["metric"].toObject()["job"].toString(), "varnix");
    // An instant query's value is [timestamp, "number as string"], so element 1 is converted
    // before it is compared.
    EXPECT_EQ(sample["value"].toArray()[1].toString().toDouble(), printed);
    EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(LoggerWeb, PromtoolFindsNothingToSayAboutTheMetrics)
{
    const QString program = QStandardPaths::findExecutable("promtool");
    if (program.isEmpty())
        GTEST_SKIP() << "promtool is not installed";
    Board({"--fixed", "512,1023"});
    // The channel title holds a double quote and a backslash, so the label value in the exposition
    // must be escaped. The check below looks for that.
    ASSERT_TRUE(Serve({}, "[CANAL 1]\r\nT\xedtulo=Sala \"B\" \\ norte\r\n",
                      {"--interval", "1", "--channels", "1,2", "--output", "none"}))
        << Err().toStdString();
    HttpResponse metrics;
    ASSERT_TRUE(WaitFor(
        [&] {
            metrics = HttpGet(port, "/metrics");
            // Both channels must appear before the body is used, since the first scrape may come
            // before any reading.
            return metrics.body.find("varnix_channel_value{channel=\"2\"}") != std::string::npos
                && metrics.body.find("varnix_channel_value{channel=\"1\"}") != std::string::npos;
        },
        10s))
        << metrics.body;
    EXPECT_NE(metrics.body.find(R"(title="Sala \"B\" \\ norte")"), std::string::npos) << metrics.body;

    QProcess promtool;
    promtool.start(program, {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(5000));
    promtool.write(QByteArray::fromStdString(metrics.body));
    // Closing stdin gives promtool the end of its input; without it, promtool would wait until the
    // timeout.
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0);
    // Exit code 0 alone is not enough: any output on either stream counts as a finding.
    EXPECT_EQ(promtool.readAllStandardOutput() + promtool.readAllStandardError(), QByteArray()) << metrics.body;
    EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(LoggerWeb, ChromiumShowsEachReadingWithoutReloadingAndTheAlarmInItsColour)
{
    if (HeadlessChromium::Program().isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    // The simulator's wave moves channel 1 at every reading; no reading is below this Máx. crítico.
    Board({});
    ASSERT_TRUE(Serve({}, "[ALARMES]\r\nCanal1MaximoCritico=-1\r\n",
                      {"--interval", "1", "--channels", "1", "--output", "json"}))
        << Err().toStdString();
    HeadlessChromium browser;
    ASSERT_TRUE(browser.Error().isEmpty()) << browser.Error().toStdString();
    ASSERT_TRUE(browser.Open(Url())) << browser.Error().toStdString();
    // Reads the text the page shows for channel 1 by running script in the page.
    const auto shown = [&] { return browser.Evaluate("document.querySelector('#visor1').textContent").toString(); };

    ASSERT_TRUE(WaitFor(
        [&] {
            const QList<QJsonObject> readings = Readings(1);
            // The page must show the same text as the logger's latest JSON reading.
            return !readings.isEmpty() && shown() == readings.last()["text"].toString();
        },
        20s))
        << "shown: " << shown().toStdString() << "\n" << Err().toStdString() << browser.Log().toStdString();

    // A reload would lose the mark.
    ASSERT_EQ(browser.Evaluate("window.marca = 1"), QJsonValue(1));
    const QString first = shown();
    // Only readings printed after the mark count as evidence of an update.
    const qsizetype before = Readings(1).size();
    EXPECT_TRUE(WaitFor(
        [&] {
            const QString now = shown();
            QStringList later;
            for (const QJsonObject &reading : Readings(1).mid(before))
                later << reading["text"].toString();
            // The shown text must differ from the first one and match a reading printed since the
            // mark, so the page changed its content in place.
            return now != first && later.contains(now);
        },
        15s))
        << "first: " << first.toStdString() << ", shown: " << shown().toStdString();
    // The mark is still 1, so the page was never reloaded while it updated.
    EXPECT_EQ(browser.Evaluate("window.marca"), QJsonValue(1));

    // Every reading is above the -1 limit, so the channel's element must take the critico class.
    EXPECT_TRUE(WaitFor([&] { return browser.Evaluate("document.querySelector('#canal1').classList.contains('critico')")
                                         .toBool(); },
                        10s))
        << browser.Evaluate("document.querySelector('#canal1').className").toString().toStdString();
    EXPECT_EQ(browser.Evaluate("getComputedStyle(document.querySelector('#visor1')).color").toString(),
              "rgb(255, 40, 40)");
    EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(LoggerWeb, OnlyThePageOpenToTheNetworkWithoutPasswordIsWarnedAboutOnce)
{
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare is not installed";
    // In a network namespace of its own the logger may take any address and port.
    QStringList wrapper{unshare, "--net"};
    // Without root, --map-root-user lets unshare create the namespace.
    if (::geteuid() != 0)
        wrapper << "--map-root-user";
    QProcess probe;
    // Running `true` under the wrapper shows whether a namespace can be made here before any case
    // relies on it.
    probe.start(wrapper.first(), wrapper.mid(1) + QStringList{"true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no network namespace can be made here: " << probe.readAllStandardError().toStdString();

    Board({"--fixed", "512"});
    const struct {
        QByteArray lines;
        int warnings;
    } cases[] = {
        {"Endere\xe7o=0.0.0.0\r\n", 1},
        {"Endere\xe7o=0.0.0.0\r\nSenha=x\r\n", 0},
        {"Endere\xe7o=127.0.0.1\r\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.toStdString());
        WriteSettings(WebSection(8780, c.lines));
        Run({"--interval", "1", "--channels", "1", "--output", "csv"}, wrapper);
        ASSERT_TRUE(WaitFor([&] { return Err().contains("Página web em") && Out().size() >= 3; }, 10s))
            << Err().toStdString();
        EXPECT_EQ(StopWith(SIGTERM), 0);
        // Counted after the stop, so all of stderr is in. Exactly one warning is expected even
        // though the run printed several readings.
        EXPECT_EQ(Err().count("sem senha"), c.warnings) << Err().toStdString();
    }
}

TEST_F(LoggerWeb, APortInUseIsSaidAndTheReadingsGoOn)
{
    Board({"--fixed", "512"});
    // HeldPort keeps its port bound for the whole test, so the logger's bind must fail.
    HeldPort held;
    ASSERT_NE(held.Port(), 0);
    WriteSettings(WebSection(held.Port()));
    Run({"--interval", "1", "--channels", "1", "--output", "csv"});
    ASSERT_TRUE(WaitFor([&] { return Err().contains("já está em uso"); }, 10s)) << Err().toStdString();
    EXPECT_TRUE(Err().contains("Página web não servida")) << Err().toStdString();
    EXPECT_TRUE(Err().contains(QStringLiteral("porta %1").arg(held.Port()), Qt::CaseInsensitive)) << Err().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Out().size() >= 4; }, 10s)) << Err().toStdString();
    // The readings go on with the board's fixed value despite the page failure.
    EXPECT_EQ(Out().value(1).count(",Canal 1,512,"), 1) << Out().join('\n').toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(LoggerWeb, AnUnusableValueEndsItNamingTheKeyBeforeThePortIsTouched)
{
    Board({"--fixed", "512"});
    const struct {
        QByteArray section;
        const char *named;
    } cases[] = {
        {"[WEB]\r\nAtiva=1\r\nPorta=abc\r\n", "[WEB] Porta:"},
        {"[WEB]\r\nAtiva=1\r\nPorta=70000\r\n", "[WEB] Porta:"},
        {"[WEB]\r\nAtiva=2\r\n", "[WEB] Ativa:"},
        {"[WEB]\r\nAtiva=1\r\nEndere\xe7o=servidor\r\n", "[WEB] Endereço:"},
        {"[WEB]\r\nAtiva=1\r\nTLS=1\r\n", "[WEB] Certificado:"},
    };
    // Every case is a [WEB] value that can't be used: a non-number port, a port above 65535,
    // Ativa=2, a name instead of an address, or TLS without a certificate. Each must make the
    // logger exit with code 3 and name the key.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        WriteSettings(c.section);
        Run({"--interval", "1"});
        EXPECT_EQ(Finish(), 3);
        EXPECT_TRUE(Err().contains(QString::fromUtf8(c.named))) << Err().toStdString();
    }
    // Checked once after all the cases: no run sent the board anything, so each one ended before
    // using the serial port.
    EXPECT_TRUE(sim->Received().isEmpty()) << sim->Received().join('\n').toStdString();
}

TEST_F(LoggerWeb, AnUnusableTlsFileEndsItNamingTheKeyTheFileAndTheReason)
{
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(MakePair("um"));
    ASSERT_TRUE(MakePair("outro"));
    // senha.key is um.key encrypted with a password, so the key matches but can't be read without
    // the password.
    ASSERT_TRUE(Tool({"openssl", "pkey", "-in", "um.key", "-aes256", "-passout", "pass:x", "-out", "senha.key"}));
    WriteBytes(dir.filePath("vazio.pem"), {});
    WriteBytes(dir.filePath("lixo.pem"), "isto n\xc3\xa3o \xc3\xa9 PEM\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("pasta.pem"));
    // A FIFO in place of a key file. Opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.pem")).constData(), 0600), 0);
    Board({"--fixed", "512"});
    const struct {
        QString certificate;
        QString key;
        const char *named; // the key, the file named after it, and the reason
        QString file;
        const char *reason;
    } cases[] = {
        {"um.crt", "outro.key", "[WEB] Chave:", "outro.key", "não é a chave do certificado"},
        {"um.key", "um.crt", "[WEB] Certificado:", "um.key", "contém uma chave, não um certificado"},
        {"vazio.pem", "um.key", "[WEB] Certificado:", "vazio.pem", "está vazio"},
        {"um.crt", "lixo.pem", "[WEB] Chave:", "lixo.pem", "não contém uma chave PEM"},
        {"um.crt", "senha.key", "[WEB] Chave:", "senha.key", "contém uma chave protegida por senha"},
        {"um.crt", "nenhuma.key", "[WEB] Chave:", "nenhuma.key", "não pode ser lido: não existe"},
        {"pasta.pem", "um.key", "[WEB] Certificado:", "pasta.pem", "é uma pasta"},
        {"um.crt", "fifo.pem", "[WEB] Chave:", "fifo.pem", "é um FIFO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.certificate + " " + c.key).toStdString());
        const FifoUnblocker unblocker(dir.filePath("fifo.pem"));
        WriteSettings(WebSection(FreePort(), TlsLines(c.certificate, c.key)));
        Run({"--interval", "1"});
        EXPECT_EQ(Finish(), 3);
        // The expected text has the form "<key> o arquivo <absolute path> ", followed by the
        // reason. For example: "[WEB] Chave: o arquivo …/outro.key não é a chave do certificado".
        const QString said = QStringLiteral("%1 o arquivo %2 ").arg(QString::fromUtf8(c.named), dir.filePath(c.file));
        // The file must be named exactly once, not once per check.
        EXPECT_EQ(Err().count(said), 1) << Err().toStdString();
        EXPECT_TRUE(Err().contains(said + QString::fromUtf8(c.reason))) << Err().toStdString();
        // A run that is still alive is killed, so the next case starts from a stopped logger.
        if (logger.state() != QProcess::NotRunning)
            StopWith(SIGKILL);
        err.clear();
    }
    EXPECT_TRUE(sim->Received().isEmpty()) << sim->Received().join('\n').toStdString();
}

TEST_F(LoggerWeb, ACertificateNearItsEndOrPastItIsWarnedAbout)
{
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const QString faketime = QStandardPaths::findExecutable("faketime");
    if (faketime.isEmpty())
        GTEST_SKIP() << "faketime is not installed";
    ASSERT_TRUE(MakePair("longo", 365));
    ASSERT_TRUE(MakePair("curto", 10));
    // Valid for 30 days from the faked date 2024-01-01, so it ended on 31/01/2024. That is the
    // date the expected warning names.
    ASSERT_TRUE(MakePair("vencido", 30, {faketime, "2024-01-01 12:00:00"}));
    Board({"--fixed", "512"});
    const struct {
        QString name;
        const char *warning; // empty: none
    } cases[] = {
        {"longo", ""},
        {"curto", "vence em"},
        {"vencido", "venceu em 31/01/2024"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The page must still be served with each certificate, so a warning never stops it.
        ASSERT_TRUE(Serve(TlsLines(c.name + ".crt", c.name + ".key"), {}, {"--interval", "1", "--output", "none"}))
            << Err().toStdString();
        EXPECT_EQ(StopWith(SIGTERM), 0);
        const QString warning = QString::fromUtf8(c.warning);
        if (warning.isEmpty()) {
            // The 365-day certificate must produce no certificate message at all.
            EXPECT_FALSE(Err().contains("O certificado")) << Err().toStdString();
        } else {
            // The 10-day and expired ones are each warned about exactly once, naming the
            // certificate file.
            EXPECT_EQ(Err().count(warning), 1) << Err().toStdString();
            EXPECT_TRUE(Err().contains(dir.filePath(c.name + ".crt"))) << Err().toStdString();
        }
    }
}

TEST_F(LoggerWeb, ASettingsFileWithAPasswordThatOthersCanReadIsWarnedAbout)
{
    Board({"--fixed", "512"});
    const struct {
        mode_t mode;
        bool warned;
    } cases[] = {
        {0644, true},
        {0604, true},
        {0640, false},
        {0600, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        port = FreePort();
        WriteSettings(WebSection(port, "Senha=segredo\r\n"));
        // The mode is set after WriteSettings has written the file, just before the logger reads
        // it.
        ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), c.mode), 0);
        Run({"--interval", "1", "--output", "none"});
        ASSERT_TRUE(WaitFor([&] { return Err().contains("Página web") || logger.state() == QProcess::NotRunning; }, 10s))
            << Err().toStdString();
        EXPECT_EQ(StopWith(SIGTERM), 0);
        EXPECT_EQ(Err().count("outros usuários"), c.warned ? 1 : 0) << Err().toStdString();
    }
}

TEST_F(LoggerWeb, TheServerIsLoadedOnlyWhenThePageIsOn)
{
    Board({"--fixed", "512"});
    const struct {
        QByteArray section;
        bool loaded;
    } cases[] = {
        {{}, false},
        {"[WEB]\r\nAtiva=0\r\n", false},
        {WebSection(FreePort()), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        WriteSettings(c.section);
        Run({"--interval", "1", "--channels", "1", "--output", "csv"});
        // Waiting for two output lines means startup is over, so any plugin would be loaded by
        // now.
        ASSERT_TRUE(WaitFor([&] { return Out().size() >= 2; }, 10s)) << Err().toStdString();
        const QByteArray maps = ReadBytes(QString("/proc/%1/maps").arg(logger.processId()));
        // This check confirms the maps were read. The other checks then show that libmicrohttpd
        // and the plugin are mapped only when the page is on.
        ASSERT_TRUE(maps.contains("libQt6Core"));
        EXPECT_EQ(maps.contains("libmicrohttpd"), c.loaded);
        EXPECT_EQ(maps.contains("varnix_web_plugin"), c.loaded);
        EXPECT_EQ(StopWith(SIGTERM), 0);
    }
}

TEST_F(LoggerWeb, APasswordIsAskedForAndWithoutAUserAnyNameGoes)
{
    Board({"--fixed", "512"});
    // The user line is empty and Senha is set, so any user name should pass with the right
    // password.
    ASSERT_TRUE(Serve("Usu\xe1rio=\r\nSenha=segredo\r\n", {}, {"--interval", "1", "--channels", "1", "--output", "none"}))
        << Err().toStdString();
    const struct {
        const char *credentials; // user:password, or nothing sent
        int status;
    } cases[] = {
        {nullptr, 401},
        {"qualquer:errado", 401},
        {"qualquer:segredo", 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.credentials ? c.credentials : "no credentials");
        const std::string header =
            c.credentials ? "Authorization: Basic " + QByteArray(c.credentials).toBase64().toStdString() + "\r\n"
                          : std::string();
        const HttpResponse answer = HttpGet(port, "/metrics", header);
        EXPECT_EQ(answer.status, c.status);
        // Every refusal must ask for Basic authentication in the "Varnix" realm.
        if (c.status == 401)
            EXPECT_TRUE(answer.Header("WWW-Authenticate").starts_with("Basic realm=\"Varnix\""))
                << answer.Header("WWW-Authenticate");
        else
            EXPECT_NE(answer.body.find("varnix_readings_total"), std::string::npos) << answer.body;
    }
    EXPECT_EQ(StopWith(SIGTERM), 0);
}

} // namespace
