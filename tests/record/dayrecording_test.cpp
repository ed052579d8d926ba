// The recording split into a file per local day: the day of each reading's
// own time stamp, the row limit's continuations, going on after a restart,
// letting old days go, and a day file that cannot be made.

#include "record/filerecorder.h"
#include "tests/record/recorderprobe.h"
#include "tests/support/unwritable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <unistd.h>

using namespace varnix;
using namespace varnix::probe;
using namespace std::chrono_literals;

namespace {

// Local midnight between 13 and 14 December 2026, at UTC-3.
constexpr std::int64_t Midnight = 1797217200000;
constexpr int Offset = -180;

CsvRecord At(int i, std::int64_t timeMs)
{
    CsvRecord r = Record(i);
    r.timeMs = timeMs;
    r.utcOffsetMinutes = Offset;
    return r;
}

std::string RowAt(int i, std::int64_t timeMs)
{
    return CsvRow(At(i, timeMs), CsvStyle::Plain, ",", CsvColumns::WithLocalTime);
}

RecorderOptions ByDay(std::int64_t now, int keepDays = 0)
{
    RecorderOptions options = Retrying();
    options.splitByDay = true;
    options.keepDays = keepDays;
    options.clock = [now] { return LocalMoment{now, Offset}; };
    return options;
}

const QByteArray Header = QByteArray::fromStdString(CsvHeader(CsvStyle::Plain));

QStringList Files(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    return names;
}

TEST(DayRecording, EachReadingGoesToTheFileOfItsOwnDayWithItsHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    Recording rec(path, CsvStyle::Plain, ByDay(Midnight - 2000));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Opened(); }));
    EXPECT_EQ(rec.recorder->FilePath(), dir.filePath("registro-2026-12-13.csv").toStdString());
    // 23:59:59.900 is the 13th's, however late it is written.
    rec.recorder->Append(At(0, Midnight - 1500));
    rec.recorder->Append(At(1, Midnight - 100));
    rec.recorder->Append(At(2, Midnight));
    rec.recorder->Append(At(3, Midnight + 1000));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 2 && rec.Written().size() == 2; }));
    rec.recorder.reset();
    EXPECT_EQ(Files(dir.path()), (QStringList{"registro-2026-12-13.csv", "registro-2026-12-14.csv"}));
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-13.csv")),
              Header + QByteArray::fromStdString(RowAt(0, Midnight - 1500) + RowAt(1, Midnight - 100)));
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-14.csv")),
              Header + QByteArray::fromStdString(RowAt(2, Midnight) + RowAt(3, Midnight + 1000)));
    EXPECT_EQ(rec.Written(), (std::vector<std::string>{"registro-2026-12-13.csv", "registro-2026-12-14.csv"}));
    EXPECT_TRUE(rec.reasons.empty());
}

TEST(DayRecording, AFullFileGoesOnInTheNextPartAndARestartResumesTheLast)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    const std::int64_t noon = Midnight - 12 * 3600'000;
    RecorderOptions options = ByDay(noon);
    options.rowLimit = 3;
    std::string rows[3];
    {
        Recording rec(path, CsvStyle::Plain, options);
        for (int i = 0; i < 7; ++i) {
            rec.recorder->Append(At(i, noon + i));
            rows[i / 3] += RowAt(i, noon + i);
        }
        ASSERT_TRUE(WaitFor([&] { return rec.Written().size() == 3 && rec.recorder->Rows() == 1; }));
        rec.recorder.reset();
        EXPECT_EQ(rec.Said(RecorderEvent::Kind::Writing),
                  (std::vector<std::string>{
                      "O arquivo " + dir.filePath("registro-2026-12-13.csv").toStdString()
                          + " chegou a 3 linhas; a gravação continua em "
                          + dir.filePath("registro-2026-12-13-2.csv").toStdString(),
                      "O arquivo " + dir.filePath("registro-2026-12-13-2.csv").toStdString()
                          + " chegou a 3 linhas; a gravação continua em "
                          + dir.filePath("registro-2026-12-13-3.csv").toStdString()}));
    }
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-13.csv")), Header + QByteArray::fromStdString(rows[0]));
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-13-2.csv")), Header + QByteArray::fromStdString(rows[1]));
    // Killed mid-row: the restart cuts the torn row and goes on in the last part.
    QFile last(dir.filePath("registro-2026-12-13-3.csv"));
    ASSERT_TRUE(last.open(QIODevice::Append));
    last.write(QByteArray::fromStdString(RowAt(9, noon + 9)).left(30));
    last.close();
    {
        Recording rec(path, CsvStyle::Plain, options);
        ASSERT_TRUE(WaitFor([&] { return rec.recorder->Opened(); }));
        EXPECT_EQ(rec.Written(), std::vector<std::string>{"registro-2026-12-13-3.csv"});
        EXPECT_EQ(rec.recorder->Rows(), 1u);
        for (int i = 7; i < 10; ++i)
            rec.recorder->Append(At(i, noon + i));
        ASSERT_TRUE(WaitFor([&] { return rec.Written().size() == 2 && rec.recorder->Rows() == 1; }));
    }
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-13-3.csv")),
              Header + QByteArray::fromStdString(rows[2] + RowAt(7, noon + 7) + RowAt(8, noon + 8)));
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-13-4.csv")), Header + QByteArray::fromStdString(RowAt(9, noon + 9)));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(DayRecording, OldDaysOfThisRecordingGoAndNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    const QByteArray ours = Header + QByteArray::fromStdString(RowAt(0, Midnight - 5000));
    QStringList old;
    for (int day = 1; day <= 13; ++day) {
        const QString name = QStringLiteral("registro-2026-12-%1.csv").arg(day, 2, 10, QLatin1Char('0'));
        Write(dir.filePath(name), ours);
        if (day <= 10)
            old << name;
    }
    for (const char *name : {"registro-2026-12-05-2.csv", "registro-2026-12-05-alarmes.csv"}) {
        Write(dir.filePath(name), ours);
        old << name;
    }
    const QStringList lookAlikes = {"registro.csv",
                                    "registro-velho.csv",
                                    "registro-2026-12-01.csv.bak",
                                    "registro-2026-12-01-1.csv",
                                    "registro-2026-12-01-02.csv",
                                    "registro-2026-12-01.txt",
                                    "registro-2026-02-30.csv",
                                    "registro-2026-12-01-2-alarmes.csv",
                                    "outro-2026-12-01.csv",
                                    "registro2-2026-12-01.csv",
                                    "alvo.csv"};
    for (const QString &name : lookAlikes)
        Write(dir.filePath(name), "de outro programa\n");
    // A folder and a link named as day files are nobody's rows.
    ASSERT_TRUE(QDir().mkdir(dir.filePath("registro-2026-12-02-2.csv")));
    ASSERT_EQ(::symlink("alvo.csv", QFile::encodeName(dir.filePath("registro-2026-12-03-2.csv")).constData()), 0);
    const QStringList others = {"registro-2026-12-02-2.csv", "registro-2026-12-03-2.csv"};

    Recording rec(path, CsvStyle::Plain, ByDay(Midnight - 2000, 2));
    ASSERT_TRUE(WaitFor([&] { return rec.Said(RecorderEvent::Kind::Deleted).size() == std::size_t(old.size()); }));
    QStringList expected = lookAlikes + others + QStringList{"registro-2026-12-11.csv", "registro-2026-12-12.csv",
                                                             "registro-2026-12-13.csv"};
    expected.sort();
    EXPECT_EQ(Files(dir.path()), expected);
    old.sort();
    std::vector<std::string> said;
    for (const QString &name : old)
        said.push_back("Arquivo de gravação antigo apagado: " + dir.filePath(name).toStdString() + " (ManterDias=2)");
    EXPECT_EQ(rec.Said(RecorderEvent::Kind::Deleted), said);

    // After midnight the 11th goes too, once.
    rec.recorder->Append(At(1, Midnight + 10));
    ASSERT_TRUE(WaitFor([&] { return rec.Said(RecorderEvent::Kind::Deleted).size() == said.size() + 1; }));
    rec.recorder->Append(At(2, Midnight + 20));
    rec.recorder.reset();
    EXPECT_EQ(rec.Said(RecorderEvent::Kind::Deleted).back(), "Arquivo de gravação antigo apagado: "
                                                                  + dir.filePath("registro-2026-12-11.csv").toStdString()
                                                                  + " (ManterDias=2)");
    EXPECT_EQ(rec.Said(RecorderEvent::Kind::Deleted).size(), said.size() + 1);
    expected.removeOne("registro-2026-12-11.csv");
    expected << "registro-2026-12-14.csv";
    expected.sort();
    EXPECT_EQ(Files(dir.path()), expected);
    for (const QString &name : lookAlikes)
        EXPECT_EQ(Contents(dir.filePath(name)), "de outro programa\n") << name.toStdString();
    EXPECT_TRUE(rec.reasons.empty());
}

// Typing "30" passes through "3": the days kept change only from the next
// day begun on, so nothing goes as the number is typed.
TEST(DayRecording, TheDaysKeptChangeFromTheNextDayOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    const QByteArray ours = Header + QByteArray::fromStdString(RowAt(0, Midnight - 5000));
    Write(dir.filePath("registro-2026-12-01.csv"), ours);
    Write(dir.filePath("registro-2026-12-12.csv"), ours);
    Recording rec(path, CsvStyle::Plain, ByDay(Midnight - 2000));
    rec.recorder->SetKeepDays(1);
    rec.recorder->Append(At(1, Midnight - 1000));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 1; }));
    EXPECT_TRUE(QFile::exists(dir.filePath("registro-2026-12-01.csv")));
    rec.recorder->Append(At(2, Midnight + 1000));
    ASSERT_TRUE(WaitFor([&] { return rec.Said(RecorderEvent::Kind::Deleted).size() == 2; }));
    rec.recorder.reset();
    EXPECT_EQ(Files(dir.path()), (QStringList{"registro-2026-12-13.csv", "registro-2026-12-14.csv"}));
}

TEST(DayRecording, ADayFileThatCannotBeMadeStopsOnceAndFollowsWhenItCan)
{
    ImmutableCapableDir dir;
    if (!dir.IsValid())
        GTEST_SKIP() << dir.Why();
    const QString path = dir.FilePath("registro.csv");
    Recording rec(path, CsvStyle::Plain, ByDay(Midnight - 2000));
    rec.recorder->Append(At(0, Midnight - 1000));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 1; }));
    const QString before = dir.FilePath("registro-2026-12-13.csv");
    const QByteArray written = Contents(before);
    ASSERT_TRUE(dir.MakeImmutable(dir.Path()));
    rec.recorder->Append(At(1, Midnight + 1000));
    ASSERT_TRUE(rec.WaitForFault());
    rec.recorder->Append(At(2, Midnight + 2000));
    EXPECT_EQ(Contents(before), written);
    ASSERT_TRUE(SetImmutable(dir.Path(), false));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 2; }));
    rec.recorder.reset();
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"sem permissão de escrita"});
    EXPECT_EQ(Contents(before), written);
    EXPECT_EQ(Contents(dir.FilePath("registro-2026-12-14.csv")),
              Header + QByteArray::fromStdString(RowAt(1, Midnight + 1000) + RowAt(2, Midnight + 2000)));
}

} // namespace
