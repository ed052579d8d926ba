// The chart page's controls of a recording split by day, and a week of day
// files opened at once as one record.

#include "tests/app/windowfixture.h"
#include "tests/support/ptbr.h"

#include "app/chartpage.h"
#include "app/configurationpage.h"
#include "core/recordingcontrol.h"
#include "record/csvexport.h"
#include "record/filerecording.h"
#include "tests/support/files.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"

#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

using namespace std::chrono_literals;

namespace {

// 11 December 2026, 12:00 at UTC-3.
constexpr std::int64_t Day1 = 1797001200000;
// Milliseconds in one day; DayFile moves a day file's first reading by whole multiples of it, so
// day 12 starts at Day1 + 86 400 000.
constexpr std::int64_t DayMs = 86'400'000;

// Fixture that writes day files into the test folder and waits for the window's background open
// job to finish.
class DayRecordingTest : public WindowTest {
protected:
    // A day file of n readings of channel 1, a second apart from noon.
    QString DayFile(int day, int n)
    {
        // Reading i of a day file is at Day1 + (day − 11) × DayMs + i × 1000, so DayFile(13, 70)
        // ends at Day1 + 2 × DayMs + 69 000, the last time the first test expects.
        varnix::ReadingHistory readings;
        for (int i = 0; i < n; ++i)
            readings.Add(Day1 + (day - 11) * DayMs + i * 1000, -180, varnix::DecodeFrame(static_cast<std::uint8_t>(i), 0x20),
                         "Canal 1", 3, 1.0L, "V");
        // The file name carries the day number. EXPECT rather than ASSERT lets a failed write
        // still return the path.
        const QString path = dir.filePath(QStringLiteral("registro-2026-12-%1.csv").arg(day));
        EXPECT_TRUE(varnix::WriteCsvFile(path, readings, varnix::CsvStyle::Plain, PtBr));
        return path;
    }
    // Fails the test if the form still reports Busy after 30 s; every OpenRecords call below is
    // followed by it before the chart is read.
    void WaitForJob() { ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }, 30s)); }
};

TEST_F(DayRecordingTest, ThreeDayFilesOpenAsOneSeriesInTimeOrder)
{
    WriteSettings();
    Start();
    // Page 2 is the chart page whose Shown series, CountLabel and day controls these tests read.
    form->PageControl1->setCurrentIndex(2);
    // 100 + 50 + 70 = 220 readings, the count expected once the bad row is skipped.
    const QString d11 = DayFile(11, 100), d12 = DayFile(12, 50), d13 = DayFile(13, 70);
    // A bad row in the middle day is named with its file.
    QByteArray middle = ReadBytes(d12);
    middle.insert(middle.indexOf('\n', middle.indexOf('\n') + 1) + 1, "2026-12-12T12:00:00.500-03:00,x\r\n");
    WriteBytes(d12, middle);

    MessageBoxCatcher boxes;
    // The files are given out of time order, day 13 first; the shown series must still come out
    // sorted by time across all three.
    form->OpenRecords({d13, d11, d12});
    WaitForJob();
    ASSERT_FALSE(Chart().ShowingLive());
    const varnix::ReadingHistory &shown = Chart().Shown();
    // The bad row adds nothing, 220 and not 221: opening goes on past it and reports it in a box.
    ASSERT_EQ(shown.Size(), 220u);
    for (std::size_t i = 1; i < shown.Size(); ++i)
        ASSERT_LT(shown.At(i - 1).timeMs, shown.At(i).timeMs) << i;
    EXPECT_EQ(shown.At(0).timeMs, Day1);
    EXPECT_EQ(shown.At(219).timeMs, Day1 + 2 * DayMs + 69'000);
    EXPECT_EQ(Chart().CountLabel->text(), "220 leituras no registro");
    // Exactly one box for the one bad row, and it names the file before the line.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("registro-2026-12-12.csv: Linha 3: ")) << boxes.boxes[0].text.toStdString();

    // One file that is no record refuses the whole, naming it.
    const QString foreign = dir.filePath("outro.csv");
    WriteBytes(foreign, "nome,idade\r\nAna,30\r\n");
    // A valid day file together with a CSV file whose columns are not a recording's.
    form->OpenRecords({d11, foreign});
    WaitForJob();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[1].text.contains("outro.csv não pode ser aberto")) << boxes.boxes[1].text.toStdString();
    // The refused set leaves the earlier 220-reading record on the chart.
    EXPECT_EQ(Chart().Shown().Size(), 220u);
}

TEST_F(DayRecordingTest, TheControlsSplitTheRecordingAndAreSavedOnceUsed)
{
    WriteSettings();
    Start();
    form->PageControl1->setCurrentIndex(2);
    EXPECT_FALSE(Chart().DaySplit->isChecked());
    EXPECT_FALSE(Chart().KeepDays->isEnabled());
    EXPECT_EQ(Chart().KeepDays->text(), "todos");
    const QString path = dir.filePath("registro.csv");
    // Chooses the recording file, then checks RecordToFile; the label then shows the file name
    // followed by a dash.
    form->ChooseRecordingFile(path, varnix::CsvStyle::Plain);
    Chart().RecordToFile->setChecked(true);
    ASSERT_TRUE(WaitFor([&] { return Chart().RecordingLabel->text().startsWith("registro.csv — "); }))
        << Chart().RecordingLabel->text().toStdString();

    // An old day of this recording stays while the days kept are set.
    const QString old = dir.filePath("registro-2020-01-01.csv");
    // The old dated file is a copy of the live recording's bytes, so it looks like an earlier day
    // of this recording.
    WriteBytes(old, ReadBytes(path));
    Chart().DaySplit->setChecked(true);
    EXPECT_TRUE(Chart().KeepDays->isEnabled());
    Chart().KeepDays->setValue(7);
    // Today's file name comes from the test's own clock; the wait also accepts any other dated
    // name, so a change of date between the two clocks does not fail the test.
    const QString today = dir.filePath("registro-" + QDate::currentDate().toString(Qt::ISODate) + ".csv");
    ASSERT_TRUE(WaitFor([&] { return form->Core.Recording().Status() == "Gravando em " + today
                                     || form->Core.Recording().Status().startsWith("Gravando em " + dir.filePath("registro-2")); }))
        << form->Core.Recording().Status().toStdString();
    EXPECT_TRUE(Chart().RecordingLabel->toolTip().startsWith("Gravando em ")) << Chart().RecordingLabel->toolTip().toStdString();
    // The old day file survives setting seven days kept.
    EXPECT_TRUE(QFile::exists(old));
    Click(Configuration().BitBtn1);
    // BitBtn1 saves; the four keys of the recording section are expected together, in this order,
    // with CRLF line ends.
    EXPECT_TRUE(ReadBytes(Path()).contains("Formato=0\r\nAtiva=1\r\nDividir=1\r\nManterDias=7\r\n"))
        << ReadBytes(Path()).toStdString();
}

// At a midnight that let two old days go, the status bar showed the last
// for 15 s, cut before its end; every pass now stays in the tooltip.
TEST_F(DayRecordingTest, EveryDeletionStaysReadableInTheRecordingTooltip)
{
    WriteSettings();
    Start();
    form->PageControl1->setCurrentIndex(2);
    const QDate today = QDate::currentDate();
    // Writes ten one-line files dated 20 down to 11 days ago, each with its modification time set
    // to noon of its own date.
    for (int before = 20; before >= 11; --before) {
        const QDate date = today.addDays(-before);
        QFile file(dir.filePath("registro-" + date.toString(Qt::ISODate) + ".csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("de um dia antigo\n");
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    form->ChooseRecordingFile(dir.filePath("registro.csv"), varnix::CsvStyle::Plain);
    // Day splitting is set on the recording control directly, keeping 7 days, before recording
    // starts.
    form->Core.Recording().SetDaySplit(true, 7);
    Chart().RecordToFile->setChecked(true);
    // Of the ten old files only the three oldest, 20 to 18 days back, are reported, with the
    // folder, the kept count and the first and last dates.
    const QString said = "3 arquivos de gravação antigos apagados em " + dir.path() + " (ManterDias=7), dos dias "
                         + today.addDays(-20).toString(Qt::ISODate) + " a " + today.addDays(-18).toString(Qt::ISODate);
    // The report follows a line end, so the tooltip keeps the recording status first and the
    // report on a line of its own.
    ASSERT_TRUE(WaitFor([&] { return Chart().RecordingLabel->toolTip().endsWith("\n" + said); }))
        << Chart().RecordingLabel->toolTip().toStdString();
    EXPECT_TRUE(Chart().RecordingLabel->toolTip().startsWith("Gravando em ")) << Chart().RecordingLabel->toolTip().toStdString();
    EXPECT_EQ(form->StatusBar1->currentMessage(), said);
}

// A value of [GRAVAÇÃO] that cannot be used, which the logger refuses, is
// named in one box at the start and again by "Cancelar", which reads the
// file again, whether or not the section names a file.
TEST_F(DayRecordingTest, AnUnusableDividirOrManterDiasIsNamedOnceAtEachReading)
{
    // Each case pairs the keys written with the phrase that must name the bad value and its key.
    const struct {
        QByteArray keys;
        const char *named;
    } cases[] = {
        {"Dividir=sim\r\n", "\"sim\" de Dividir em [GRAVAÇÃO]"},
        {"Dividir=1\r\nManterDias=-3\r\n", "\"-3\" de ManterDias em [GRAVAÇÃO]"},
        {"ManterDias=uma semana\r\n", "\"uma semana\" de ManterDias em [GRAVAÇÃO]"},
    };
    const QByteArray file = "Arquivo=" + dir.filePath("registro.csv").toLocal8Bit() + "\r\nFormato=0\r\nAtiva=0\r\n";
    for (const auto &c : cases) {
        // Each case runs with and without an Arquivo line, so the report does not depend on a
        // recording file being named.
        for (const QByteArray &named : {file, QByteArray()}) {
            SCOPED_TRACE(c.keys.toStdString() + (named.isEmpty() ? " without a file" : " with a file"));
            WriteSettings("COM1", "[GRAVA\xc7\xc3O]\r\n" + named + c.keys);
            MessageBoxCatcher boxes;
            Start();
            // Start reads the settings and must raise the first box.
            ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }));
            EXPECT_TRUE(boxes.boxes[0].text.contains(QString::fromUtf8(c.named))) << boxes.boxes[0].text.toStdString();
            // BitBtn7 is "Cancelar", which reads the settings file again and must raise a second
            // box for the same value.
            Click(Configuration().BitBtn7);
            ASSERT_TRUE(WaitFor([&] { return boxes.boxes.size() == 2; })) << boxes.boxes.size();
            EXPECT_TRUE(boxes.boxes[1].text.contains(QString::fromUtf8(c.named))) << boxes.boxes[1].text.toStdString();
            // The section is named once in each box.
            EXPECT_EQ(boxes.boxes[0].text.count(QStringLiteral("[GRAVAÇÃO]")), 1);
            EXPECT_EQ(boxes.boxes[1].text.count(QStringLiteral("[GRAVAÇÃO]")), 1);
            // Closes the window so that the next pass's Start builds a new one from the rewritten
            // file.
            Stop();
        }
    }
}

} // namespace
