// The web page as a consumer of the session: served while [WEB] says so,
// fed with each reading as it is shown, and a port it cannot have does not
// stop the rest of the session; a certificate or key it cannot use is named.

#include "core/acquisition.h"
#include "core/webservice.h"

#include "tests/support/files.h"
#include "tests/support/heldport.h"
#include "tests/support/httpclient.h"
#include "tests/support/ptbr.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>


namespace {

using namespace std::chrono_literals;

// All tests share one simulator that answers 1023 counts, one temporary folder for Varnix.ini, and
// a core built by StartCore.
class WebSession : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
        sim.Quiet();
    }
    // Writes a settings file that links COM1 to the simulator and turns [WEB] on at the given
    // port.
    void Write(int port)
    {
        WriteBytes(dir.filePath("Varnix.ini"), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit()
                                                   + "\r\n[WEB]\r\nAtiva=1\r\nPorta=" + QByteArray::number(port) + "\r\n");
    }
    // ASSERT can only appear in a function returning void, so Start's list of problems is handed
    // back through the pointer.
    void StartCore(QStringList *problems)
    {
        core = std::make_unique<varnix::TAcquisition>(dir.filePath("Varnix.ini"), PtBr);
        QObject::connect(core.get(), &varnix::TAcquisition::ReadingShown,
                         [this](const varnix::ShownReading &reading) { shown.push_back(reading.shown.text); });
        QObject::connect(core.get(), &varnix::TAcquisition::LineShown, [this](const varnix::LineEvent &event) {
            // Tracks the latest line event: a later event that is not Connected clears the flag
            // again.
            connected = event.state == varnix::LineState::Connected;
        });
        *problems = core->Start();
        // The wait happens even when Start reported problems, because the tests that follow rely
        // on the line coming up regardless.
        ASSERT_TRUE(WaitFor([this] { return connected; }));
    }

    SimulatorProcess sim{{"--fixed", "1023"}};
    QTemporaryDir dir;
    std::unique_ptr<varnix::TAcquisition> core;
    std::vector<std::string> shown;
    bool connected = false;
};

} // namespace

TEST_F(WebSession, EachReadingReachesAnOpenPageAndTheApi)
{
    HeldPort port;
    // The port number is taken from HeldPort and then released, so the core can bind it.
    port.Release();
    Write(port.Port());
    QStringList problems;
    StartCore(&problems);
    ASSERT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_TRUE(core->Web().Serving());
    EXPECT_EQ(core->Web().Text(), QStringLiteral("Página web em http://127.0.0.1:%1/").arg(port.Port()));

    // The event stream is opened before the read is requested, so the reading's event reaches it.
    HttpConnection stream("127.0.0.1", port.Port());
    ASSERT_TRUE(stream.Send(RequestText("GET", "/api/eventos")));
    ASSERT_EQ(stream.ReadHead(5s).status, 200);
    core->ReadChannel(3);
    std::string event;
    // The stream is read on this thread: the core's events are served while waiting.
    ASSERT_TRUE(WaitFor([&] { return stream.ReadUntil("\n\n", 10ms, &event) && event.find("event: leitura") != std::string::npos; }, 10s))
        << stream.Received();
    EXPECT_NE(event.find("\"channel\":3"), std::string::npos) << event;
    EXPECT_NE(event.find("\"text\":\"4,995 V\""), std::string::npos) << event;

    // The reading must also appear in the API's list of readings, not only on the stream.
    const HttpResponse readings = HttpGet(port.Port(), "/api/leituras");
    EXPECT_EQ(readings.status, 200);
    EXPECT_NE(readings.body.find("\"channel\":3"), std::string::npos) << readings.body;
    const HttpResponse metrics = HttpGet(port.Port(), "/metrics");
    EXPECT_NE(metrics.body.find("varnix_line_connected 1\n"), std::string::npos) << metrics.body;
    EXPECT_NE(metrics.body.find("varnix_channel_raw{channel=\"3\"} 1023\n"), std::string::npos) << metrics.body;

    // After Close nothing is served; HttpGet reports status 0 when it cannot connect.
    core->Close();
    EXPECT_FALSE(core->Web().Serving());
    EXPECT_EQ(HttpGet(port.Port(), "/").status, 0) << "nothing listens after the session";
}

TEST_F(WebSession, APortInUseIsSaidAndTheSessionGoesOn)
{
    HeldPort taken;
    // HeldPort keeps the port taken, so the core's bind fails.
    Write(taken.Port());
    QStringList problems;
    StartCore(&problems);
    // Only the web page fails. The line still connects, as the read below confirms.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QString::number(taken.Port()))) << problems[0].toStdString();
    EXPECT_FALSE(core->Web().Serving());
    EXPECT_TRUE(core->Web().Text().startsWith("Página web não servida")) << core->Web().Text().toStdString();
    core->ReadChannel(1);
    EXPECT_TRUE(WaitFor([this] { return !shown.empty(); }));

    // Once the port is free, the page is served on the next apply.
    taken.Release();
    // Reapplying the current settings retries the bind. Serving is checked right after the call,
    // so the apply takes effect before SetWeb returns.
    core->SetWeb(core->Web().Settings());
    EXPECT_TRUE(core->Web().Serving());
    EXPECT_EQ(HttpGet(taken.Port(), "/metrics").status, 200);
}

TEST_F(WebSession, UnusableSettingsKeepThePageOffAndNameTheKey)
{
    // A port that is not a number makes the settings unusable before any bind is attempted.
    WriteBytes(dir.filePath("Varnix.ini"), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit()
                                               + "\r\n[WEB]\r\nAtiva=1\r\nPorta=abc\r\n");
    QStringList problems;
    StartCore(&problems);
    ASSERT_EQ(problems.size(), 1) << "said once";
    EXPECT_TRUE(problems[0].contains("[WEB] Porta:")) << problems[0].toStdString();
    EXPECT_FALSE(core->Web().Serving());

    // Read again, the file says it again; the rest of the session is applied all the same.
    try {
        // Reload is expected to throw an exception whose text names the key; if it returns
        // normally, the test fails.
        core->Reload();
        ADD_FAILURE() << "the reload did not say it";
    } catch (const std::exception &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("[WEB] Porta:")) << error.what();
    }
    core->ReadChannel(1);
    EXPECT_TRUE(WaitFor([this] { return !shown.empty(); }));
}

TEST_F(WebSession, AnUnusableKeyIsRefusedNamingItAndANearEndIsWarnedAbout)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    // Makes two unrelated self-signed pairs that are valid for 5 days. Pairing um.crt with
    // outro.key produces the mismatch, and the short validity produces the near-end warning.
    for (const QString name : {"um", "outro"}) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "5",
                                "-keyout", name + ".key", "-out", name + ".crt"});
        ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0);
    }
    // Each settings file takes a fresh FreePort, so the second apply does not collide with the
    // first.
    const auto write = [&](const QString &key) {
        WriteBytes(dir.filePath("Varnix.ini"), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit()
                                                   + "\r\n[WEB]\r\nAtiva=1\r\nPorta=" + QByteArray::number(FreePort())
                                                   + "\r\nTLS=1\r\nCertificado=" + dir.filePath("um.crt").toLocal8Bit()
                                                   + "\r\nChave=" + dir.filePath(key).toLocal8Bit() + "\r\n");
    };
    write("outro.key");
    QStringList problems;
    StartCore(&problems);
    ASSERT_EQ(problems.size(), 1) << "said once";
    EXPECT_TRUE(problems[0].contains("[WEB] Chave: o arquivo " + dir.filePath("outro.key") + " não é a chave do certificado"))
        << problems[0].toStdString();
    EXPECT_FALSE(core->Web().Serving());

    QStringList warnings;
    // Connected only after the first Start, so only the warning from the Reload below is counted.
    QObject::connect(&core->Web(), &varnix::TWebService::CertificateWarning,
                     [&](const QString &message) { warnings << message; });
    write("um.key");
    core->Reload();
    EXPECT_TRUE(core->Web().Serving());
    // One warning for the valid pair, naming the certificate file.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("O certificado " + dir.filePath("um.crt") + " da página vence em"))
        << warnings[0].toStdString();
}
