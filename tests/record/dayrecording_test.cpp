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
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnix;
using namespace varnix::probe;
using namespace std::chrono_literals;

namespace {

// Local midnight between 13 and 14 December 2026, at UTC-3.
constexpr std::int64_t Midnight = 1797217200000;
// Minutes east of UTC, the same sign as CsvRecord's utcOffsetMinutes, so -180 is UTC-3.
constexpr int Offset = -180;
constexpr std::int64_t DayMs = 86'400'000;
// Local noon of the 13th, half a day before Midnight.
constexpr std::int64_t Noon = Midnight - DayMs / 2;

// At pins a probe record's time and offset, so the day file it lands in depends on timeMs alone.
CsvRecord At(int i, std::int64_t timeMs)
{
    CsvRecord r = Record(i);
    r.timeMs = timeMs;
    r.utcOffsetMinutes = Offset;
    return r;
}

// The exact bytes the recorder is expected to write for At(i, timeMs): Plain style, "," as the
// mark, with the local time column. Tests compare whole files against these.
std::string RowAt(int i, std::int64_t timeMs)
{
    return CsvRow(At(i, timeMs), CsvStyle::Plain, ",", CsvColumns::WithLocalTime);
}

// splitByDay is switched on and the clock is frozen at now, so the recorder's today is fixed apart
// from the readings' own time stamps. keepDays 0 lets nothing expire, as DayExpired's cases show.
RecorderOptions ByDay(std::int64_t now, int keepDays = 0)
{
    RecorderOptions options = Retrying();
    options.splitByDay = true;
    options.keepDays = keepDays;
    options.clock = [now] { return LocalMoment{now, Offset}; };
    return options;
}

// A clock the test moves while the recorder runs.
RecorderOptions ByDay(std::shared_ptr<std::atomic<std::int64_t>> now, int keepDays)
{
    // Starts from the fixed-clock options and swaps in a clock that reads the shared atomic, so
    // the test thread can move time while the recorder's thread reads it.
    RecorderOptions options = ByDay(0, keepDays);
    options.clock = [now] { return LocalMoment{now->load(), Offset}; };
    return options;
}

// Every day file is expected to begin with this Plain header, the same one CsvFormatOf reads as
// Plain with the local time column.
const QByteArray Header = QByteArray::fromStdString(CsvHeader(CsvStyle::Plain));

std::int64_t NoonOf(LocalDate date)
{
    namespace chr = std::chrono;
    const std::int64_t days = chr::sys_days(chr::year_month_day(chr::year(date.year), chr::month(unsigned(date.month)),
                                                                chr::day(unsigned(date.day))))
                                  .time_since_epoch()
                                  .count();
    // Adds 12 h for noon and subtracts the offset in milliseconds. At -180 that adds 3 h, because
    // local noon at UTC-3 is 15:00 UTC.
    return days * DayMs + DayMs / 2 - Offset * 60'000;
}

// Sets the file's last change, as a day's recording left it.
void Touch(const QString &path, std::int64_t timeMs)
{
    // Splits milliseconds into the seconds and nanoseconds utimensat takes; every time passed here
    // is after the epoch, so the remainder is not negative.
    const timespec at{static_cast<time_t>(timeMs / 1000), static_cast<long>(timeMs % 1000) * 1'000'000};
    const timespec times[2] = {at, at};
    // Sets both access and modification times, and AT_SYMLINK_NOFOLLOW acts on a link itself. A
    // failed ASSERT returns only from Touch, so the calling test carries on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// rest follows the date, so "-2.csv" or "-alarmes.csv" build part and alarm names.
QString DayName(LocalDate date, const char *rest = ".csv")
{
    return QString::fromStdString("registro-" + DateText(date) + rest);
}

// A day file of this recording, recorded on its own day.
QByteArray WriteDay(const QString &folder, LocalDate date, const char *rest = ".csv")
{
    // The row's number is the day of the month, so each day file's bytes differ, and a file
    // overwritten with another day's rows would fail the comparison.
    const QByteArray rows = Header + QByteArray::fromStdString(RowAt(int(date.day), NoonOf(date)));
    const QString path = folder + "/" + DayName(date, rest);
    Write(path, rows);
    // The modification time is set after writing, which would otherwise have left it at the
    // present.
    Touch(path, NoonOf(date));
    return rows;
}

QStringList Files(const QString &folder)
{
    // QDir::System also lists special entries such as FIFOs, so any entry left behind or not
    // removed is counted; names come sorted.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    return names;
}

TEST(DayRecording, EachReadingGoesToTheFileOfItsOwnDayWithItsHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    // The clock stands 2 s before midnight, so the first file opened is the 13th's, before any
    // reading arrives.
    Recording rec(path, CsvStyle::Plain, ByDay(Midnight - 2000));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Opened(); }));
    EXPECT_EQ(rec.recorder->FilePath(), dir.filePath("registro-2026-12-13.csv").toStdString());
    // 23:59:59.900 is the 13th's, however late it is written.
    rec.recorder->Append(At(0, Midnight - 1500));
    rec.recorder->Append(At(1, Midnight - 100));
    rec.recorder->Append(At(2, Midnight));
    rec.recorder->Append(At(3, Midnight + 1000));
    // Two rows in the open file and two files written means both readings after midnight have
    // reached the 14th's file.
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 2 && rec.Written().size() == 2; }));
    rec.recorder.reset();
    // Only dated files appear; registro.csv itself is never made in day mode.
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
    // Same instant as Noon. rows[i / 3] groups the seven readings by part under a 3-row limit: 0–2
    // in part 1, 3–5 in part 2, 6 in part 3.
    const std::int64_t noon = Midnight - 12 * 3600'000;
    RecorderOptions options = ByDay(noon);
    options.rowLimit = 3;
    std::string rows[3];
    {
        Recording rec(path, CsvStyle::Plain, options);
        for (int i = 0; i < 7; ++i) {
            // Times of noon + i keep every reading on the 13th, so the part changes only because
            // of the row limit.
            rec.recorder->Append(At(i, noon + i));
            rows[i / 3] += RowAt(i, noon + i);
        }
        ASSERT_TRUE(WaitFor([&] { return rec.Written().size() == 3 && rec.recorder->Rows() == 1; }));
        rec.recorder.reset();
        // One Writing event per change of part, naming the full file that filled and the next.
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
    // Appends the first 30 bytes of a row with no line end, as a process killed mid-write would
    // leave it.
    last.write(QByteArray::fromStdString(RowAt(9, noon + 9)).left(30));
    last.close();
    {
        Recording rec(path, CsvStyle::Plain, options);
        ASSERT_TRUE(WaitFor([&] { return rec.recorder->Opened(); }));
        // The restart reopens the last part, not the first. Its row count is the one complete row
        // already there, with the torn bytes not counted.
        EXPECT_EQ(rec.Written(), std::vector<std::string>{"registro-2026-12-13-3.csv"});
        EXPECT_EQ(rec.recorder->Rows(), 1u);
        for (int i = 7; i < 10; ++i)
            rec.recorder->Append(At(i, noon + i));
        // Readings 7 and 8 fill part 3 to its limit, so reading 9 starts part 4.
        ASSERT_TRUE(WaitFor([&] { return rec.Written().size() == 2 && rec.recorder->Rows() == 1; }));
    }
    // Row 7 follows row 6 directly, so the torn 30 bytes were cut rather than left in front of it.
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-13-3.csv")),
              Header + QByteArray::fromStdString(rows[2] + RowAt(7, noon + 7) + RowAt(8, noon + 8)));
    EXPECT_EQ(Contents(dir.filePath("registro-2026-12-13-4.csv")), Header + QByteArray::fromStdString(RowAt(9, noon + 9)));
    EXPECT_FALSE(QFile::exists(path));
}

// Today is the 13th and keep is 2, so the 11th to 13th stay. Days 1–10 and the 5th's part 2 and
// alarm file must go, and every look-alike stays.
TEST(DayRecording, OldDaysOfThisRecordingGoAndNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    const QByteArray ours = Header + QByteArray::fromStdString(RowAt(0, Midnight - 5000));
    QStringList old;
    for (int day = 1; day <= 13; ++day) {
        const QString name = QStringLiteral("registro-2026-12-%1.csv").arg(day, 2, 10, QLatin1Char('0'));
        Write(dir.filePath(name), ours);
        Touch(dir.filePath(name), NoonOf({2026, 12, day}));
        if (day <= 10)
            old << name;
    }
    for (const char *name : {"registro-2026-12-05-2.csv", "registro-2026-12-05-alarmes.csv"}) {
        Write(dir.filePath(name), ours);
        Touch(dir.filePath(name), NoonOf({2026, 12, 5}));
        old << name;
    }
    // Names ParseDayFileName refuses, plus alvo.csv as the symlink's target; each holds foreign
    // text, which is checked at the end.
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
    // The start-up pass is reported as one Deleted event.
    ASSERT_TRUE(WaitFor([&] { return rec.Said(RecorderEvent::Kind::Deleted).size() == 1; }));
    QStringList expected = lookAlikes + others + QStringList{"registro-2026-12-11.csv", "registro-2026-12-12.csv",
                                                             "registro-2026-12-13.csv"};
    expected.sort();
    EXPECT_EQ(Files(dir.path()), expected);
    // The pass is one sentence, and each file it let go is in its event.
    const std::vector<std::string> said{std::to_string(old.size()) + " arquivos de gravação antigos apagados em "
                                        + dir.path().toStdString() + " (ManterDias=2), dos dias 2026-12-01 a 2026-12-10"};
    EXPECT_EQ(rec.Said(RecorderEvent::Kind::Deleted), said);
    old.sort();
    std::vector<std::string> files;
    for (const QString &name : old)
        files.push_back(dir.filePath(name).toStdString());
    // The second event is the deletion, and it carries the full path of every removed file, sorted
    // by name.
    ASSERT_EQ(rec.Events().size(), 2u);
    EXPECT_EQ(rec.Events()[1].files, files);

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
    Touch(dir.filePath("registro-2026-12-01.csv"), NoonOf({2026, 12, 1}));
    Touch(dir.filePath("registro-2026-12-12.csv"), NoonOf({2026, 12, 12}));
    Recording rec(path, CsvStyle::Plain, ByDay(Midnight - 2000));
    // Applied at once, keep 1 on the 13th would expire the 1st, which must still exist after a
    // reading on the same day.
    rec.recorder->SetKeepDays(1);
    rec.recorder->Append(At(1, Midnight - 1000));
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 1; }));
    EXPECT_TRUE(QFile::exists(dir.filePath("registro-2026-12-01.csv")));
    // Only the first reading after midnight starts a new day. Then keep 1 applies, and the 1st and
    // 12th go in one event, leaving the 13th and 14th.
    rec.recorder->Append(At(2, Midnight + 1000));
    ASSERT_TRUE(WaitFor([&] { return rec.Said(RecorderEvent::Kind::Deleted).size() == 1; }));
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
    // The 13th's file already exists. Making the folder immutable blocks creating the 14th's file,
    // while the 13th's bytes stay unchanged.
    ASSERT_TRUE(dir.MakeImmutable(dir.Path()));
    rec.recorder->Append(At(1, Midnight + 1000));
    // The first failed reading reports one fault. The next reading while still blocked adds no
    // second reason, as the final check of reasons shows.
    ASSERT_TRUE(rec.WaitForFault());
    rec.recorder->Append(At(2, Midnight + 2000));
    EXPECT_EQ(Contents(before), written);
    ASSERT_TRUE(SetImmutable(dir.Path(), false));
    // Once the folder is writable again the recorder goes on by itself. Both readings after
    // midnight, including the one that faulted, end up in the 14th's file.
    ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == 2; }));
    rec.recorder.reset();
    EXPECT_EQ(rec.reasons, std::vector<std::string>{"sem permissão de escrita"});
    EXPECT_EQ(Contents(before), written);
    EXPECT_EQ(Contents(dir.FilePath("registro-2026-12-14.csv")),
              Header + QByteArray::fromStdString(RowAt(1, Midnight + 1000) + RowAt(2, Midnight + 2000)));
}

// A wall clock 400 days ahead for a moment deleted every day kept, today's
// included; so did one that was wrong from the start.
TEST(DayRecordingOldDays, AJumpOfTheWallClockLetsNoDayGo)
{
    constexpr LocalDate Today{2026, 12, 13};
    // 400 days ahead puts the clock's today far past a keep of 30 days.
    constexpr std::int64_t Ahead = 400 * DayMs;
    const struct {
        const char *name;
        std::int64_t start;
        std::vector<std::int64_t> readings;
        QStringList jumped;
    } cases[] = {
        {"ahead for a moment", Noon, {Noon + 1000, Noon + Ahead + 2000, Noon + 5000}, {"registro-2028-01-17.csv"}},
        // Nothing recorded that day: its file goes as the recorder leaves it.
        {"ahead at the start", Noon + Ahead, {Noon + 1000, Noon + 2000}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QStringList kept;
        std::vector<QByteArray> contents;
        // Eleven day files, today and the ten days before it, all within keep 30, each with its
        // own contents and modification time.
        for (int before = 10; before >= 0; --before) {
            contents.push_back(WriteDay(dir.path(), AddDays(Today, -before)));
            kept << DayName(AddDays(Today, -before));
        }
        auto now = std::make_shared<std::atomic<std::int64_t>>(c.start);
        Recording rec(dir.filePath("registro.csv"), CsvStyle::Plain, ByDay(now, 30));
        ASSERT_TRUE(WaitFor([&] { return rec.recorder->Opened(); }));
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            now->store(c.readings[i]);
            rec.recorder->Append(At(int(i), c.readings[i]));
            // In the jump case Written() grows by one per reading, listing the 13th's file again
            // on return. When the clock starts ahead, it must reach two.
            ASSERT_TRUE(WaitFor([&] { return rec.Written().size() == (c.jumped.isEmpty() ? 2u : i + 1); }));
        }
        ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() > 0 && rec.Written().back() == "registro-2026-12-13.csv"; }));
        rec.recorder.reset();
        EXPECT_EQ(rec.Said(RecorderEvent::Kind::Deleted), std::vector<std::string>{});
        QStringList expected = kept + c.jumped;
        expected.sort();
        EXPECT_EQ(Files(dir.path()), expected);
        // The ten earlier days keep their exact bytes; the 13th's file only gains rows after its
        // original contents.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Contents(dir.filePath(kept[i])), contents[std::size_t(i)]) << kept[i].toStdString();
        EXPECT_TRUE(Contents(dir.filePath("registro-2026-12-13.csv")).startsWith(contents.back()));
    }
}

// A second logger given the same file, and refused it, deleted the first
// one's old days by its own ManterDias.
TEST(DayRecordingOldDays, ARecorderThatWasRefusedLetsNothingGo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("registro.csv");
    QStringList files;
    for (int day = 1; day <= 5; ++day) {
        WriteDay(dir.path(), {2026, 12, day});
        files << DayName({2026, 12, day});
    }
    // holder keeps 365 days and has today's file open.
    Recording holder(path, CsvStyle::Plain, ByDay(Noon, 365));
    ASSERT_TRUE(WaitFor([&] { return holder.recorder->Opened(); }));
    files << "registro-2026-12-13.csv";
    {
        // A second recorder on the same path with keep 1 is refused as in use. It must delete
        // nothing, though by its own keep all five December days had expired.
        Recording refused(path, CsvStyle::Plain, ByDay(Noon, 1));
        ASSERT_TRUE(refused.WaitForFault());
        refused.recorder.reset();
        EXPECT_EQ(refused.reasons, std::vector<std::string>{"arquivo em uso"});
        EXPECT_EQ(refused.Said(RecorderEvent::Kind::Deleted), std::vector<std::string>{});
    }
    EXPECT_EQ(Files(dir.path()), files);
    EXPECT_EQ(holder.Said(RecorderEvent::Kind::Deleted), std::vector<std::string>{});
}

// A file of another recorder, named like an old day of this recording, was
// deleted under it.
TEST(DayRecordingOldDays, AFileAnotherRecorderHoldsStays)
{
    QTemporaryDir dir;
    const QString held = dir.filePath("registro-2026-01-06.csv");
    // A recorder that is not split by day, writing straight into a file named like 6 January of
    // this recording.
    Recording other(held);
    other.recorder->Append(Record(0));
    ASSERT_TRUE(WaitFor([&] { return other.recorder->Rows() == 1; }));
    // Set back to the 6th's noon, so by its time as well as its name it looks like an old day.
    Touch(held, NoonOf({2026, 1, 6}));
    WriteDay(dir.path(), {2026, 1, 5});
    for (int day = 10; day <= 12; ++day)
        WriteDay(dir.path(), {2026, 12, day});
    {
        // With keep 3 on 13 December, the 5 January file goes but the held 6 January file stays,
        // and the one Deleted message names only the 5th.
        Recording rec(dir.filePath("registro.csv"), CsvStyle::Plain, ByDay(Noon, 3));
        ASSERT_TRUE(WaitFor([&] { return rec.Said(RecorderEvent::Kind::Deleted).size() == 1; }));
        rec.recorder.reset();
        EXPECT_EQ(rec.Said(RecorderEvent::Kind::Deleted),
                  std::vector<std::string>{"Arquivo de gravação antigo apagado: "
                                           + dir.filePath("registro-2026-01-05.csv").toStdString() + " (ManterDias=3)"});
    }
    // The other recorder writes again afterwards. Its file then holds both rows with no fault, so
    // it was never removed from under it.
    other.recorder->Append(Record(1));
    other.recorder.reset();
    EXPECT_TRUE(other.reasons.empty());
    EXPECT_EQ(Contents(held), Header + Rows(0, 2));
    EXPECT_EQ(Files(dir.path()), (QStringList{"registro-2026-01-06.csv", "registro-2026-12-10.csv",
                                              "registro-2026-12-11.csv", "registro-2026-12-12.csv"}));
}

// A folder named like tomorrow's file ended the recording for good at
// midnight, while the logger ran on.
TEST(DayRecording, AnEntryNamedLikeTheNextDayGivesWayToTheNextPart)
{
    // Each case takes the 14th's name with something the recorder must not write into: a folder, a
    // FIFO, another program's CSV, or a Locale-style header. The readings after midnight go to
    // part 2 with one Writing event and no fault, and the 15th starts normally.
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        const char *said;
    } cases[] = {
        {"folder", [](const QString &p) { ASSERT_TRUE(QDir().mkdir(p)); },
         "O arquivo de gravação %1 não é um arquivo comum (é uma pasta); a gravação continua em %2"},
        {"FIFO", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); },
         "O arquivo de gravação %1 não é um arquivo comum (é um FIFO); a gravação continua em %2"},
        {"another program's file", [](const QString &p) { Write(p, "nome,idade\r\nAna,30\r\n"); },
         "O arquivo %1 não é um registro do monitor; a gravação continua em %2"},
        {"the other style", [](const QString &p) { Write(p, QByteArray::fromStdString(CsvHeader(CsvStyle::Locale))); },
         "O arquivo %1 foi gravado no formato para planilha, com ponto e vírgula; a gravação continua em %2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString taken = dir.filePath("registro-2026-12-14.csv");
        c.make(taken);
        Recording rec(dir.filePath("registro.csv"), CsvStyle::Plain, ByDay(Midnight - 2000));
        rec.recorder->Append(At(0, Midnight - 1000));
        rec.recorder->Append(At(1, Midnight + 1000));
        rec.recorder->Append(At(2, Midnight + 2000));
        rec.recorder->Append(At(3, Midnight + DayMs + 1000));
        ASSERT_TRUE(WaitFor([&] { return rec.Written().size() == 3 && rec.recorder->Rows() == 1; }));
        // The recording is still running after the detour, not ended.
        EXPECT_FALSE(rec.recorder->Ended());
        rec.recorder.reset();
        EXPECT_EQ(rec.reasons, std::vector<std::string>{});
        EXPECT_EQ(rec.Said(RecorderEvent::Kind::Writing),
                  std::vector<std::string>{QString(c.said).arg(taken, dir.filePath("registro-2026-12-14-2.csv")).toStdString()});
        EXPECT_EQ(Files(dir.path()), (QStringList{"registro-2026-12-13.csv", "registro-2026-12-14-2.csv",
                                                  "registro-2026-12-14.csv", "registro-2026-12-15.csv"}));
        EXPECT_EQ(Contents(dir.filePath("registro-2026-12-14-2.csv")),
                  Header + QByteArray::fromStdString(RowAt(1, Midnight + 1000) + RowAt(2, Midnight + 2000)));
        EXPECT_EQ(Contents(dir.filePath("registro-2026-12-15.csv")),
                  Header + QByteArray::fromStdString(RowAt(3, Midnight + DayMs + 1000)));
    }
}

// Started at 23:59:59.8, a day file with a header and no rows was left.
TEST(DayRecording, ADayWithNoReadingLeavesNoFile)
{
    // A day file appears only once a reading is written to it. Started 200 ms before midnight with
    // the first reading after it, only the 14th exists. Stopped before any reading, nothing
    // exists. A header-only 13th file that was already there is left in place.
    const struct {
        const char *name;
        std::int64_t start;
        bool headerBefore;
        std::vector<std::int64_t> readings;
        QStringList files;
    } cases[] = {
        {"started in the last fifth of a second", Midnight - 200, false, {Midnight + 50}, {"registro-2026-12-14.csv"}},
        {"stopped before any reading", Midnight - 5000, false, {}, {}},
        {"an empty day file it did not make", Midnight - 200, true, {Midnight + 50},
         {"registro-2026-12-13.csv", "registro-2026-12-14.csv"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (c.headerBefore)
            Write(dir.filePath("registro-2026-12-13.csv"), Header);
        Recording rec(dir.filePath("registro.csv"), CsvStyle::Plain, ByDay(c.start));
        ASSERT_TRUE(WaitFor([&] { return rec.recorder->Opened(); }));
        for (std::size_t i = 0; i < c.readings.size(); ++i)
            rec.recorder->Append(At(int(i), c.readings[i]));
        // Rows() must equal the number of readings, which is 0 in the case with no readings.
        ASSERT_TRUE(WaitFor([&] { return rec.recorder->Rows() == c.readings.size(); }));
        rec.recorder.reset();
        EXPECT_EQ(Files(dir.path()), c.files);
        EXPECT_EQ(rec.reasons, std::vector<std::string>{});
    }
}

} // namespace
