// The built varnix-logger recording to files: through midnight on a clock
// faked by libfaketime, split by day, resumed after a kill, refused settings,
// a refused file said once, a lock let go by another logger, and old days
// let go.

#include "tests/logger/loggerfixture.h"

#include "record/csvrow.h"
#include "tests/support/files.h"
#include "tests/support/ptyboard.h"
#include "tests/support/simulatorprocess.h"
#include "tests/support/targetcommand.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// The recording section's header as raw bytes, joined into every settings file below.
const QByteArray Section = "[GRAVA\xc7\xc3O]\r\n";

// Three hours behind UTC, with no daylight-saving time and no time zone
// database needed.
const QString TimeZone = QStringLiteral("<-03>3");

// As in LoggerTest, each test has its own folder and simulator; here the settings always turn the
// recording on, and every run gets the fixed time zone unless it passes its own.
class LoggerRecording : public LoggerFixture {
protected:
    void SetUp() override
    {
        // Every settings file names the simulator's link, so a simulator error ends the test at
        // once.
        ASSERT_TRUE(sim.Error().isEmpty()) << sim.Error().toStdString();
        sim.Quiet();
    }

    QString Path() const { return dir.filePath("bancada.ini"); }
    // The file named in the settings; split recordings use day files named after it instead.
    QString Recording() const { return dir.filePath("registro.csv"); }

    void WriteSettings(const QByteArray &recording)
    {
        // The recording keys go last, so a test's keys follow Arquivo, Formato and Ativa.
        WriteBytes(Path(), "[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + sim.LinkPath().toLocal8Bit() + "\r\n"
                               + Section + "Arquivo=" + Recording().toLocal8Bit() + "\r\nFormato=0\r\nAtiva=1\r\n"
                               + recording);
    }

    void Run(const QStringList &options, const QMap<QString, QString> &environment = {})
    {
        QMap<QString, QString> variables = environment;
        // A test may pass its own TZ; otherwise the fixed offset applies.
        if (!variables.contains("TZ"))
            variables.insert("TZ", TimeZone);
        // Cleared so that each run's output and messages are read alone, while the fixture by
        // itself keeps them across runs.
        out.clear();
        err.clear();
        Launch(Path(), options, variables);
    }
    QStringList DayFiles() const
    {
        // ISO dates in the names make name order the same as day order.
        return QDir(dir.path()).entryList({"registro-*.csv"}, QDir::Files, QDir::Name);
    }
    // A day file of the recording with a row, last changed at noon of its day.
    QString WriteDay(QDate date)
    {
        // Named the way a split recording names its days.
        const QString name = "registro-" + date.toString(Qt::ISODate) + ".csv";
        const QByteArray time = date.toString(Qt::ISODate).toLatin1();
        // The header and one row stamped at noon with a -03:00 offset, the same offset as
        // TimeZone.
        WriteBytes(dir.filePath(name), QByteArray::fromStdString(varnix::CsvHeader(varnix::CsvStyle::Plain)) + time
                                           + "T12:00:00.000-03:00," + time + " 12:00:00.000,1,0,Canal 1,512\r\n");
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // The modification time is that same noon, so a file's age by time and by name agree.
        EXPECT_TRUE(file.setFileTime(QDateTime(date, QTime(12, 0), QTimeZone(-3 * 3600)),
                                     QFileDevice::FileModificationTime));
        return name;
    }

    QTemporaryDir dir;
    // Channel 1 counts 512, channel 2 counts 1023 and channel 3 counts 256.
    SimulatorProcess sim{{"--fixed", "512,1023,256"}};
};

// libfaketime's preload, where it is installed (Debian's faketime).
QString FakeTimeLibrary()
{
    // Each folder under /usr/lib is tried as a multiarch folder, and the first one that holds the
    // library wins.
    for (const QString &arch : QDir("/usr/lib").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString library = "/usr/lib/" + arch + "/faketime/libfaketime.so.1";
        if (QFile::exists(library))
            return library;
    }
    // Empty when no library was found, which the tests take as a reason to skip.
    return {};
}

TEST_F(LoggerRecording, ThroughMidnightEachReadingGoesToItsDayOnceAndNoneIsLost)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libfaketime's preload does not mix with a sanitizer's runtime; "
                    "CoreRecording.ASplitRecordingCrossesMidnightOnTheClockItIsGiven covers this there";
#endif
    if (!TargetEmulator().isEmpty())
        GTEST_SKIP() << "under an emulator the preload would be the machine's, not the program's; "
                        "CoreRecording.ASplitRecordingCrossesMidnightOnTheClockItIsGiven covers this there";
    const QString library = FakeTimeLibrary();
    if (library.isEmpty())
        GTEST_SKIP() << "libfaketime is not installed (Debian's faketime)";
    // Dividir=1 splits the recording by day.
    WriteSettings("Dividir=1\r\n");
    // FAKETIME with @ starts the wall clock at the given moment, a few seconds before midnight,
    // and lets it run. The monotonic clock stays real, so the one-second interval is unchanged.
    Run({"--interval", "1", "--channels", "1,2", "--output", "csv"},
        {{"LD_PRELOAD", library}, {"FAKETIME", "@2026-12-13 23:59:56"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
    const QString before = dir.filePath("registro-2026-12-13.csv");
    const QString after = dir.filePath("registro-2026-12-14.csv");
    // Five lines in the next day's file are its header and four rows after midnight.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(after).count('\n') >= 5; }, 30s)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // The first printed line is the CSV header, and split leaves empty pieces, which are removed.
    QList<QByteArray> printed = OutBytes().split('\n');
    printed.removeFirst();
    printed.removeAll(QByteArray());
    QList<QByteArray> recorded;
    for (const QString &file : {before, after}) {
        QList<QByteArray> rows = ReadBytes(file).split('\n');
        // Each file holds a header, at least one row, and an empty piece after the last newline.
        ASSERT_GE(rows.size(), 3) << file.toStdString();
        EXPECT_TRUE(rows.takeFirst().startsWith("data_hora,hora_local,")) << file.toStdString();
        EXPECT_TRUE(rows.takeLast().isEmpty()) << file.toStdString();
        // Each row starts with its own file's day.
        const QByteArray day = file == before ? "2026-12-13T" : "2026-12-14T";
        for (const QByteArray &row : rows)
            EXPECT_TRUE(row.startsWith(day)) << row.toStdString();
        recorded += rows;
    }
    for (QByteArray &row : recorded)
        row = row.trimmed();
    for (QByteArray &row : printed)
        row = row.trimmed();
    // Printed and recorded rows match one for one and in order, so no reading was lost or written
    // twice as the day changed.
    EXPECT_EQ(recorded, printed);
    // There are exactly those two day files.
    EXPECT_EQ(DayFiles(), (QStringList{"registro-2026-12-13.csv", "registro-2026-12-14.csv"}));
    EXPECT_TRUE(Err().contains("Gravando em " + before)) << Err().toStdString();
    EXPECT_TRUE(Err().contains("Gravando em " + after)) << Err().toStdString();
}

TEST_F(LoggerRecording, SplitByDayItResumesTheDaysFileAfterAKill)
{
    // ManterDias=30 keeps thirty days of files.
    WriteSettings("Dividir=1\r\nManterDias=30\r\n");
    const QByteArray settings = ReadBytes(Path());
    Run({"--interval", "1", "--channels", "1,2", "--output", "none"});
    // One day file with a header and two rows.
    ASSERT_TRUE(WaitFor([&] { return DayFiles().size() == 1 && ReadBytes(dir.filePath(DayFiles()[0])).count('\n') >= 3; },
                        10s))
        << Err().toStdString();
    // SIGKILL gives the logger no chance to close the file.
    EXPECT_EQ(StopWith(SIGKILL), -2);
    // The last file by name is the latest day.
    const QString file = dir.filePath(DayFiles().constLast());
    const int rows = ReadBytes(file).count('\n');
    Run({"--interval", "1", "--channels", "1,2", "--output", "none"});
    // Just after midnight the restart begins the next day instead.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(dir.filePath(DayFiles().constLast())).count('\n') >= rows + 2
                                     || DayFiles().size() == 2; }, 10s))
        << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // Each day file, whichever run wrote it, holds one header and ends on a whole row.
    for (const QString &name : DayFiles()) {
        const QByteArray recorded = ReadBytes(dir.filePath(name));
        EXPECT_EQ(recorded.count("data_hora"), 1) << name.toStdString();
        EXPECT_TRUE(recorded.endsWith('\n')) << name.toStdString();
    }
    // A split recording never writes the undivided file.
    EXPECT_FALSE(QFile::exists(Recording()));
    EXPECT_TRUE(Err().contains("Gravando em " + file)) << Err().toStdString();
    // The settings file is left as it was.
    EXPECT_EQ(ReadBytes(Path()), settings);
}

TEST_F(LoggerRecording, AnOldSectionWithNeitherKeyRecordsIntoOneFileAsBefore)
{
    // Neither Dividir nor ManterDias is given.
    WriteSettings({});
    const QByteArray settings = ReadBytes(Path());
    Run({"--interval", "1", "--channels", "1", "--output", "none"});
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(Recording()).count('\n') >= 3; }, 10s)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    EXPECT_EQ(DayFiles(), QStringList{});
    // Nothing but the settings and the single recording is in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"bancada.ini", "registro.csv"}));
    EXPECT_EQ(ReadBytes(Path()), settings);
    EXPECT_TRUE(Err().contains("Gravando em " + Recording())) << Err().toStdString();
}

TEST_F(LoggerRecording, AValueThatCannotBeUsedEndsItWithStatus3NamingTheKey)
{
    // Each case is the keys to add and the key the refusal must name.
    const struct {
        QByteArray keys;
        const char *named;
    } cases[] = {
        {"Dividir=sim\r\n", "Dividir"},
        {"Dividir=1\r\nManterDias=-7\r\n", "ManterDias"},
        {"ManterDias=muitos\r\n", "ManterDias"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        WriteSettings(c.keys);
        // Logging and a single read both refuse, each with status 3 and a message naming the key
        // and its section.
        for (const QStringList &options : {QStringList{"--interval", "1"}, QStringList{"--read", "1"}}) {
            Run(options);
            EXPECT_EQ(Finish(), 3) << Err().toStdString();
            EXPECT_TRUE(Err().contains(QString::fromUtf8(c.named) + " em [GRAVAÇÃO]")) << Err().toStdString();
        }
    }
    // No recording file of either kind was made.
    EXPECT_EQ(DayFiles(), QStringList{});
    EXPECT_FALSE(QFile::exists(Recording()));
}

// "Gravando em X" was printed of a file then refused, and its stop as
// "Gravação parada: Gravação parada: ...".
TEST_F(LoggerRecording, AFileThatCanNeverBeRecordedIntoIsSaidOnceAndNeverSaidToBeWritten)
{
    // A folder stands where the recording file should be.
    ASSERT_TRUE(QDir().mkdir(Recording()));
    WriteSettings({});
    Run({"--interval", "1", "--channels", "1", "--output", "csv"});
    // Readings keep coming even though nothing can be recorded.
    ASSERT_TRUE(WaitFor([&] { return OutBytes().count('\n') >= 3; }, 10s)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    const QString said = "O arquivo de gravação " + Recording()
                         + " não é um arquivo comum (é uma pasta); a gravação não foi iniciada";
    // Said exactly once across the whole run.
    EXPECT_EQ(Err().count(said), 1) << Err().toStdString();
    EXPECT_FALSE(Err().contains("Gravando em")) << Err().toStdString();
    EXPECT_FALSE(Err().contains("Gravação parada: Gravação parada")) << Err().toStdString();
}

// A stopped recording stayed stopped while the logger ran on, so that the
// service's restart never helped either.
TEST_F(LoggerRecording, ARecordingHeldByAnotherLoggerBeginsOnceItIsLetGo)
{
    WriteSettings({});
    // The first logger is started directly, so logger stays free for the second.
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The journal's variable is removed, as Launch does for logger.
    env.remove("JOURNAL_STREAM");
    holder.setProcessEnvironment(env);
    StartTarget(holder, TestPath("VARNIX_LOGGER"),
                {"--config", Path(), "--interval", "1", "--channels", "1", "--output", "none"});
    ASSERT_TRUE(holder.waitForStarted(5000));
    // A header and one row from the first logger.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(Recording()).count('\n') >= 2; }, 10s));
    // The second logger reads channel 2, so rows at 1023 can only come from it.
    Run({"--interval", "1", "--channels", "2", "--output", "none"});
    ASSERT_TRUE(WaitFor([&] { return Err().contains("sendo gravado"); }, 10s)) << Err().toStdString();
    ::kill(pid_t(holder.processId()), SIGTERM);
    ASSERT_TRUE(holder.waitForFinished(10000));
    // The second logger takes up the recording once the first lets it go, and says so.
    EXPECT_TRUE(WaitFor([&] { return Err().contains("voltou"); }, 20s)) << Err().toStdString();
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(Recording()).contains(",Canal 2,1023,"); }, 10s));
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // Each message appears once: the refusal is not repeated while waiting.
    EXPECT_EQ(Err().count("sendo gravado"), 1) << Err().toStdString();
    EXPECT_EQ(Err().count("voltou"), 1) << Err().toStdString();
    const QByteArray recorded = ReadBytes(Recording());
    // One header: the second logger appended to the first logger's file.
    EXPECT_EQ(recorded.count("data_hora"), 1);
    EXPECT_TRUE(recorded.endsWith('\n'));
}

// A wall clock 400 days ahead for a few seconds deleted every day kept,
// today's included, rows and all.
TEST_F(LoggerRecording, AWallClockAheadForAMomentDeletesNoDay)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libfaketime's preload does not mix with a sanitizer's runtime; "
                    "DayRecordingOldDays.AJumpOfTheWallClockLetsNoDayGo covers this there";
#endif
    if (!TargetEmulator().isEmpty())
        GTEST_SKIP() << "under an emulator the preload would be the machine's, not the program's; "
                        "DayRecordingOldDays.AJumpOfTheWallClockLetsNoDayGo covers this there";
    const QString library = FakeTimeLibrary();
    if (library.isEmpty())
        GTEST_SKIP() << "libfaketime is not installed (Debian's faketime)";
    const QDate today(2026, 12, 14);
    QStringList days;
    // Eleven day files, from ten days back to today.
    for (int before = 10; before >= 0; --before)
        days << WriteDay(today.addDays(-before));
    WriteSettings("Dividir=1\r\nManterDias=30\r\n");
    // Read again at every call, so that the test moves the clock; replaced
    // whole, so that no call reads it half written.
    const QString clock = dir.filePath("faketime.rc");
    const auto setClock = [&](const QByteArray &time) {
        WriteBytes(clock + ".new", "@" + time + "\n");
        ASSERT_EQ(std::rename(QFile::encodeName(clock + ".new").constData(), QFile::encodeName(clock).constData()), 0);
    };
    // The clock starts at noon of the newest day file.
    setClock("2026-12-14 12:00:00");
    // FAKETIME_TIMESTAMP_FILE takes the time from the file, FAKETIME_NO_CACHE makes it read at
    // every call, and the monotonic clock stays real.
    Run({"--interval", "1", "--channels", "1", "--output", "none"},
        {{"LD_PRELOAD", library}, {"FAKETIME_TIMESTAMP_FILE", clock}, {"FAKETIME_NO_CACHE", "1"},
         {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
    const QString todays = dir.filePath(days.constLast());
    // Three lines show that rows were added to today's file.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(todays).count('\n') >= 3; }, 10s)) << Err().toStdString();
    // A jump far beyond ManterDias=30.
    setClock("2028-01-17 12:00:00");
    // A new day file shows that the logger has seen the jumped clock.
    ASSERT_TRUE(WaitFor([&] { return DayFiles().size() > days.size(); }, 10s)) << Err().toStdString();
    setClock("2026-12-14 12:00:00");
    const int rows = ReadBytes(todays).count('\n');
    // Two more rows go into today's file once the clock is back.
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(todays).count('\n') >= rows + 2; }, 10s)) << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // No old day was deleted or reported as deleted.
    EXPECT_FALSE(Err().contains("apagad")) << Err().toStdString();
    for (const QString &day : days)
        EXPECT_TRUE(QFile::exists(dir.filePath(day))) << day.toStdString();
    // The eleven days plus the file for the jumped day.
    EXPECT_EQ(DayFiles().size(), days.size() + 1) << DayFiles().join(' ').toStdString();
}

// Each old file was a line of its own: a year of them, 365 lines.
TEST_F(LoggerRecording, AYearOfOldDaysIsOneLine)
{
    // Today in the test's time zone is UTC less three hours, the same offset TimeZone gives the
    // logger.
    const QDate today = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600).date();
    // 395 day files, from one to 395 days back.
    for (int before = 395; before > 0; --before)
        WriteDay(today.addDays(-before));
    WriteSettings("Dividir=1\r\nManterDias=30\r\n");
    Run({"--interval", "1", "--channels", "1", "--output", "none"});
    // With ManterDias=30, the days from 31 to 395 back go, which is 365 files; that leaves days 1
    // to 30 plus today's, 31 files, and the wait allows 32.
    ASSERT_TRUE(WaitFor([&] { return Err().contains("apagados") && DayFiles().size() <= 32; }, 10s))
        << Err().toStdString();
    EXPECT_EQ(StopWith(SIGTERM), 0);
    // One line covers all the deleted files.
    EXPECT_EQ(Err().count("apagad"), 1) << Err().toStdString();
    // The line gives the count, the folder, the key, and the oldest and newest days deleted.
    EXPECT_TRUE(Err().contains("365 arquivos de gravação antigos apagados em " + dir.path() + " (ManterDias=30), dos dias "
                               + today.addDays(-395).toString(Qt::ISODate) + " a "
                               + today.addDays(-31).toString(Qt::ISODate)))
        << Err().toStdString();
}

} // namespace
