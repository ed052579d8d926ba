/*
 * Tests the chart page in two settings: inside the main window of the WindowTest fixture, whose
 * board object sends frames and receives command bytes, and as a standalone TChartPage fed
 * hand-built ReadingHistory records. The fixture tests follow settings, then Start(), then board
 * traffic into the history and the chart, checking recording flags, title and legend, the timed
 * read sweep and its stop, controls built on first showing, and a failed CSV export. The
 * standalone tests read back the text items Qt Charts drew in the scene. Each point must sit where
 * the value labels say it is, at every magnitude, and the time labels must fall on round steps.
 * The scale test first runs in a child process bounded in time and memory, so a runaway layout
 * cannot hang the suite.
 */
#include "tests/app/windowfixture.h"

#include "core/recordingcontrol.h"
#include "record/filerecording.h"

#include "app/chartpage.h"
#include "app/configurationpage.h"
#include "app/errorbox.h"
#include "record/filerecording.h"
#include "tests/app/chartaccess.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"
#include "tests/support/unwritable.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <vector>

using namespace std::chrono_literals;

namespace {

using ChartPageTest = WindowTest;

TEST_F(ChartPageTest, RecordingFollowsTheRecordFlags)
{
    WriteSettings();
    Start();
    // Record flag 2 is cleared after Start, so the frame shown on display 2 below is displayed but
    // never reaches the history; that is why the history holds 2 entries from 3 frames.
    form->Core.Settings().SetRecordFlag(2, false);
    const struct {
        QByteArray frame;
        int display;
        const char *text;
    } frames[] = {
        {QByteArray("\xff\x03", 2), 1, "4,995 V"},
        {QByteArray("\x00\x12", 2), 2, "2,500 V"},
        {QByteArray("\x00\x61", 2), 1, "1,250 v"},
    };
    for (const auto &f : frames) {
        board.Send(f.frame);
        // Each frame is awaited on its display before the next is sent, so the history checks
        // below see all three frames handled.
        ASSERT_TRUE(WaitFor([&] { return DisplayText(f.display) == f.text; })) << f.text;
    }
    const auto &history = form->History();
    ASSERT_EQ(history.Size(), 2u);
    EXPECT_EQ(history.At(0).channelCode, 0);
    EXPECT_EQ(history.At(0).rawCount, 1023);
    EXPECT_EQ(history.SettingsOf(history.At(0)).title, "Canal 1");
    EXPECT_EQ(history.At(1).channelCode, 6);
    // The third frame, shown with a lowercase "v", is stored as the raw-volts reading; with
    // channelCode 6 it lands on the last line, index 5, not on a channel's line.
    EXPECT_TRUE(varnix::ReadingHistory::IsRawVolts(history.At(1)));

    // Index 2 of PageControl1 is the chart page; the line counts are read after switching to it,
    // so the page's series have caught up with the history.
    form->PageControl1->setCurrentIndex(2);
    EXPECT_EQ(LineOf(Chart(), 0)->count(), 1);
    EXPECT_EQ(LineOf(Chart(), 1)->count(), 0);
    EXPECT_EQ(LineOf(Chart(), 5)->count(), 1);

    Click(Chart().ClearButton);
    EXPECT_EQ(history.Size(), 0u);
    EXPECT_EQ(LineOf(Chart(), 0)->count(), 0);
    // Clearing empties the history and the lines, but the display keeps its last text.
    EXPECT_EQ(DisplayText(1), "1,250 v");
}

TEST_F(ChartPageTest, TitleFollowsTheBoardTitleAndLegendTheSavedSettings)
{
    WriteSettings("COM1", "[CANAL 3]\r\nT\xedtulo=Press\xe3o\r\nUnidade=bar\r\n");
    Start();
    // The title is set before the chart page is opened and again after, so both the first build
    // and a later edit must reach the chart's title.
    Configuration().Edit2->setText("Bancada 4");
    form->PageControl1->setCurrentIndex(2);
    EXPECT_EQ(ChartOf(Chart())->title(), "Bancada 4");
    Configuration().Edit2->setText("Bancada 5");
    EXPECT_EQ(ChartOf(Chart())->title(), "Bancada 5");
    EXPECT_EQ(LineOf(Chart(), 2)->name(), "Pressão (bar)");
    EXPECT_EQ(LineOf(Chart(), 0)->name(), "Canal 1 (V)");
}

// The test answers every read command at once, as the board does.
TEST_F(ChartPageTest, AutomaticReadingSweepsTheTickedChannelsSpacedApart)
{
    WriteSettings();
    Start();
    // With these flags cleared, only the command bytes 'k' and 'm' are expected, alternating, in
    // the order checked below.
    for (int ch : {2, 4, 5})
        form->Core.Settings().SetRecordFlag(ch, false);
    Chart().IntervalSeconds->setValue(1);
    Chart().AutoReading->setChecked(true);

    struct Command {
        char byte;
        qint64 atMs;
    };
    std::vector<Command> commands;
    QElapsedTimer clock;
    clock.start();
    // Polls every 5 ms for at most 10 s, until six commands are seen; qWait runs the event loop so
    // the page's timer can fire between polls.
    while (commands.size() < 6 && clock.elapsed() < 10000) {
        QTest::qWait(5);
        for (char byte : board.Receive()) {
            commands.push_back({byte, clock.elapsed()});
            // 'k' gives channel 0 and 'm' gives channel 2; the reply is a two-byte frame made from
            // the number of commands so far and that channel shifted left by four bits.
            const int channel = byte - 'k';
            board.Send(QByteArray(1, char(0x40 + commands.size())) + QByteArray(1, char(channel << 4)));
        }
    }
    // Unticked before any assertion can return, so reading stops whether or not the checks pass.
    Chart().AutoReading->setChecked(false);
    ASSERT_EQ(commands.size(), 6u);
    const char order[] = "kmkmkm";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].byte, order[i]) << i;
        if (i > 0) {
            // Consecutive commands must be at least 400 ms apart even though each reply is sent at
            // once: the sweep is spread over the interval rather than sent in a burst.
            EXPECT_GE(commands[i].atMs - commands[i - 1].atMs, 400) << i;
        }
    }
    // Six answered commands must become six history entries.
    EXPECT_TRUE(WaitFor([&] { return form->History().Size() == 6; }));
    // No command may arrive for 1.5 s after unticking, so the timer really stopped.
    EXPECT_EQ(board.Receive(1500ms), QByteArray());
}

TEST_F(ChartPageTest, AutomaticReadingDoesNotStartWithoutAnOpenPort)
{
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // COM1 maps to a device path that cannot be opened, so Start leaves the port closed.
    file.write("[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=/nonexistent/tty\r\n");
    file.close();
    Start();
    Chart().AutoReading->setChecked(true);
    // Ticking without an open port is undone: the box reads as unticked right after
    // setChecked(true).
    EXPECT_FALSE(Chart().AutoReading->isChecked());
}

TEST_F(ChartPageTest, ClosingStopsAutomaticReading)
{
    WriteSettings();
    Start();
    Chart().IntervalSeconds->setValue(1);
    Chart().AutoReading->setChecked(true);
    // With a 1 s interval the first sweep sends 'k' within the 10 s wait.
    EXPECT_EQ(board.Receive(10s), "k");
    Stop();
    // Stopping sends one 'F' and then nothing more within 1.5 s: closing ends the automatic
    // reading too.
    EXPECT_EQ(board.Receive(10s), "F");
    EXPECT_EQ(board.Receive(1500ms), QByteArray());
}

// The page builds its controls when it is first opened: what happened until
// then (a recording resumed at start, readings taken) shows in them, and
// they work as always.
TEST_F(ChartPageTest, ControlsBuiltOnFirstShowingShowTheStateHeldUntilThen)
{
    const QString file = dir.filePath("gravação.csv");
    // The section header is written as Latin-1 bytes, so the path inside it is converted with
    // toLatin1 as well; Ativa=1 makes Start resume recording into that file.
    WriteSettings("COM1", "[GRAVA\xc7\xc3O]\r\nArquivo=" + file.toLatin1() + "\r\nFormato=1\r\nAtiva=1\r\n");
    Start();
    TChartPage &page = *form->ChartPage;
    EXPECT_FALSE(page.Built());
    // Before its first showing the page has no child widgets at all, yet readings and recording
    // still go on without it.
    EXPECT_TRUE(page.findChildren<QWidget *>().isEmpty());
    board.Send(QByteArray("\xff\x03", 2));
    // A reading is recorded into the file before the page exists, so the built controls must show
    // that row.
    ASSERT_TRUE(WaitFor([&] { return form->Core.Recording().Rows() == 1; }));

    form->PageControl1->setCurrentWidget(&page);
    ASSERT_TRUE(page.Built());
    EXPECT_TRUE(page.AutoReading->isVisible());
    EXPECT_TRUE(page.RecordToFile->isChecked());
    EXPECT_TRUE(WaitFor([&] { return page.RecordingLabel->text().startsWith("gravação.csv — ")
                                     && page.RecordingLabel->text().endsWith(" 1 linhas"); }))
        << page.RecordingLabel->text().toStdString();
    EXPECT_EQ(page.CountLabel->text(), "1 leituras");
    EXPECT_FALSE(page.LiveButton->isEnabled());
    EXPECT_FALSE(page.Progress->isVisible());
    EXPECT_FALSE(page.CancelButton->isVisible());
    EXPECT_FALSE(page.AutoReading->isChecked());
    // The interval starts at 5 s and automatic reading starts off, whatever happened before the
    // page was built.
    EXPECT_EQ(page.IntervalSeconds->value(), 5);

    page.IntervalSeconds->setValue(1);
    page.AutoReading->setChecked(true);
    EXPECT_EQ(board.Receive(10s), "k");
    page.RecordToFile->setChecked(false);
    // Unticking RecordToFile on the newly built page stops the core's recording: the controls act
    // on the core state, not on a copy.
    EXPECT_FALSE(form->Core.Recording().Active());
}

TEST_F(ChartPageTest, AFailedExportShowsTheErrorBoxAndLeavesNoFile)
{
    ImmutableCapableDir folder;
    if (!folder.IsValid())
        GTEST_SKIP() << folder.Why();
    WriteSettings();
    Start();
    // The folder is made immutable only after Start, so that ExportCsv's write fails while
    // everything else has already been set up.
    ASSERT_TRUE(folder.MakeImmutable(folder.Path()));
    const QString path = folder.FilePath("leituras.csv");
    MessageBoxCatcher boxes;
    // Run through form->Guard, the failed export must yield exactly one critical message box with
    // this text.
    form->Guard([&] { form->ExportCsv(path, varnix::CsvStyle::Plain); });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to write to " + path + ".");
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    // Hidden files are listed too, so no temporary file from a half-done write may remain either.
    EXPECT_TRUE(QDir(folder.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A chart that froze would lay out millions of ticks and grow by gigabytes
// a second: it runs in a child process with a deadline and a memory bound.
void BoundThisProcess(unsigned seconds, long long bytes)
{
    long long pages = 0;
    // The first field of /proc/self/statm is the process's total virtual size in pages.
    std::ifstream("/proc/self/statm") >> pages;
    // The bound is the current size plus the allowance; for example 50,000 pages of 4096 bytes,
    // about 205 MB, plus 2 GiB gives about 2.35 GB of address space.
    const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + bytes;
    const rlimit bound{limit, limit};
    // Soft and hard limits are equal, so allocations past the bound fail; alarm then ends the
    // process with SIGALRM after the given seconds unless a handler is installed.
    setrlimit(RLIMIT_AS, &bound);
    alarm(seconds);
}

std::unique_ptr<varnix::ReadingHistory> RecordOf(const std::vector<double> &values)
{
    auto record = std::make_unique<varnix::ReadingHistory>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // 512 counts are 2.5 V, shown divided by the ratio.
        const long double ratio = values[i] == 0 ? 1.0L : 2.5L / values[i];
        // Each value gets its own settings entry because its ratio differs; for example 5e6 gives
        // ratio 5e-7, and 512 counts, 2.5 V, divided by 5e-7 is shown as 5e6.
        const std::uint32_t settings = record->Intern({"Canal", "u", ratio, 3, 0});
        // Readings are one second apart, and reading i gets channel code i, so value i is drawn on
        // line i.
        record->Append({1'700'000'000'000 + std::int64_t(i) * 1000, settings,
                        std::uint16_t(values[i] == 0 ? 0 : 512), std::uint8_t(i)});
    }
    return record;
}

// The texts drawn left of the plot: the value axis's labels.
QList<const QGraphicsTextItem *> ValueLabelItems(const TChartPage &page)
{
    const QRectF plot = ChartOf(page)->plotArea();
    QList<const QGraphicsTextItem *> labels;
    for (QGraphicsItem *item : ChartViewOf(page)->scene()->items()) {
        const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        // A label counts as left of the plot when its right edge is at most 1 px past the plot's
        // left edge; empty and hidden text items are skipped.
        if (text != nullptr && text->isVisible() && !text->toPlainText().isEmpty()
            && text->sceneBoundingRect().right() <= plot.left() + 1)
            labels << text;
    }
    return labels;
}

// The labels the page gave its axis, all drawn.
bool LabelsLaidOut(const TChartPage &page)
{
    QStringList drawn;
    for (const QGraphicsTextItem *text : ValueLabelItems(page))
        drawn << text->toPlainText();
    QStringList given = ValueAxisOf(page)->categoriesLabels();
    drawn.sort();
    given.sort();
    // Both lists are sorted and compared whole, so every label the axis was given must be drawn
    // exactly once; any label Qt dropped or left hidden makes this false.
    return drawn == given;
}

struct AxisLabel {
    long double value;
    double y;
};

// The value axis's labels as drawn, read back as numbers, lowest first.
std::vector<AxisLabel> ValueLabelsOf(const TChartPage &page)
{
    std::vector<AxisLabel> labels;
    for (const QGraphicsTextItem *text : ValueLabelItems(page)) {
        // Read in long double: "1,80e+308" is past the largest double.
        const QStringList parts = text->toPlainText().split('e');
        bool ok = false, exponentOk = true;
        // The mantissa is read with the default locale, comma decimal; the exponent, such as
        // "+308", is applied separately as a power of ten in long double.
        const long double value = QLocale().toDouble(parts[0], &ok)
                                  * std::pow(10.0L, parts.size() > 1 ? parts[1].toInt(&exponentOk) : 0);
        EXPECT_TRUE(ok && exponentOk) << text->toPlainText().toStdString();
        labels.push_back({value, text->sceneBoundingRect().center().y()});
    }
    // Sorted by value, so front() is the lowest label and back() the highest.
    std::sort(labels.begin(), labels.end(), [](const AxisLabel &a, const AxisLabel &b) { return a.value < b.value; });
    return labels;
}

// Each line's point sits where the axis's labels say its value is.
void ExpectDrawnAsLabelled(const TChartPage &page, const std::vector<double> &values, const char *name)
{
    SCOPED_TRACE(name);
    // Waits until every given label is drawn, since the scene is laid out after the page returns.
    EXPECT_TRUE(WaitFor([&] { return LabelsLaidOut(page); })) << ValueAxisOf(page)->categoriesLabels().join(' ').toStdString();
    const std::vector<AxisLabel> labels = ValueLabelsOf(page);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_LE(labels.size(), 7u);
    const AxisLabel &low = labels.front(), &high = labels.back();
    // Higher values are drawn higher, that is at a smaller scene y.
    ASSERT_LT(high.y, low.y);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QPointF point = LineOf(page, int(i))->at(0);
        const double drawnY = ChartOf(page)->mapToPosition(point, LineOf(page, int(i))).y();
        // Linear interpolation between the lowest and highest labels: with labels 0 at y=300 and
        // 5e6 at y=50, the value 2.5e6 is expected at y=175, within 4 px.
        const double labelledY = low.y + double((values[i] - low.value) / (high.value - low.value)) * (high.y - low.y);
        EXPECT_NEAR(drawnY, labelledY, 4) << values[i];
    }
}

// From the volts to five million on a live line (ratio 0.000001), then
// records of every magnitude, each rescaling from the one before, up and down.
void DrawEveryScale()
{
    varnix::ReadingHistory live;
    TChartPage page(live);
    page.resize(540, 340);
    page.show();
    page.EnsureChart();
    // Ratio 0.000001 on the live history turns volts into millions.
    const std::uint32_t settings = live.Intern({"Canal 1", "V", 0.000001L, 3, 0});
    live.Append({1'700'000'000'000, settings, 1023, 0});
    page.ReadingRecorded();
    page.Refresh();
    // 1023 counts at 5/1024 V per count are 4.9951171875 V, divided by 0.000001 that is
    // 4.9951171875e6.
    ExpectDrawnAsLabelled(page, {4.9951171875e6}, "live, ratio 0.000001");

    const struct {
        const char *name;
        std::vector<double> values;
    } records[] = {
        {"1e-300", {1e-300}},
        {"1e9", {1e9}},
        {"zero and 1e-300", {0, 1e-300}},
        {"five million", {0, 5e6}},
        {"1e308", {1e308}},
        {"-1e308 and 1e308", {-1e308, 1e308}},
        {"near the largest double", {1.7e308}},
        {"mixed signs", {-5, 2.5, 5e6}},
        {"volts again", {0.5, 2.5}},
        {"zero", {0}},
        {"negative tenths", {-0.93, 0.31}},
        {"negative", {-3.3, -0.1}},
    };
    for (const auto &r : records) {
        // Each record replaces the previous one on the same page, so every case also tests
        // rescaling from the scale the case before left.
        page.ShowRecord(RecordOf(r.values), r.name);
        ExpectDrawnAsLabelled(page, r.values, r.name);
    }
}

// Drawn first in a bounded child, where a freeze ends within seconds, then
// here, where the checks report what they find.
TEST(ChartScaleTest, RescalesAtOnceForAnyFiniteValue)
{
    // The threadsafe style re-runs the test binary for the child instead of forking a process that
    // already runs Qt's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BoundThisProcess(30, 2LL << 30);
            DrawEveryScale();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "the chart froze or grew past its memory bound";
    // If the child failed, the in-process run is skipped, since here nothing bounds a freeze.
    if (testing::Test::HasFailure())
        return;
    DrawEveryScale();
}

// The labels drawn under the plot, left to right.
QStringList TimeLabelsOf(const TChartPage &page)
{
    const QRectF plot = ChartOf(page)->plotArea();
    QList<const QGraphicsTextItem *> items;
    for (QGraphicsItem *item : ChartViewOf(page)->scene()->items()) {
        const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (text != nullptr && text->isVisible() && !text->toPlainText().isEmpty()
            && text->sceneBoundingRect().center().y() > plot.bottom()
            && text->sceneBoundingRect().center().y() < plot.bottom() + 25)
            items << text;
    }
    std::sort(items.begin(), items.end(), [](const QGraphicsTextItem *a, const QGraphicsTextItem *b) {
        return a->sceneBoundingRect().center().x() < b->sceneBoundingRect().center().x();
    });
    QStringList labels;
    for (const QGraphicsTextItem *text : items)
        labels << text->toPlainText();
    return labels;
}

// Readings over a span of local time: the time axis's labels, every one
// drawn, fall on one round step, each a multiple of it.
TEST(ChartTimeAxisTest, LabelsFallOnRoundSteps)
{
    const struct {
        const char *name;
        QDateTime first, last; // local time
        const char *format;    // of the labels
    } spans[] = {
        {"eleven seconds", {{2023, 11, 14}, {23, 55, 0, 400}}, {{2023, 11, 14}, {23, 55, 11}}, "HH:mm:ss"},
        {"forty minutes", {{2023, 11, 14}, {10, 3, 20}}, {{2023, 11, 14}, {10, 43}}, "HH:mm"},
        {"overnight", {{2023, 11, 14}, {22, 10}}, {{2023, 11, 15}, {3, 20}}, "dd/MM HH:mm"},
        {"three weeks", {{2023, 11, 1}, {10, 0}}, {{2023, 11, 22}, {8, 0}}, "dd/MM"},
        {"across the new year", {{2023, 12, 20}, {10, 0}}, {{2024, 1, 10}, {8, 0}}, "dd/MM/yyyy"},
    };
    // Allowed steps in seconds, up to 12 hours; any whole number of days is also accepted below.
    const qint64 roundSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};

    varnix::ReadingHistory live;
    TChartPage page(live);
    page.resize(540, 340);
    page.show();
    page.EnsureChart();
    for (const auto &span : spans) {
        SCOPED_TRACE(span.name);
        auto record = std::make_unique<varnix::ReadingHistory>();
        const std::uint32_t settings = record->Intern({"Canal", "u", 1.0L, 3, 0});
        record->Append({span.first.toMSecsSinceEpoch(), settings, 100, 0});
        record->Append({span.last.toMSecsSinceEpoch(), settings, 200, 0});
        page.ShowRecord(std::move(record), span.name);
        // A label without the year, or without the date, is read in the first reading's.
        const QString format = span.format;
        const auto read = [&](const QString &label) {
            // A time-only label takes the first reading's date; a label without a year is parsed
            // with the first reading's year put in front.
            if (!format.contains("dd"))
                return QDateTime(span.first.date(), QTime::fromString(label, format));
            if (!format.contains("yyyy"))
                return QDateTime::fromString(QString::number(span.first.date().year()) + ' ' + label, "yyyy " + format);
            return QDateTime::fromString(label, format);
        };
        QStringList labels;
        EXPECT_TRUE(WaitFor([&] {
            labels = TimeLabelsOf(page);
            // Every category label on the time axis must have been drawn, none dropped for lack of
            // room.
            return labels.size() == TimeAxisOf(page)->categoriesLabels().size();
        })) << labels.join(" | ").toStdString();
        ASSERT_GE(labels.size(), 3) << labels.join(" | ").toStdString();

        QList<QDateTime> ticks;
        for (const QString &label : labels) {
            ticks << read(label);
            ASSERT_TRUE(ticks.last().isValid()) << label.toStdString() << " is not " << span.format;
        }
        // The step is taken from the first two ticks, and every later gap must equal it.
        const qint64 step = ticks[0].secsTo(ticks[1]);
        const bool round = step % 86400 == 0 || std::find(std::begin(roundSteps), std::end(roundSteps), step) != std::end(roundSteps);
        EXPECT_TRUE(round) << step << " s between " << labels.join(" | ").toStdString();
        for (int i = 1; i < ticks.size(); ++i)
            EXPECT_EQ(ticks[i - 1].secsTo(ticks[i]), step) << labels.join(" | ").toStdString();
        for (const QDateTime &tick : ticks)
            EXPECT_EQ((tick.time().msecsSinceStartOfDay() / 1000) % std::min<qint64>(step, 86400), 0) << tick.toString().toStdString();
        // The ticks must cover the span: the first is at or before the first reading, the last at
        // or after the last.
        EXPECT_LE(ticks.first(), span.first);
        EXPECT_GE(ticks.last(), span.last);
    }
}

} // namespace
