// The signals a running varnix-logger takes besides those that stop it:
// SIGHUP reads its settings file again, as the window's "Cancelar" does, and
// a signal that comes before the logger can take it waits for it.

#include "tests/logger/loggerfixture.h"
#include "tests/support/files.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"
#include "tests/support/targetcommand.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

using namespace std::chrono_literals;

class LoggerSignals : public LoggerFixture {
protected:
    void SetUp() override
    {
        for (SimulatorProcess *board : {&first, &second}) {
            ASSERT_TRUE(board->Error().isEmpty()) << board->Error().toStdString();
            board->Quiet();
        }
    }
    void TearDown() override { StopWith(SIGTERM); }

    QString Path() const { return dir.filePath("bancada.ini"); }

    // COM1 is the first board, COM2 the second; flags holds each channel's
    // Registrar, "10000" for channel 1 alone.
    void WriteSettings(const char *port, const QByteArray &more = {}, const QByteArray &flags = "11111")
    {
        QByteArray channels;
        for (int channel = 1; channel <= 5; ++channel)
            channels += "[CANAL " + QByteArray::number(channel) + "]\r\nRegistrar=" + flags.mid(channel - 1, 1) + "\r\n";
        WriteBytes(Path(), "[HARDWARE]\r\nPorta=" + QByteArray(port) + "\r\n[PORTAS]\r\nCOM1="
                               + first.LinkPath().toLocal8Bit() + "\r\nCOM2=" + second.LinkPath().toLocal8Bit()
                               + "\r\n" + channels + more);
    }

    void Signal(int signal) { ::kill(pid_t(logger.processId()), signal); }

    QTemporaryDir dir;
    SimulatorProcess first{{"--fixed", "512,1023,256"}};
    SimulatorProcess second{{"--fixed", "100,200,300"}};
};

TEST_F(LoggerSignals, SighupMovesToThePortAndChannelsTheFileNowNames)
{
    WriteSettings("COM1", {}, "10000");
    Launch(Path(), {"--interval", "1", "--output", "csv"});
    ASSERT_TRUE(first.WaitForReceived("rx 6b k")) << Err().toStdString();

    WriteSettings("COM2", {}, "00100");
    const qsizetype before = first.Received().size();
    Signal(SIGHUP);
    ASSERT_TRUE(WaitErr("Configurações relidas de " + Path())) << Err().toStdString();
    // The first board is told the reading ended, and the second is read.
    EXPECT_TRUE(first.WaitForReceived("rx 46 F", before));
    ASSERT_TRUE(WaitFor([&] { return Out().filter(",3,2,Canal 3,300,").size() >= 2; }, 10s))
        << Out().join('\n').toStdString() << Err().toStdString();
    EXPECT_EQ(logger.state(), QProcess::Running);
    EXPECT_TRUE(Err().contains("Porta: COM2 (" + second.LinkPath() + ")")) << Err().toStdString();
    EXPECT_EQ(second.Received().filter("rx 6b").size(), 0) << "channel 1 is no longer ticked";
    EXPECT_EQ(StopWith(SIGTERM), 0);
    EXPECT_TRUE(second.WaitForReceived("rx 46 F"));
}

TEST_F(LoggerSignals, SighupKeepsWhatRunsWhenTheFileCannotBeReadAndNamesWhatCannotBeUsed)
{
    WriteSettings("COM1");
    Launch(Path(), {"--interval", "1", "--channels", "1,2", "--output", "none"});
    ASSERT_TRUE(first.WaitForReceived("rx 6c l")) << Err().toStdString();

    // A folder in the file's place: nothing changes.
    ASSERT_TRUE(QFile::remove(Path()));
    ASSERT_TRUE(QDir().mkdir(Path()));
    Signal(SIGHUP);
    ASSERT_TRUE(WaitErr(Path() + " não pode ser lido: é uma pasta")) << Err().toStdString();
    const qsizetype before = first.Received().size();
    EXPECT_TRUE(first.WaitForReceived("rx 6c l", before)) << "the readings stopped";
    EXPECT_EQ(logger.state(), QProcess::Running);

    // A limit and the page that cannot be used are named; channel 2's limit
    // is in force all the same.
    ASSERT_TRUE(QDir().rmdir(Path()));
    WriteSettings("COM1", "[ALARMES]\r\nCanal2Maximo=4\r\nCanal3Maximo=2 V\r\n[WEB]\r\nAtiva=1\r\nPorta=abc\r\n");
    Signal(SIGHUP);
    ASSERT_TRUE(WaitErr("Configurações relidas de " + Path())) << Err().toStdString();
    EXPECT_TRUE(WaitErr("Alarme no canal 2 (Canal 2): alerta")) << Err().toStdString();
    EXPECT_TRUE(Err().contains("Canal 3, \"Máx.\": \"2 V\" não é um número.")) << Err().toStdString();
    EXPECT_TRUE(Err().contains("Página web não servida: [WEB] Porta: \"abc\"")) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    EXPECT_TRUE(first.WaitForReceived("rx 46 F"));
}

// systemctl reload runs the unit's ExecReload with the service's process id.
TEST_F(LoggerSignals, TheUnitsReloadReadsTheSettingsAgain)
{
    const QString unit = QString::fromUtf8(ReadBytes(SourceFile("package/varnix-logger@.service.in")));
    const QRegularExpressionMatch reload =
        QRegularExpression("^ExecReload=(.*)$", QRegularExpression::MultilineOption).match(unit);
    ASSERT_TRUE(reload.hasMatch()) << "the unit has no ExecReload";
    WriteSettings("COM1");
    Launch(Path(), {"--interval", "1", "--channels", "1", "--output", "none"});
    ASSERT_TRUE(WaitErr("Porta:")) << Err().toStdString();
    QStringList command = reload.captured(1).split(' ', Qt::SkipEmptyParts);
    command.replaceInStrings("$MAINPID", QString::number(logger.processId()));
    QProcess systemctl;
    systemctl.start(command.first(), command.mid(1));
    ASSERT_TRUE(systemctl.waitForFinished(5000));
    EXPECT_EQ(systemctl.exitCode(), 0) << command.join(' ').toStdString();
    EXPECT_TRUE(WaitErr("Configurações relidas de " + Path())) << Err().toStdString();
    EXPECT_EQ(logger.state(), QProcess::Running);
}

// Whether the process ignores SIGPIPE, as the logger does right past its
// command line, well before it can take any other signal.
bool IgnoresSigpipe(qint64 pid)
{
    const QByteArray status = ReadBytes(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf("SigIgn:");
    if (at < 0)
        return false;
    const qsizetype end = status.indexOf('\n', at);
    const qulonglong ignored = status.mid(at + 7, end - at - 7).trimmed().toULongLong(nullptr, 16);
    return ignored & (1ULL << (SIGPIPE - 1));
}

TEST_F(LoggerSignals, ASignalSentWhileItStartsWaitsForTheLogger)
{
    if (!TargetEmulator().isEmpty())
        GTEST_SKIP() << "under the emulator /proc shows the emulator's signals, not the logger's";
    WriteSettings("COM1");
    // SIGPIPE at its default, whatever this process does with it, so that
    // its being ignored marks the logger's own start.
    logger.setChildProcessModifier([] { std::signal(SIGPIPE, SIG_DFL); });
    for (const int signal : {SIGUSR1, SIGHUP, SIGTERM}) {
        for (const int afterUs : {0, 2000, 8000}) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << ", " << afterUs << " µs into the start");
            err.clear();
            Launch(Path(), {"--interval", "1", "--channels", "1", "--output", "none"});
            const qint64 pid = logger.processId();
            const QDeadlineTimer started(10000);
            while (!IgnoresSigpipe(pid) && !started.hasExpired())
                QThread::usleep(100);
            ASSERT_TRUE(IgnoresSigpipe(pid)) << Err().toStdString();
            QThread::usleep(afterUs);
            Signal(signal);
            if (signal == SIGTERM) {
                // Taken as any SIGTERM: a clean stop.
                EXPECT_EQ(StopWith(0), 0) << Err().toStdString();
                continue;
            }
            EXPECT_TRUE(WaitErr("Porta:")) << Err().toStdString();
            EXPECT_EQ(logger.state(), QProcess::Running);
            EXPECT_EQ(StopWith(SIGTERM), 0) << Err().toStdString();
        }
    }
    logger.setChildProcessModifier({});
}

} // namespace
