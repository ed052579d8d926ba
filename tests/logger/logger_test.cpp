// The built varnix-logger on the board simulator's pseudo-terminal: what it
// prints, what it sends, how it stops, records, publishes and reports.

#include "tests/logger/loggerfixture.h"
#include "tests/support/files.h"
#include "tests/support/mosquittobroker.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"
#include "tests/support/targetcommand.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Every test gets a fresh temporary folder for its settings and a board simulator on a
// pseudo-terminal; the fixture's Launch, Out, Err and StopWith then drive the logger started on
// those settings.
class LoggerTest : public LoggerFixture {
protected:
    void SetUp() override
    {
        // WriteSettings names sim.LinkPath() unless given another device, so a simulator that
        // reported an error ends the test here, with its message, before anything depends on it.
        ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
        sim.Quiet();
    }

    // The settings live in the temporary folder and go with it when the test ends.
    QString Path() const { return dir.filePath("bancada.ini"); }

    void WriteSettings(const QByteArray &more = {}, const QString &device = {})
    {
        // Without a device, the COM1 entry points at the simulator's link; tests that need a
        // silent board, a second simulator or a missing path pass their own. The extra sections in
        // more go after [PORTAS], each line ended by CR LF.
        WriteBytes(Path(), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1="
                               + (device.isEmpty() ? sim.LinkPath() : device).toLocal8Bit() + "\r\n" + more);
    }

    // Starts the logger on the settings file with the given options.
    void Run(const QStringList &options, const QMap<QString, QString> &environment = {})
    {
        // Launch adds --config with this path, so the options never repeat it.
        Launch(Path(), options, environment);
    }

    QTemporaryDir dir;
    // The expectations below read the channel counts 512, 1023 and 256 as count × 5/1024 volts:
    // 512 gives 2,5 V, 1023 gives 4,995 V and 256 gives 1,25 V.
    SimulatorProcess sim{{"--fixed", "512,1023,256", "--unplugged", "500"}};
};

// Channel 3's two extra keys turn its 1,25 V into 2,5 bar, which is 1,25 divided by 0,5; the value
// column and the text column both carry it.
TEST_F(LoggerTest, CsvLinesOfTheChosenChannelsWithTheirTexts)
{
    WriteSettings("[CANAL 3]\r\nRela\xe7\xe3o=0.5\r\nUnidade=bar\r\n");
    // Only channels 3 and 1 are asked for, so channel 2 must never be read.
    Run({"--interval", "1", "--channels", "3,1"});
    // Five lines are the header and at least four readings.
    ASSERT_TRUE(WaitOut(5)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    const QStringList lines = Out();
    EXPECT_EQ(lines[0], "data_hora,hora_local,canal,codigo,titulo,contagem,volts,valor,unidade,texto");
    // Each row after the header belongs to one of the two channels. The code column is the channel
    // less one, and the text is quoted because its decimal comma would otherwise split the field.
    for (const QString &line : lines.mid(1)) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.contains(",3,2,Canal 3,256,1.25,2.5,bar,\"2,500 bar\"")
                    || line.contains(",1,0,Canal 1,512,2.5,2.5,V,\"2,500 V\""));
    }
    // The simulator logs each line it receives, and none of them may be channel 2's request.
    EXPECT_EQ(sim.Received().filter("rx 6c").size(), 0) << "channel 2 was read";
    // Whatever stopped the logger, the board still gets the closing command afterwards.
    EXPECT_TRUE(sim.WaitForReceived("rx 46 F"));
    // Connection status goes to standard error, not into the data lines.
    EXPECT_TRUE(Err().contains("Conectada")) << Err().toStdString();
}

TEST_F(LoggerTest, JsonLinesAreTheMqttPayload)
{
    WriteSettings();
    Run({"--interval", "1", "--channels", "2", "--output", "json"});
    // JSON output has no header line, so the first line is already a reading.
    ASSERT_TRUE(WaitOut(1)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGINT), 0);
    // Out() trims each line, and each line parses as one object.
    const QJsonObject first = QJsonDocument::fromJson(Out()[0].toUtf8()).object();
    EXPECT_EQ(first["channel"].toInt(), 2);
    EXPECT_EQ(first["raw"].toInt(), 1023);
    EXPECT_EQ(first["text"].toString(), "4,995 V");
}

TEST_F(LoggerTest, IntervalZeroSendsNothingAndShowsWhatTheBoardSends)
{
    // This simulator sends readings by itself, so the logger has something to show without asking
    // for it.
    SimulatorProcess talking({"--interval", "300", "--fixed", "100"});
    ASSERT_TRUE(talking.Error().isEmpty());
    WriteSettings({}, talking.LinkPath());
    Run({"--interval", "0", "--output", "json"});
    ASSERT_TRUE(WaitOut(3)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    ASSERT_TRUE(talking.WaitForReceived("rx 46 F"));
    // The board received exactly one line, the closing command, so an interval of 0 sent no
    // request at all.
    EXPECT_EQ(talking.Received(), QStringList{"rx 46 F"});
}

TEST_F(LoggerTest, EachStopSignalSendsTheClosingCommand)
{
    WriteSettings();
    // Both signals run one after the other against the same simulator.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // This count of lines received before the run is passed to each wait below, so that lines
        // left by the previous signal's run are told apart from this run's.
        const qsizetype before = sim.Received().size();
        Run({"--interval", "1", "--channels", "1", "--output", "none"});
        // The signal goes only once the board has seen this run's request, so the stop lands while
        // readings are being taken.
        ASSERT_TRUE(sim.WaitForReceived("rx 6b k", before));
        EXPECT_EQ(StopWith(signal), 0);
        EXPECT_TRUE(sim.WaitForReceived("rx 46 F", before));
        // With --output none, nothing reaches standard output.
        EXPECT_TRUE(Out().isEmpty());
    }
}

TEST_F(LoggerTest, ReadOnceAndItsExitCodes)
{
    WriteSettings();
    // --read prints the one reading as text and then exits by itself.
    Run({"--read", "2"});
    EXPECT_EQ(Finish(), 0) << Err().toStdString();
    EXPECT_EQ(Out(), QStringList{"4,995 V"});
    EXPECT_TRUE(sim.WaitForReceived("rx 46 F"));

    // Out() keeps output from earlier runs, so it is emptied before each new one.
    out.clear();
    Run({"--read", "1", "--output", "json"});
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(QJsonDocument::fromJson(Out().value(0).toUtf8()).object()["text"].toString(), "2,500 V");

    // A board that never answers.
    PtyBoard silent;
    WriteSettings({}, silent.DevicePath());
    err.clear();
    Run({"--read", "3"});
    // A board that never answers ends the read with status 1.
    EXPECT_EQ(Finish(), 1);
    EXPECT_TRUE(Err().contains("Sem resposta da placa")) << Err().toStdString();
    // What the silent board received is compared whole, so any extra byte fails the test.
    EXPECT_EQ(silent.Receive(1s), "mF");

    WriteSettings({}, dir.filePath("no-such-device"));
    err.clear();
    Run({"--read", "3"});
    // A device path that does not exist gives status 4, and the message may come in either of the
    // two spellings tested.
    EXPECT_EQ(Finish(), 4);
    EXPECT_TRUE(Err().contains("Não encontrada") || Err().contains("não encontrad")) << Err().toStdString();

    Run({"--read", "7"});
    // Channel 7 is outside 1 to 5, and that command-line refusal gives status 2.
    EXPECT_EQ(Finish(), 2);

    QFile::remove(Path());
    err.clear();
    Run({"--read", "1"});
    // A settings file that is gone gives status 3, and the message names its path.
    EXPECT_EQ(Finish(), 3);
    EXPECT_TRUE(Err().contains(Path())) << Err().toStdString();
}

TEST_F(LoggerTest, AnUnpluggedBoardIsReportedAndReadingsResume)
{
    WriteSettings();
    Run({"--interval", "1", "--channels", "1"});
    // Two readings show that the link works before the board is pulled.
    ASSERT_TRUE(WaitOut(2));
    sim.Unplug();
    ASSERT_TRUE(WaitErr("Desconectada")) << Err().toStdString();
    // Err() keeps what came before, so the first connection already counts as one "Conectada:" and
    // a second one means the board came back.
    const int before = Out().size();
    ASSERT_TRUE(WaitFor([&] { return Err().count("Conectada:") >= 2; }, 10s)) << Err().toStdString();
    // Two more lines than at the disconnection show that the readings resumed.
    EXPECT_TRUE(WaitOut(before + 2));
    EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(LoggerTest, TheRecordingResumesAfterAKill)
{
    const QString file = dir.filePath("noite.csv");
    // The recording section names the file and sets Formato=0 and Ativa=1.
    WriteSettings("[GRAVA\xc7\xc3O]\r\nArquivo=" + file.toLocal8Bit() + "\r\nFormato=0\r\nAtiva=1\r\n");
    // Kept to show at the end that the logger never rewrote its settings file.
    const QByteArray settings = ReadBytes(Path());
    Run({"--interval", "1", "--channels", "1,2", "--output", "none"});
    // Three lines are the header and two rows.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(file).count('\n') >= 3; }, 10s)) << Err().toStdString();
    // StopWith reports a process ended by a signal as -2, so SIGKILL must give -2.
    EXPECT_EQ(StopWith(SIGKILL), -2);
    const int rows = ReadBytes(file).count('\n');

    Run({"--interval", "1", "--channels", "1,2", "--output", "none"});
    // The second run must add at least two rows to the same file.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(file).count('\n') >= rows + 2; }, 10s)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    const QByteArray recorded = ReadBytes(file);
    // The resumed file still has one header and ends on a whole row.
    EXPECT_EQ(recorded.count("data_hora"), 1);
    EXPECT_TRUE(recorded.endsWith('\n'));
    EXPECT_TRUE(Err().contains("Gravando em")) << Err().toStdString();
    EXPECT_EQ(ReadBytes(Path()), settings) << "the logger wrote its settings file";
}

TEST_F(LoggerTest, ASecondLoggerOnTheSameRecordingSaysWhyItDoesNotRecord)
{
    const QString file = dir.filePath("compartilhado.csv");
    WriteSettings("[GRAVA\xc7\xc3O]\r\nArquivo=" + file.toLocal8Bit() + "\r\nFormato=0\r\nAtiva=1\r\n");
    Run({"--interval", "1", "--channels", "1", "--output", "none"});
    // Two lines are the header and one row from the first logger.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(file).count('\n') >= 2; }, 10s)) << Err().toStdString();
    // The same settings, the same file, another board.
    SimulatorProcess other({"--fixed", "100"});
    QByteArray settings = ReadBytes(Path());
    // Only the port changes, so both loggers ask for the same recording file while neither shares
    // a board.
    settings.replace(sim.LinkPath().toLocal8Bit(), other.LinkPath().toLocal8Bit());
    const QString second = dir.filePath("segunda.ini");
    WriteBytes(second, settings);
    QProcess intruder;
    // Started directly rather than through the fixture, so the first logger stays in logger.
    StartTarget(intruder, TestPath("VARNIX_LOGGER"),
                {"--config", second, "--interval", "1", "--channels", "2", "--output", "none"});
    ASSERT_TRUE(intruder.waitForStarted(5000));
    QByteArray said;
    // Each read drains the pipe, so what was read is gathered in said across the polls.
    EXPECT_TRUE(WaitFor([&] { return (said += intruder.readAllStandardError()).contains("sendo gravado"); }, 10s))
        << said.toStdString();
    ::kill(pid_t(intruder.processId()), SIGTERM);
    EXPECT_TRUE(intruder.waitForFinished(10000));
    // A logger that was refused the recording still stops with status 0.
    EXPECT_EQ(intruder.exitCode(), 0);
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // Every row after the header must be the first logger's channel 1 at 512, so none of the
    // intruder's channel 2 rows made it into the file.
    for (const QByteArray &row : ReadBytes(file).split('\n').mid(1))
        EXPECT_TRUE(row.isEmpty() || row.contains(",Canal 1,512,")) << row.toStdString();
}

TEST_F(LoggerTest, ReadingsArePublishedAndOfflineIsSaidAtTheEnd)
{
    MosquittoBroker broker;
    broker.Start();
    // The broker's own port, a password, a topic prefix and Ativa=1 switch publishing on.
    WriteSettings("[MQTT]\r\nServidor=127.0.0.1\r\nPorta=" + QByteArray::number(broker.Port())
                  + "\r\nSenha=segredo-de-teste\r\nT\xf3pico=lab/b1\r\nAtiva=1\r\n");
    // The subscriber listens under the prefix with #, so the channel topics and the state topic
    // both arrive.
    MosquittoSubscriber subscriber(broker, "lab/b1/#");
    Run({"--interval", "1", "--channels", "2", "--output", "none"});
    // Short waits inside a long one: each poll reads up to two lines, until a line shows channel
    // 2's topic followed by its payload.
    ASSERT_TRUE(WaitFor([&] { return subscriber.WaitLines(2, 100ms).join('\n').contains("lab/b1/canal/2 "); }, 15s))
        << Err().toStdString();
    EXPECT_TRUE(WaitErr("MQTT: Conectado")) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // On a stop, the state topic carries offline.
    EXPECT_TRUE(subscriber.WaitLines(3, 5s).join('\n').contains("lab/b1/estado offline"));
    // The password must never appear in what the logger says.
    EXPECT_FALSE(Err().contains("segredo-de-teste"));
}

TEST_F(LoggerTest, AStopSaysWhatTheBrokerNeverGot)
{
    MosquittoBroker absent; // never started: its port refuses
    // Publishing is on, but every message fails to reach the server.
    WriteSettings("[MQTT]\r\nServidor=127.0.0.1\r\nPorta=" + QByteArray::number(absent.Port()) + "\r\nAtiva=1\r\n");
    Run({"--interval", "1", "--channels", "1,2", "--output", "json"});
    ASSERT_TRUE(WaitOut(3)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // The message has a singular and a plural form, and the first group captures the count.
    const QRegularExpression said("MQTT: (\\d+) mensage(m|ns) não entregues? ao servidor ao parar");
    const QRegularExpressionMatch match = said.match(Err());
    ASSERT_TRUE(match.hasMatch()) << Err().toStdString();
    // The test expects at least one undelivered message for each line printed.
    EXPECT_GE(match.captured(1).toInt(), Out().size());
}

// The plugins are packages of their own, which a settings file may ask for
// where nobody installed them.
TEST_F(LoggerTest, APluginThatIsNotInstalledNamesItsPackage)
{
    QStringList folders;
    // Only folders that exist can be hidden by a bind mount.
    for (const QString &folder : {TestPath("VARNIX_PLUGIN_BUILD_DIR"), QStringLiteral(VARNIX_PLUGIN_INSTALL_DIR)})
        if (QDir(folder).exists())
            folders << folder;
    QProcess probe;
    // When even an empty mount namespace cannot be made, the folders cannot be hidden, and the
    // test is skipped.
    probe.start("unshare", {"--mount", "true"});
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace can be made here to hide the plugins' folders";
    QTemporaryDir empty;
    // Inside a private mount namespace, the shell binds the empty folder over each plugin folder
    // and exits 97 if a bind fails, then execs the logger. "sh" is $0 and the empty folder is $1;
    // the folders follow, "--" ends them, and the logger's command comes after it.
    const QStringList hide = QStringList{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                         "e=$1; shift; while [ \"$1\" != -- ]; do mount --bind \"$e\" \"$1\" || exit 97; "
                                         "shift; done; shift; exec \"$@\"",
                                         "sh", empty.path()}
                             + folders + QStringList{"--"};
    // Both modules are asked for: MQTT on the local address, and the web page on a free loopback
    // port.
    WriteSettings("[MQTT]\r\nServidor=127.0.0.1\r\nAtiva=1\r\n[WEB]\r\nAtiva=1\r\nPorta="
                  + QByteArray::number(FreeLoopbackPort()) + "\r\n");
    // Launch puts the wrapper first and the logger's own command after it.
    Launch(Path(), {"--interval", "1", "--channels", "1", "--output", "csv"}, {}, hide);
    // Readings still come out without the modules.
    ASSERT_TRUE(WaitOut(2)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    EXPECT_TRUE(Err().contains("Módulo de publicação MQTT não encontrado (instale o pacote varnix-mqtt)"))
        << Err().toStdString();
    EXPECT_TRUE(Err().contains("Módulo da página web não encontrado (instale o pacote varnix-web)"))
        << Err().toStdString();
}

TEST_F(LoggerTest, UnderTheJournalEachLineStartsWithItsPriority)
{
    WriteSettings({}, dir.filePath("no-such-device"));
    // With JOURNAL_STREAM set, the logger starts each line with a priority instead of the time;
    // the value itself is not checked here.
    Run({"--output", "none"}, {{"JOURNAL_STREAM", "8:12345"}});
    // A missing device is reported at warning priority, <4>.
    ASSERT_TRUE(WaitErr("<4>Não encontrada")) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    for (const QString &line : Err().split('\n', Qt::SkipEmptyParts)) {
        SCOPED_TRACE(line.toStdString());
        // Only the syslog levels 6, 4 and 3 may appear: informational, warning and error.
        EXPECT_TRUE(line.startsWith("<6>") || line.startsWith("<4>") || line.startsWith("<3>"));
    }
}

TEST_F(LoggerTest, NoGuiLibraryIsInTheProcess)
{
    WriteSettings();
    Run({"--interval", "1", "--channels", "1", "--output", "csv"});
    ASSERT_TRUE(WaitOut(2));
    // /proc/<pid>/maps lists every file mapped into the running logger.
    const QByteArray maps = ReadBytes(QString("/proc/%1/maps").arg(logger.processId()));
    // The core library's presence proves that the map was read from the right, running process.
    ASSERT_TRUE(maps.contains("libQt6Core"));
    EXPECT_FALSE(maps.contains("libQt6Gui"));
    EXPECT_FALSE(maps.contains("libQt6Widgets"));
    EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(LoggerTest, AClosedPipeEndsItCleanlyWithTheClosingCommand)
{
    WriteSettings();
    QProcess pipeline;
    // bash runs the logger piped into head, which quits after three lines. "bash" fills $0, so
    // "$@" is the logger's command, and ${PIPESTATUS[0]} returns the logger's status, not head's.
    pipeline.start("bash", QStringList{"-c", "\"$@\" --interval 1 --channels 1 | head -n 3; exit ${PIPESTATUS[0]}", "bash"}
                               + TargetCommand(TestPath("VARNIX_LOGGER"), {"--config", Path()}));
    ASSERT_TRUE(pipeline.waitForFinished(15000));
    EXPECT_EQ(pipeline.exitCode(), 0) << pipeline.readAllStandardError().toStdString();
    // Three lines, head's limit, reach the test.
    EXPECT_EQ(pipeline.readAllStandardOutput().count('\n'), 3);
    // Even an end through a closed pipe sends the closing command.
    EXPECT_TRUE(sim.WaitForReceived("rx 46 F"));
}

TEST_F(LoggerTest, HelpAndVersionAnswerAndFailOnAFullOutput)
{
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess answer;
        StartTarget(answer, TestPath("VARNIX_LOGGER"), {option});
        ASSERT_TRUE(answer.waitForFinished(5000));
        EXPECT_EQ(answer.exitCode(), 0);
        // Help begins with "Uso:", and the version begins with the program's name.
        EXPECT_TRUE(answer.readAllStandardOutput().startsWith(option == QString("--help") ? "Uso:" : "varnix-logger "));
        QProcess full;
        // Writes to /dev/full fail with no space left, so an answer that cannot be written must
        // end in failure.
        full.setStandardOutputFile("/dev/full");
        StartTarget(full, TestPath("VARNIX_LOGGER"), {option});
        ASSERT_TRUE(full.waitForFinished(5000));
        EXPECT_NE(full.exitCode(), 0);
    }
}


// A pipe whose reader never reads, already full: a write to it blocks.
class StalledPipe {
public:
    // The capacity is shrunk to 4096 bytes and filled until a nonblocking write fails, then made
    // blocking again, so any further write waits for a reader that never comes.
    StalledPipe()
    {
        // If the pipe cannot be made, both ends stay -1.
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            return;
        ::fcntl(fds_[1], F_SETPIPE_SZ, 4096);
        ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
        // Writes go in 4096-byte chunks until the pipe refuses more.
        const std::string filler(4096, 'x');
        while (::write(fds_[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(fds_[1], F_SETFL, 0);
    }
    ~StalledPipe()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int WriteEnd() const { return fds_[1]; }
    // What came through, once the reader reads at last.
    QByteArray Drain()
    {
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        QByteArray all;
        char buffer[4096];
        // The read end is nonblocking, so read returns -1 instead of waiting once the buffer is
        // empty, and that ends the loop.
        for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, n);
        return all;
    }

private:
    // -1 marks an end that was never opened.
    int fds_[2] = {-1, -1};
};

TEST_F(LoggerTest, AStalledReaderHoldsUpNeitherTheRecordingNorAStop)
{
    // First standard output is stalled, then standard error.
    for (const int stalled : {STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(stalled == STDOUT_FILENO ? "standard output" : "standard error");
        // Each pass records into its own file, named after the stalled descriptor.
        const QString file = dir.filePath(QStringLiteral("parado-%1.csv").arg(stalled));
        WriteSettings("[GRAVA\xc7\xc3O]\r\nArquivo=" + file.toLocal8Bit() + "\r\nFormato=0\r\nAtiva=1\r\n");
        StalledPipe pipe;
        const int fd = pipe.WriteEnd();
        // The modifier runs in the child between fork and exec. dup2 puts the stalled write end on
        // the chosen descriptor, and because dup2 does not copy FD_CLOEXEC, that descriptor
        // survives the exec while the pipe's own ends close.
        logger.setChildProcessModifier([fd, stalled] { ::dup2(fd, stalled); });
        const qsizetype before = sim.Received().size();
        out.clear();
        err.clear();
        Run({"--interval", "1", "--channels", "1,2,3,4,5", "--output", "json"});
        // The readings go on into the recording while nobody reads.
        ASSERT_TRUE(WaitFor([&] { return ReadBytes(file).count('\n') >= 12; }, 15s)) << Err().toStdString();
        EXPECT_EQ(StopWith(SIGTERM), 0);
        EXPECT_TRUE(sim.WaitForReceived("rx 46 F", before));
        // Cleared so that the next pass sets its own modifier and no later launch inherits this
        // one.
        logger.setChildProcessModifier({});
        // What never reached the reader is counted, not silently lost.
        if (stalled == STDOUT_FILENO) {
            // Only with standard output stalled can this count be read: with standard error
            // stalled, nothing the logger says reaches Err().
            EXPECT_TRUE(Err().contains("linhas da saída padrão descartadas")) << Err().toStdString();
        }
    }
}

TEST_F(LoggerTest, AnOutputThatCannotBeWrittenEndsWithItsOwnStatus)
{
    WriteSettings();
    for (const QStringList &options : {QStringList{"--read", "2"}, QStringList{"--interval", "1", "--output", "csv"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        err.clear();
        // /dev/full makes each write to standard output fail.
        logger.setStandardOutputFile("/dev/full");
        Run(options);
        // Both a single read and logging end with status 5 when standard output cannot be written.
        EXPECT_EQ(Finish(), 5);
        EXPECT_TRUE(Err().contains("A saída padrão não pode ser escrita: disco cheio")) << Err().toStdString();
    }
    // Later runs get their output piped to the test again.
    logger.setStandardOutputFile(QString());
}

TEST_F(LoggerTest, AMissingDeviceIsSaidOnceNotAtEveryRetry)
{
    WriteSettings({}, dir.filePath("no-such-device"));
    Run({"--output", "none"});
    // The first attempt is reported.
    ASSERT_TRUE(WaitErr("Não encontrada")) << Err().toStdString();
    // The link tries it again every second.
    QTest::qWait(3500);
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // After three and a half seconds of retries there is still one message.
    EXPECT_EQ(Err().count("Não encontrada"), 1) << Err().toStdString();
}

TEST_F(LoggerTest, ASettingsFileThatCannotBeReadSaysWhyInPortuguese)
{
    const QString folder = dir.filePath("pasta.ini");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each case is a path and the reason its message must give.
    const struct {
        QString file;
        const char *why;
    } cases[] = {
        {dir.filePath("ausente.ini"), "não existe"},
        {folder, "é uma pasta"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        err.clear();
        StartTarget(logger, TestPath("VARNIX_LOGGER"), {"--config", c.file, "--read", "1"});
        ASSERT_TRUE(logger.waitForStarted(5000));
        // A settings path that cannot be read gives status 3, with the path and the reason in
        // Portuguese.
        EXPECT_EQ(Finish(), 3);
        EXPECT_TRUE(Err().contains(c.file + " não pode ser lido: " + QString::fromUtf8(c.why))) << Err().toStdString();
    }
}

TEST_F(LoggerTest, AnUnreadableSettingsFileSaysNoPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root every file can be read: an unreadable one cannot be made here";
    WriteSettings();
    // Mode 0 takes every permission away, the owner's included.
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0), 0);
    err.clear();
    Run({"--read", "1"});
    EXPECT_EQ(Finish(), 3);
    EXPECT_TRUE(Err().contains(Path() + " não pode ser lido: sem permissão")) << Err().toStdString();
}

TEST_F(LoggerTest, UnusableAlarmLimitsAreRefusedBeforeThePortIsTouched)
{
    // Channel 1's limit is a plain number and is accepted, while channel 3's carries a unit.
    WriteSettings("[ALARMES]\r\nCanal1Maximo=2\r\nCanal3Maximo=2 V\r\n");
    for (const QStringList &options : {QStringList{"--read", "1"}, QStringList{"--interval", "1"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        err.clear();
        Run(options);
        EXPECT_EQ(Finish(), 3);
        // The message names the channel, the field as the user sees it, and the value.
        EXPECT_TRUE(Err().contains("Canal 3, \"Máx.\": \"2 V\" não é um número.")) << Err().toStdString();
        EXPECT_TRUE(Err().contains(Path())) << Err().toStdString();
    }
    // Across both runs the simulator received nothing, so the limits were refused before the port
    // was used.
    EXPECT_TRUE(sim.Received().isEmpty()) << sim.Received().join('\n').toStdString();
}

TEST_F(LoggerTest, SigusrOneAcknowledgesTheAlarms)
{
    // Channel 2 reads 4,995 V, beyond its Máx.
    WriteSettings("[ALARMES]\r\nCanal2Maximo=4\r\n");
    Run({"--interval", "1", "--channels", "2", "--output", "none"});
    // The alarm is raised at alert level.
    ASSERT_TRUE(WaitErr("Alarme no canal 2 (Canal 2): alerta")) << Err().toStdString();
    ::kill(pid_t(logger.processId()), SIGUSR1);
    // The first SIGUSR1 acknowledges the alarm, and the second finds nothing left to acknowledge.
    ASSERT_TRUE(WaitErr("Alarme no canal 2 (Canal 2) reconhecido")) << Err().toStdString();
    ::kill(pid_t(logger.processId()), SIGUSR1);
    ASSERT_TRUE(WaitErr("Nenhum alarme a reconhecer")) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
}
} // namespace

// Outside the anonymous namespace but in the same file, so LoggerTest is still in reach.
TEST_F(LoggerTest, AlarmsAreReportedWithTheirPriorityAndTheTitlesAreTheFiles)
{
    // Channel 2 reads 4,995 V, beyond its Máx. crítico; channel 1 reads 2,500 V, beyond its Máx.
    WriteSettings("[CANAL 2]\r\nT\xedtulo=Press\xe3o\r\n[ALARMES]\r\nCanal2MaximoCritico=4,9\r\nCanal1Maximo=2\r\n");
    // CSV output and the journal's priorities together.
    Run({"--interval", "1", "--channels", "2,1", "--output", "csv"}, {{"JOURNAL_STREAM", "8:12345"}});
    // Alert lines go out at <4> and critical ones at <3>; the limit prints with a decimal comma,
    // as written in the settings.
    ASSERT_TRUE(WaitErr("<4>Alarme no canal 1 (Canal 1): alerta, 2,500 V (limite 2)")) << Err().toStdString();
    // Channel 2's alarm uses the title from its settings section instead of "Canal 2".
    ASSERT_TRUE(WaitErr("<3>Alarme no canal 2 (Pressão): crítico, 4,995 V (limite 4,9)")) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // Raised once each, not at every reading.
    EXPECT_EQ(Err().count("Alarme no canal 2"), 1) << Err().toStdString();
    // The CSV rows carry the same title, with code 1 for channel 2.
    EXPECT_TRUE(Out().filter(",2,1,Pressão,").size() >= 1) << Out().join('\n').toStdString();
}
