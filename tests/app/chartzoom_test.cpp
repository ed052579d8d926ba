// Looking closer at the chart: zoom and pan by buttons, keys and mouse, the
// table "Estatísticas" over the time shown, hidden lines, the cursor, and a
// million readings zoomed without freezing the window.

#include "tests/app/windowfixture.h"

#include "app/chartpage.h"
#include "app/statisticstable.h"
#include "tests/app/chartaccess.h"
#include "tests/support/qtprint.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLegendMarker>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Drives a TChartPage through button clicks, key presses, wheel and mouse events and legend
// clicks. After each step it compares the statistics table with a count made here over the
// readings that fall inside ShownRange. The ChartZoomTest fixture shows an hour-long record before
// every test. The cursor test uses the WindowTest fixture, and the follow test builds its own page
// that is fed one reading at a time. Start is the first reading's time in milliseconds, and every
// reading time is an offset from it.
constexpr std::int64_t Start = 1'700'000'000'000;

// Like any QAbstractScrollArea, the chart widget takes its input on its viewport, so mouse and
// wheel events are sent there rather than to the widget itself.
QWidget *Viewport(const TChartPage &page)
{
    return static_cast<QAbstractScrollArea *>(page.ChartWidget())->viewport();
}

// The row of the table whose first cell is `name`, or nothing.
QStringList RowOf(const TChartPage &page, const QString &name)
{
    // A linear search in which the first match wins; value(0) gives an empty string for a short
    // row instead of failing.
    for (int r = 0; r < page.Statistics->rowCount(); ++r)
        if (page.Statistics->RowTexts(r).value(0) == name)
            return page.Statistics->RowTexts(r);
    // An empty list is how callers see an absent row, such as the row of a hidden line.
    return {};
}

// Channel 1 every second for an hour, its count climbing 0, 1, ... 1023, 0, ...;
// channel 2 every ten seconds at a count of 512.
std::unique_ptr<varnix::ReadingHistory> HourRecord()
{
    // 3600 passes give channel 1 3600 readings a second apart. i % 10 == 0 holds for i = 0, 10,
    // ... 3590, which gives channel 2 its 360 readings, the counts the whole-range row expects.
    auto record = std::make_unique<varnix::ReadingHistory>();
    const std::uint32_t one = record->Intern({"Canal 1", "V", 1, 3, 0});
    const std::uint32_t two = record->Intern({"Canal 2", "A", 2, 2, 0});
    for (int i = 0; i < 3600; ++i) {
        // The last field is the channel code that CountShown compares: 0 here and 1 for channel 2.
        record->Append({Start + i * 1000, one, std::uint16_t(i % 1024), 0});
        // Channel 2's reading comes 1 ms after channel 1's, so no two readings share a time.
        if (i % 10 == 0)
            record->Append({Start + i * 1000 + 1, two, 512, 1});
    }
    return record;
}

// Channel 1's readings in the time the page shows, counted here.
std::size_t CountShown(const TChartPage &page, int channelCode)
{
    const varnix::TimeRange range = page.ShownRange();
    std::size_t n = 0;
    // Both ends of the range count, and each comparison adds 0 or 1, so n ends as the number of
    // matching readings.
    for (std::size_t i = 0; i < page.Shown().Size(); ++i) {
        const auto &r = page.Shown().At(i);
        n += r.channelCode == channelCode && r.timeMs >= range.fromMs && r.timeMs <= range.toMs;
    }
    return n;
}

class ChartZoomTest : public testing::Test {
protected:
    // The chart is built before the record is shown. The window is exposed and its events
    // processed before Refresh, so the plot geometry the tests read comes from a laid-out window.
    void SetUp() override
    {
        page.resize(540, 340);
        page.show();
        page.EnsureChart();
        ASSERT_NE(page.ChartWidget(), nullptr);
        page.ShowRecord(HourRecord(), "hora.csv");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QApplication::processEvents();
        page.Refresh();
    }

    // The row's second cell, under the header "N": the number of readings counted for that
    // channel.
    QString N(const char *name) const { return RowOf(page, name).value(1); }

    // Declared before page, so it is constructed first and destroyed after the page that is given
    // it.
    varnix::ReadingHistory live;
    TChartPage page{live};
};

TEST_F(ChartZoomTest, StatisticsFollowZoomAndPanAndTudoRestoresThem)
{
    // Six cells: name, N, minimum, maximum, mean and deviation, in the header order checked below.
    const QStringList whole = RowOf(page, "Canal 1 (V)");
    ASSERT_EQ(whole.size(), 6);
    EXPECT_EQ(whole[1], "3600");
    EXPECT_EQ(whole[2], "0,000 V");
    EXPECT_EQ(whole[3], "4,995 V");
    // Channel 2 holds count 512 throughout, so its minimum, maximum and mean agree and its
    // deviation is zero.
    EXPECT_EQ(RowOf(page, "Canal 2 (A)").mid(1), (QStringList{"360", "1,25 A", "1,25 A", "1,25 A", "0,00 A"}));

    QTest::mouseClick(page.ZoomInButton, Qt::LeftButton);
    const QString zoomed = N("Canal 1 (V)");
    // One click narrows the range below the whole hour, and the table must then agree with a count
    // made here over ShownRange.
    EXPECT_LT(zoomed.toULongLong(), 3600u);
    EXPECT_EQ(zoomed.toULongLong(), CountShown(page, 0));
    const varnix::TimeRange in = page.ShownRange();

    QWidget *view = page.ChartWidget();
    view->setFocus();
    // Left pans toward earlier readings, and both channels' rows must be recomputed after a pan,
    // not only after a zoom.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_LT(page.ShownRange().fromMs, in.fromMs);
    EXPECT_EQ(N("Canal 1 (V)").toULongLong(), CountShown(page, 0));
    EXPECT_EQ(N("Canal 2 (A)").toULongLong(), CountShown(page, 1));
    // Plus zooms further in, so fewer readings remain than after the first click.
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_LT(N("Canal 1 (V)").toULongLong(), zoomed.toULongLong());

    // The wheel zooms around the pointer: the moment under it stays.
    const QRectF plot = ChartOf(page)->plotArea();
    // Three quarters of the way across the plot, away from its centre, so the test can tell a zoom
    // anchored at the pointer from one about the middle.
    const QPoint at(int(plot.left() + plot.width() * 0.75), int(plot.center().y()));
    const double before = ChartOf(page)->mapToValue(at, LineOf(page, 0)).x();
    // An angle delta of 120 is one standard forward wheel notch.
    QWheelEvent wheel(at, Viewport(page)->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(page), &wheel);
    EXPECT_EQ(N("Canal 1 (V)").toULongLong(), CountShown(page, 0));
    const double after = ChartOf(page)->mapToValue(at, LineOf(page, 0)).x();
    // The allowed drift is a quarter of the span shown after the zoom.
    EXPECT_NEAR(after, before, (page.ShownRange().toMs - page.ShownRange().fromMs) * 0.25);

    QTest::mouseClick(page.WholeButton, Qt::LeftButton);
    // Whole brings back the exact starting row, every string included.
    EXPECT_EQ(RowOf(page, "Canal 1 (V)"), whole);
    // Zooming out while the whole record is shown leaves the range unchanged.
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_EQ(RowOf(page, "Canal 1 (V)"), whole);
}

TEST_F(ChartZoomTest, DraggingPansAndAMarkedStretchZooms)
{
    // Two zoom steps leave room for a pan.
    QTest::mouseClick(page.ZoomInButton, Qt::LeftButton);
    QTest::mouseClick(page.ZoomInButton, Qt::LeftButton);
    const varnix::TimeRange zoomed = page.ShownRange();
    const QRectF plot = ChartOf(page)->plotArea();
    const QPoint from = plot.center().toPoint();
    QTest::mousePress(Viewport(page), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(Viewport(page), from + QPoint(120, 0));
    // A plain press, move and release 120 px to the right is a pan.
    QTest::mouseRelease(Viewport(page), Qt::LeftButton, Qt::NoModifier, from + QPoint(120, 0));
    // Dragged right, the chart shows earlier readings.
    EXPECT_LT(page.ShownRange().fromMs, zoomed.fromMs);
    EXPECT_EQ(N("Canal 1 (V)").toULongLong(), CountShown(page, 0));

    QTest::mouseClick(page.WholeButton, Qt::LeftButton);
    // With the whole hour shown, the points at 20% and 40% of the plot mark a stretch. Their times
    // are read before the drag, because the drag changes the axis.
    const QPoint a(int(plot.left() + plot.width() * 0.2), int(plot.center().y()));
    const QPoint b(int(plot.left() + plot.width() * 0.4), int(plot.center().y()));
    const double aMs = ChartOf(page)->mapToValue(a, LineOf(page, 0)).x();
    const double bMs = ChartOf(page)->mapToValue(b, LineOf(page, 0)).x();
    // Shift held through the drag marks a stretch instead of panning.
    QTest::mousePress(Viewport(page), Qt::LeftButton, Qt::ShiftModifier, a);
    QTest::mouseMove(Viewport(page), b);
    QTest::mouseRelease(Viewport(page), Qt::LeftButton, Qt::ShiftModifier, b);
    const varnix::TimeRange marked = page.ShownRange();
    // The axis runs from tick to tick around the stretch marked.
    EXPECT_LE(marked.fromMs, aMs + 2000);
    EXPECT_GE(marked.toMs, bMs - 2000);
    EXPECT_LT(marked.toMs - marked.fromMs, (bMs - aMs) * 2);
    EXPECT_EQ(N("Canal 1 (V)").toULongLong(), CountShown(page, 0));
}

TEST_F(ChartZoomTest, AHiddenChannelLeavesTheTableAndComesBack)
{
    ASSERT_FALSE(RowOf(page, "Canal 2 (A)").isEmpty());
    const QList<QLegendMarker *> markers = ChartOf(page)->legend()->markers(LineOf(page, 1));
    ASSERT_EQ(markers.size(), 1);
    // The marker's clicked signal is emitted directly, as a legend click would emit it.
    emit markers[0]->clicked();
    EXPECT_TRUE(page.LineHidden(1));
    EXPECT_TRUE(RowOf(page, "Canal 2 (A)").isEmpty());
    EXPECT_FALSE(RowOf(page, "Canal 1 (V)").isEmpty());
    EXPECT_FALSE(LineOf(page, 1)->isVisible());
    // Its legend entry stays, to be clicked again.
    EXPECT_TRUE(markers[0]->isVisible());
    emit markers[0]->clicked();
    // Shown again, channel 2's row comes back with its full count of 360.
    EXPECT_EQ(RowOf(page, "Canal 2 (A)").value(1), "360");
    EXPECT_TRUE(LineOf(page, 1)->isVisible());
}

TEST_F(ChartZoomTest, TheTableIsNamedForScreenReaders)
{
    EXPECT_EQ(page.Statistics->accessibleName(), "Estatísticas");
    QStringList headers;
    for (int c = 0; c < page.Statistics->columnCount(); ++c)
        headers << page.Statistics->horizontalHeaderItem(c)->text();
    // Column 1, "N", is the count that N() and the other tests read.
    EXPECT_EQ(headers, (QStringList{"Canal", "N", "Mín.", "Máx.", "Média", "Desvio padrão"}));
}

// A spike among a million readings is drawn at every zoom, and no zoom or
// pan step holds the window up: a timer that should fire every 10 ms never
// waits a second.
TEST_F(ChartZoomTest, AMillionReadingsZoomWithoutFreezingAndKeepTheirSpike)
{
    auto record = std::make_unique<varnix::ReadingHistory>(1'000'000);
    const std::uint32_t s = record->Intern({"Canal 3", "V", 1, 3, 0});
    const std::size_t spikeAt = 500'002;
    for (std::size_t i = 0; i < 1'000'000; ++i)
        record->Append({Start + std::int64_t(i) * 400, s, std::uint16_t(i == spikeAt ? 1023 : 100 + i % 7), std::uint8_t(i % 5)});
    const std::int64_t spikeMs = record->At(spikeAt).timeMs;
    page.ShowRecord(std::move(record), "milhão.csv");
    const auto spikeDrawn = [&] {
        QLineSeries *line = LineOf(page, 2);
        for (int i = 0; i < line->count(); ++i)
            if (line->at(i).x() == double(spikeMs))
                return true;
        return false;
    };
    EXPECT_TRUE(spikeDrawn());

    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    QTimer beat;
    // Each timeout records the time since the previous one, so a key press that blocks the event
    // loop shows up as one long gap.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceBeat.restart());
    });
    sinceBeat.start();
    beat.start(10);
    QWidget *view = page.ChartWidget();
    // Zoom in three times, pan both ways, zoom in twice more, zoom out once, then press 0.
    const Qt::Key keys[] = {Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Left, Qt::Key_Right,
                            Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_0};
    for (Qt::Key key : keys) {
        QTest::keyClick(view, key);
        const varnix::TimeRange shown = page.ShownRange();
        // The spike is required only while its time lies inside the shown range.
        if (shown.fromMs <= spikeMs && spikeMs <= shown.toMs) {
            EXPECT_TRUE(spikeDrawn()) << "after " << key;
        }
        // The 20 ms wait lets the 10 ms timer fire between keys.
        QTest::qWait(20);
    }
    beat.stop();
    // Every gap between beats must stay under a second while the nine keys are handled.
    EXPECT_LT(longestGap, 1000);
    EXPECT_EQ(N("Canal 3 (V)"), "200000");
}

using ChartCursorTest = WindowTest;

// The cursor names each line's nearest reading as its display wrote it.
TEST_F(ChartCursorTest, CursorTextIsTheDisplaysText)
{
    WriteSettings("COM1", "[CANAL 1]\r\nUnidade=V\r\nPrecis\xe3o=2\r\n");
    Start();
    form->PageControl1->setCurrentIndex(2);
    board.Send(QByteArray("\xff\x03", 2));
    // One reading from the board must be in the history before the cursor is read.
    ASSERT_TRUE(WaitFor([&] { return form->History().Size() == 1; }));
    // The display's text for channel 1 is what both the cursor and the table must repeat.
    const QString shown = DisplayText(1);
    Chart().Refresh();
    const QRectF plot = ChartOf(Chart())->plotArea();
    // From elsewhere first: a move to where the pointer already is moves nothing.
    QTest::mouseMove(Viewport(Chart()), plot.center().toPoint() + QPoint(7, 3));
    QTest::mouseMove(Viewport(Chart()), plot.center().toPoint());
    EXPECT_TRUE(WaitFor([&] { return !Chart().CursorText().isEmpty(); }));
    const QString cursor = Chart().CursorText();
    // The line's entry sits between ": " and ", " in the cursor text.
    EXPECT_TRUE(cursor.contains(": " + shown + ", ")) << cursor.toStdString() << " / " << shown.toStdString();
    EXPECT_TRUE(Chart().CursorLabel->isVisible());
    // The statistics are written in the same way.
    EXPECT_EQ(RowOf(Chart(), LineOf(Chart(), 0)->name()).value(2), shown);
}

// Looking at the past stops following the live record; "Acompanhar" brings it back.
TEST(ChartFollowTest, ZoomingStopsFollowingAndAcompanharResumesIt)
{
    varnix::ReadingHistory live;
    TChartPage page(live);
    page.resize(540, 340);
    page.show();
    page.EnsureChart();
    const std::uint32_t s = live.Intern({"Canal 1", "V", 1, 3, 0});
    // Appends one reading at Start plus the given second, tells the page, and redraws, as live
    // recording would.
    const auto record = [&](int second) {
        live.Append({Start + second * 1000, s, 512, 0});
        page.ReadingRecorded();
        page.Refresh();
    };
    for (int second = 0; second < 60; ++second)
        record(second);
    ASSERT_TRUE(page.FollowBox->isEnabled());
    ASSERT_TRUE(page.FollowBox->isChecked());
    // Zooming in turns following off and holds a range that must end before the newest reading.
    QTest::mouseClick(page.ZoomInButton, Qt::LeftButton);
    EXPECT_FALSE(page.FollowBox->isChecked());
    const varnix::TimeRange held = page.ShownRange();
    EXPECT_LT(held.toMs, Start + 59'000);
    record(60);
    record(61);
    // Two more readings leave the held range exactly as it was.
    EXPECT_EQ(page.ShownRange(), held);

    QTest::mouseClick(page.FollowBox, Qt::LeftButton);
    EXPECT_TRUE(page.FollowBox->isChecked());
    // Following again moves the range to end at the newest reading, second 61, and keeps the
    // zoomed span.
    EXPECT_EQ(page.ShownRange().toMs, Start + 61'000);
    EXPECT_EQ(page.ShownRange().toMs - page.ShownRange().fromMs, held.toMs - held.fromMs);
    record(62);
    EXPECT_EQ(page.ShownRange().toMs, Start + 62'000);
    // There is one reading per second and both ends count, so a span of 30,000 ms would hold 31
    // readings.
    EXPECT_EQ(RowOf(page, "Canal 1").value(1).toLongLong(), (held.toMs - held.fromMs) / 1000 + 1);

    QTest::mouseClick(page.WholeButton, Qt::LeftButton);
    EXPECT_TRUE(page.FollowBox->isChecked());
    // Whole shows seconds 0 to 62, which is 63 readings, and leaves following on.
    EXPECT_EQ(RowOf(page, "Canal 1").value(1), "63");
}

} // namespace
