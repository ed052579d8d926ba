/*
 * Tests of the window's network page, driven through the WindowTest fixture. Each test writes a
 * settings file, calls Start, works the page's widgets and the configuration page's BitBtn1 and
 * BitBtn7 buttons, and checks the fields, the saved file and the core's state. The MQTT tests
 * start a local MosquittoBroker and a MosquittoSubscriber that collects each message as a "topic
 * payload" line. They feed frames through board.Send and wait for the readings to reach the
 * subscriber. The web tests switch the page's own server on and off and probe it with HttpGet.
 */
#include "tests/app/windowfixture.h"

#include "core/readingpublisher.h"
#include "core/webservice.h"

#include "app/configurationpage.h"
#include "app/networkpage.h"
#include "tests/support/httpclient.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/mosquittobroker.h"

#include <cstdlib>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <fstream>
#include <string>

using namespace std::chrono_literals;

namespace {

// Builds an [MQTT] section with CRLF line ends, a fixed server and topic, the given port and an
// Ativa flag of 1 or 0. `more` is appended after Ativa, for example extra user and password keys;
// MqttSection(1883, false) ends in "Ativa=0\r\n".
QByteArray MqttSection(int port, bool active, const QByteArray &more = {})
{
    return "[MQTT]\r\nServidor=127.0.0.1\r\nPorta=" + QByteArray::number(port) + "\r\nT\xF3pico=varnix/bancada\r\nAtiva="
        + (active ? "1" : "0") + "\r\n" + more;
}

// Gives empty bytes when the file cannot be opened, so a contains() check on a missing file fails
// instead of throwing.
QByteArray FileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads this process's memory map (a Linux /proc file) line by line. Any mapping whose path
// contains libmosquitto means the library has been loaded here.
bool MosquittoInThisProcess()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libmosquitto") != std::string::npos)
            return true;
    return false;
}

} // namespace

// A fresh start gives five tabs, with the chart at index 2 and the network page at index 3.
// Publishing is off, the port is 1883 and the state reads Desconectado.
TEST_F(WindowTest, TheNetworkPageComesAfterTheChartAndHidesThePassword)
{
    WriteSettings();
    Start();
    ASSERT_EQ(form->PageControl1->count(), 5);
    EXPECT_EQ(form->PageControl1->tabText(2), "Gráfico");
    EXPECT_EQ(form->PageControl1->tabText(3), "Rede");
    EXPECT_EQ(Network().Password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Network().Publish->isChecked());
    EXPECT_EQ(Network().Port->value(), 1883);
    EXPECT_TRUE(Network().Topic->text().startsWith("varnix/"));
    EXPECT_EQ(Network().State->text(), "Desconectado");

    // Checking TLS moves the port to 8883 and unchecking it moves it back to 1883. These are the
    // standard MQTT ports without and with TLS.
    Network().Tls->setChecked(true);
    EXPECT_EQ(Network().Port->value(), 8883);
    Network().Tls->setChecked(false);
    EXPECT_EQ(Network().Port->value(), 1883);
}

TEST_F(WindowTest, SalvarKeepsTheNetworkSettingsAndCancelarReadsThemBack)
{
    WriteSettings();
    Start();
    TNetworkPage &page = Network();
    page.Server->setText("broker.lab");
    page.User->setText("bancada");
    page.Password->setText("segredo");
    page.Topic->setText("lab/b2");
    // Saving writes the whole section in a fixed key order, with TLS=0, an empty CA and Ativa=0,
    // since Publish was never checked.
    Configuration().BitBtn1->click();
    const QByteArray saved = FileText(Path());
    EXPECT_TRUE(saved.contains("[MQTT]\r\nServidor=broker.lab\r\nPorta=1883\r\nTLS=0\r\nCA=\r\nUsu\xE1rio=bancada\r\n"
                               "Senha=segredo\r\nT\xF3pico=lab/b2\r\nAtiva=0\r\n"))
        << saved.toStdString();
    // The file now holds the password in plain text, so it must carry no read bit for group or
    // others.
    EXPECT_EQ(QFile::permissions(Path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    page.Server->setText("outro");
    page.Password->setText("");
    // BitBtn7 reads the file back into the fields, so the edited server and the cleared password
    // both return to their saved values.
    Configuration().BitBtn7->click();
    EXPECT_EQ(page.Server->text(), "broker.lab");
    EXPECT_EQ(page.Password->text(), "segredo");
}

// When publishing was never switched on and no web field was touched, saving leaves out both the
// [MQTT] and the [WEB] sections.
TEST_F(WindowTest, NoSettingsOfTheNetworkInAFileThatNeverPublished)
{
    WriteSettings();
    Start();
    Configuration().BitBtn1->click();
    EXPECT_FALSE(FileText(Path()).contains("[MQTT]"));
    EXPECT_FALSE(FileText(Path()).contains("[WEB]"));
}

TEST_F(WindowTest, StartingWithoutPublishingLoadsNoMqttLibrary)
{
    // A process of its own, so that no earlier test has loaded the plugin.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_EXIT runs the block in a child process, and the threadsafe style re-executes the test
    // binary for it. Exit code 0 means that starting with Ativa=0 never mapped libmosquitto.
    EXPECT_EXIT(
        {
            WriteSettings("COM1", MqttSection(1883, false));
            Start();
            // _Exit: the window is not torn down here, and the leak checker
            // of a sanitizer build would count what it still holds.
            std::_Exit(MosquittoInThisProcess() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// Publishing starts from Ativa=1 in the file. The subscriber on varnix/# first sees the online
// state under the configured topic, then one line per shown reading.
TEST_F(WindowTest, EveryShownReadingIsPublished)
{
    MosquittoBroker broker;
    broker.Start();
    MosquittoSubscriber subscriber(broker, "varnix/#");
    WriteSettings("COM1", MqttSection(broker.Port(), true));
    Start();
    // Publishing starts from the file; the page "Rede" is not opened yet.
    ASSERT_TRUE(subscriber.WaitLine("varnix/bancada/estado online", 15s));

    board.Send(QByteArray("\xff\x13", 2));
    ASSERT_TRUE(WaitFor([&] { return DisplayText(2) == "4,995 V"; }));
    // At least two lines are needed: the online state and the channel-2 reading.
    ASSERT_TRUE(WaitFor([&] { return subscriber.Lines().size() >= 2; }, 10s));
    const QString line = subscriber.Lines().last();
    ASSERT_TRUE(line.startsWith("varnix/bancada/canal/2 ")) << line.toStdString();
    // The payload is everything after the first space, parsed as JSON. Its text equals the display
    // and its raw count is 1023.
    const QJsonObject json = QJsonDocument::fromJson(line.section(' ', 1).toUtf8()).object();
    EXPECT_EQ(json["text"].toString(), DisplayText(2));
    EXPECT_EQ(json["raw"].toInt(), 1023);
    // The readings were published while the page was never built. The page is built only when its
    // tab is selected.
    EXPECT_FALSE(form->NetworkPage->Built());

    // Opened, the page shows the settings and the state it held.
    form->PageControl1->setCurrentIndex(3);
    ASSERT_TRUE(form->NetworkPage->Built());
    EXPECT_TRUE(Network().Publish->isChecked());
    EXPECT_TRUE(Network().State->isVisible());
    EXPECT_TRUE(WaitFor([&] { return Network().State->text() == "Conectado"; }, 15s))
        << Network().State->text().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Network().Waiting->text() == "Leituras aguardando: 0"; }));

    // Switching it off leaves "offline" behind.
    Network().Publish->click();
    // Unchecking Publish stops the publisher before click() returns, while the offline state
    // reaches the broker afterwards, so that part is awaited.
    EXPECT_FALSE(form->Core.Publisher().Publishing());
    EXPECT_TRUE(subscriber.WaitLine("varnix/bancada/estado offline", 10s));
    EXPECT_EQ(Network().State->text(), "Desconectado");
}

TEST_F(WindowTest, TheHomeAssistantBoxAnnouncesTheChannelsAndIsSaved)
{
    MosquittoBroker broker;
    broker.Start();
    MosquittoSubscriber subscriber(broker, "homeassistant/#");
    WriteSettings("COM1", MqttSection(broker.Port(), true));
    Start();
    form->PageControl1->setCurrentIndex(3);
    ASSERT_TRUE(WaitFor([&] { return Network().State->text() == "Conectado"; }, 15s));
    EXPECT_FALSE(Network().HomeAssistant->isChecked());
    EXPECT_EQ(Network().HomeAssistant->text(), "Anunciar ao Home Assistant");

    Network().HomeAssistant->click();
    // Each channel is announced on its own config topic, with a JSON payload that opens with "{".
    const QString channel1 = "homeassistant/sensor/varnix_bancada/varnix_bancada_canal_1/config {";
    // Exactly one config line for channel 1: clicking the box announces each channel once.
    ASSERT_TRUE(WaitFor([&] { return subscriber.Lines().filter(channel1).size() == 1; }, 10s))
        << subscriber.Lines().join('\n').toStdString();
    Configuration().BitBtn1->click();
    // Saving keeps the box as HomeAssistant=1.
    EXPECT_TRUE(FileText(Path()).contains("\r\nHomeAssistant=1\r\n")) << FileText(Path()).toStdString();

    // Off, each configuration announced is cleared.
    const qsizetype announced = subscriber.Lines().size();
    Network().HomeAssistant->click();
    EXPECT_TRUE(WaitFor([&] { return subscriber.Lines().size() == 2 * announced; }, 10s))
        << subscriber.Lines().join('\n').toStdString();
    // The clearing lines carry no "{", so none of them holds a JSON body.
    for (const QString &line : subscriber.Lines().mid(announced))
        EXPECT_FALSE(line.contains('{')) << line.toStdString();
    // The core's MQTT settings follow the box back to off.
    EXPECT_FALSE(form->Core.Mqtt().homeAssistant);
}

TEST_F(WindowTest, AnUnreachableBrokerNeitherDelaysReadingsNorFreezesClicks)
{
    // The absent broker's port is never listened on, so connecting fails with Conexão recusada.
    MosquittoBroker absent; // never started: its port refuses
    WriteSettings("COM1", MqttSection(absent.Port(), true, "Usu\xE1rio=u\r\nSenha=segredo\r\n"));
    Start();
    ASSERT_TRUE(WaitFor([&] { return Network().State->text() == "Conexão recusada"; }, 15s))
        << Network().State->text().toStdString();

    // Readings still reach the display at the usual pace while the broker refuses.
    for (int n = 0; n < 5; ++n) {
        board.Send(QByteArray(1, char(n * 10)) + QByteArray(1, '\0'));
        // Expected text for a first byte of n*10: the count times 5.0/1024, three decimals, comma
        // as the decimal point. For n = 1, 10 × 5.0 / 1024 = 0.0488, which gives "0,049 V".
        const QString expected = QString::number(n * 10 * 5.0 / 1024, 'f', 3).replace('.', ',') + " V";
        ASSERT_TRUE(WaitFor([&] { return DisplayText(1) == expected; })) << DisplayText(1).toStdString();
    }
    // The five readings wait in the publisher's queue, and the page counts them.
    EXPECT_TRUE(WaitFor([&] { return Network().Waiting->text() == "Leituras aguardando: 5"; }));
    // The configured password never shows in the state text, even after a refused connection.
    EXPECT_EQ(Network().State->text().indexOf("segredo"), -1);

    // Switching off while unable to connect must come back within 2 s, so the click does not block
    // the window's thread on the broker.
    QElapsedTimer click;
    click.start();
    Network().Publish->click();
    EXPECT_LT(click.elapsed(), 2000);
    EXPECT_EQ(Network().State->text(), "Desconectado");
}

TEST_F(WindowTest, ReadingsWaitingFollowToTheCorrectedPort)
{
    MosquittoBroker broker;
    broker.Start();
    MosquittoSubscriber subscriber(broker, "varnix/#");
    // The subscriber is confirmed to receive before anything is published, so no early reading is
    // missed.
    ASSERT_TRUE(WaitSubscribed(broker, subscriber, "varnix/marcador"));
    MosquittoBroker absent; // never started: its port refuses
    WriteSettings("COM1", MqttSection(absent.Port(), true));
    Start();
    ASSERT_TRUE(WaitFor([&] { return Network().State->text() == "Conexão recusada"; }, 15s))
        << Network().State->text().toStdString();
    for (int n = 0; n < 5; ++n) {
        board.Send(QByteArray(1, char(n * 10)) + QByteArray(1, '\0'));
        const QString expected = QString::number(n * 10 * 5.0 / 1024, 'f', 3).replace('.', ',') + " V";
        ASSERT_TRUE(WaitFor([&] { return DisplayText(1) == expected; })) << DisplayText(1).toStdString();
    }
    ASSERT_TRUE(WaitFor([&] { return Network().Waiting->text() == "Leituras aguardando: 5"; }));

    // setValue alone does not emit editingFinished, so the test emits it to make the page apply
    // the corrected port.
    Network().Port->setValue(broker.Port());
    emit Network().Port->editingFinished();
    // Once connected, the queue drains to zero.
    EXPECT_TRUE(WaitFor([&] { return Network().Waiting->text() == "Leituras aguardando: 0"; }, 15s))
        << Network().Waiting->text().toStdString();
    EXPECT_TRUE(WaitFor([&] { return subscriber.Lines().size() >= 7; }, 10s));
    // Exactly five channel-1 lines: each queued reading arrives once, with none lost or repeated.
    EXPECT_EQ(subscriber.Lines().filter("varnix/bancada/canal/1 ").size(), 5) << subscriber.Lines().join('\n').toStdString();
}

TEST_F(WindowTest, ATopicThatCannotBePublishedUnderIsRefusedWhereItIsTyped)
{
    MosquittoBroker broker;
    broker.Start();
    MosquittoSubscriber subscriber(broker, "#");
    WriteSettings("COM1", MqttSection(broker.Port(), true));
    Start();
    TNetworkPage &page = Network();
    ASSERT_TRUE(subscriber.WaitLine("varnix/bancada/estado online", 15s));
    EXPECT_TRUE(page.TopicRefusal->isHidden());

    // Each topic is paired with the refusal text it must show: "#" or "+" wildcards, empty or
    // whitespace-only levels, and a leading "$".
    const std::pair<QString, QString> refused[] = {
        {"varnix/#", "O tópico não pode conter \"#\" nem \"+\""},
        {"varnix/+/b", "O tópico não pode conter \"#\" nem \"+\""},
        {"", "O tópico não pode ficar vazio"},
        {" / ", "O tópico não pode ficar vazio"},
        {"$SYS/varnix", "O tópico não pode começar com \"$\""},
    };
    for (const auto &[topic, why] : refused) {
        SCOPED_TRACE(topic.toStdString());
        page.Topic->setText(topic);
        emit page.Topic->editingFinished();
        EXPECT_FALSE(page.TopicRefusal->isHidden());
        EXPECT_EQ(page.TopicRefusal->text(), why);
        // A refused topic is never applied, so the settings keep the last accepted topic.
        EXPECT_EQ(page.Settings().topic, "varnix/bancada");
    }
    // Another field changed meanwhile applies the topic in force, and "Salvar" keeps it.
    emit page.Server->editingFinished();
    Configuration().BitBtn1->click();
    EXPECT_TRUE(FileText(Path()).contains("T\xF3pico=varnix/bancada\r\n")) << FileText(Path()).toStdString();
    // Publishing goes on under the topic still in force after all the refusals.
    board.Send(QByteArray("\xff\x13", 2));
    EXPECT_TRUE(WaitFor([&] { return !subscriber.Lines().filter("varnix/bancada/canal/2 ").isEmpty(); }, 10s))
        << subscriber.Lines().join('\n').toStdString();
    EXPECT_EQ(page.State->text(), "Conectado");

    // An acceptable topic hides the refusal, and the state is announced online under the new
    // topic.
    page.Topic->setText("lab/b2");
    emit page.Topic->editingFinished();
    EXPECT_TRUE(page.TopicRefusal->isHidden());
    EXPECT_TRUE(subscriber.WaitLine("lab/b2/estado online", 15s));
    Configuration().BitBtn1->click();
    EXPECT_TRUE(FileText(Path()).contains("T\xF3pico=lab/b2\r\n"));
}

TEST_F(WindowTest, ThePagesOwnFieldsAreSavedUnderWebAndServeIt)
{
    WriteSettings();
    Start();
    TNetworkPage &page = Network();
    // Its own labels: "Porta", "Usuário" and "Senha" are the broker's.
    EXPECT_EQ(page.WebPassword->echoMode(), QLineEdit::Password);
    // The page's web fields are its own and are separate from the broker's port, user and
    // password.
    page.WebAddress->setText("127.0.0.2");
    page.WebPort->setValue(18799);
    page.WebUser->setText("lab");
    page.WebPassword->setText("segredo");
    Configuration().BitBtn1->click();
    const QByteArray saved = FileText(Path());
    EXPECT_TRUE(saved.contains("[WEB]\r\nAtiva=0\r\nEndere\xE7o=127.0.0.2\r\nPorta=18799\r\nUsu\xE1rio=lab\r\n"
                               "Senha=segredo\r\nTLS=0\r\nCertificado=\r\nChave=\r\n"))
        << saved.toStdString();
    // Touching only the web fields writes [WEB] alone.
    EXPECT_FALSE(saved.contains("[MQTT]")) << "the broker's section stays out";

    page.WebAddress->setText("");
    page.WebPassword->setText("");
    // Looks for a port in 18781..18899 where HttpGet gets no answer (status 0), so nothing is
    // already listening there. The test stops at the first one found.
    int port = 0;
    for (int candidate = 18781; candidate < 18900 && port == 0; ++candidate)
        if (HttpGet(candidate, "/").status == 0)
            port = candidate;
    ASSERT_NE(port, 0);
    page.WebPort->setValue(port);
    // With the address field emptied, the server still starts, and the state names the loopback
    // URL with the chosen port.
    page.WebActive->click();
    ASSERT_TRUE(form->Core.Web().Serving()) << page.WebState->text().toStdString();
    EXPECT_EQ(page.WebState->text(), QStringLiteral("Página web em http://127.0.0.1:%1/").arg(port));
    // The running server answers /metrics with 200.
    EXPECT_EQ(HttpGet(port, "/metrics").status, 200);
    page.WebActive->click();
    EXPECT_FALSE(form->Core.Web().Serving());
    EXPECT_EQ(page.WebState->text(), QStringLiteral("Página web desligada"));
}

TEST_F(WindowTest, APageThatCannotBeServedIsSaidAndStaysOff)
{
    WriteSettings();
    Start();
    TNetworkPage &page = Network();
    // An address the server cannot listen on. Clicking must raise exactly one box that names it,
    // and the server stays off.
    page.WebAddress->setText("192.0.2.1");
    MessageBoxCatcher boxes;
    page.WebActive->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("192.0.2.1")) << boxes.boxes[0].text.toStdString();
    EXPECT_FALSE(form->Core.Web().Serving());
    EXPECT_TRUE(page.WebState->text().startsWith("Página web não servida")) << page.WebState->text().toStdString();
}
