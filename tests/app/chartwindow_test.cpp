// The chart in a window of its own, used as a person would: opened from the
// page, resized, made full screen, closed and opened again at the size it
// had; and the pictures "Exportar imagem" keeps of what it shows.

#include "app/chartpage.h"
#include "app/chartwindow.h"
#include "app/picturefile.h"
#include "app/statisticstable.h"
#include "app/windowstate.h"
#include "tests/app/chartaccess.h"
#include "tests/app/windowfixture.h"
#include "tests/support/ptyboard.h"
#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <optional>

namespace {

// A fixed epoch time in milliseconds, so every record starts at the same instant.
constexpr std::int64_t RecordStart = 1'700'000'000'000;

// An hour of readings every second on all five channels and the raw-volts line.
std::unique_ptr<varnix::ReadingHistory> HourOfReadings(std::size_t seconds = 3600)
{
    auto record = std::make_unique<varnix::ReadingHistory>();
    // One settings entry per line: five channels with codes 0 to 4, and a sixth with code 6, the
    // code the recording test sees on its raw-volts reading.
    std::array<std::uint32_t, 6> settings;
    for (std::uint8_t c = 0; c < 6; ++c)
        settings[c] = record->Intern({"Canal " + std::to_string(c + 1), "V", 1, 3, 0});
    for (std::size_t i = 0; i < seconds; ++i)
        for (std::uint8_t c = 0; c < 6; ++c)
            record->Append({RecordStart + std::int64_t(i) * 1000 + c, settings[c], std::uint16_t((i + c * 100) % 1024),
                            std::uint8_t(c < 5 ? c : 6)});
    return record;
}

// Every row of the table lies wholly in its viewport: none is scrolled away.
bool EveryRowShown(const TStatisticsTable &table)
{
    for (int r = 0; r < table.rowCount(); ++r)
        if (!table.viewport()->rect().contains(table.visualRect(table.model()->index(r, 0))))
            return false;
    // An empty table is not counted as fully shown.
    return table.rowCount() > 0;
}

class ChartWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        oldState = qgetenv("XDG_STATE_HOME");
        // Points the state folder at a temporary directory, so the window's saved size is written
        // there and never to the user's folder.
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        page.resize(540, 340);
        page.show();
        page.EnsureChart();
        ASSERT_NE(page.ChartWidget(), nullptr);
        page.ShowRecord(HourOfReadings(), "hora.csv");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // The record is shown and the page exposed before Refresh, so the tests start from a
        // laid-out chart.
        page.Refresh();
    }

    void TearDown() override
    {
        // A null value means the variable was unset before, so TearDown unsets it instead of
        // leaving it empty.
        if (oldState.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", oldState);
    }

    TChartWindow &Open()
    {
        QTest::mouseClick(page.WindowButton, Qt::LeftButton);
        TChartWindow *window = page.Window();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return *window;
    }

    void Close()
    {
        page.Window()->close();
        // The page drops its window only after the close has been handled, so this waits for
        // Window() to become null.
        EXPECT_TRUE(WaitFor([&] { return page.Window() == nullptr; }));
    }

    QTemporaryDir state;
    QByteArray oldState;
    varnix::ReadingHistory live;
    // Declared after live, which it refers to, so the page is destroyed before the history it
    // reads.
    TChartPage page{live};
};

TEST_F(ChartWindowTest, ResizedItShowsMoreTimeLabelsAndEveryRowAndClosingLeavesThePage)
{
    ASSERT_EQ(page.WindowButton->text(), "Abrir em janela");
    EXPECT_FALSE(page.WindowButton->accessibleName().isEmpty());
    // The page is zoomed before the window opens, so its range differs from the whole record and a
    // window that changed it would show.
    QTest::mouseClick(page.ZoomInButton, Qt::LeftButton);
    const varnix::TimeRange pageRange = page.ShownRange();
    const int pageRows = page.Statistics->rowCount();
    const QStringList pageLabels = TimeAxisOf(page)->categoriesLabels();

    TChartWindow &window = Open();
    TChartPage &chart = window.Chart();
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(ChartOf(chart)->title(), "Registro: hora.csv");
    EXPECT_EQ(chart.ExportImageButton->text(), "Exportar imagem");
    EXPECT_FALSE(chart.ExportImageButton->accessibleName().isEmpty());
    EXPECT_EQ(chart.Statistics->rowCount(), 6);

    window.resize(1200, 800);
    EXPECT_TRUE(WaitFor([&] {
        // At 1200×800 the window must show at least 8 time labels and every statistics row without
        // scrolling.
        return TimeAxisOf(chart)->categoriesLabels().size() >= 8 && EveryRowShown(*chart.Statistics);
    })) << TimeAxisOf(chart)->categoriesLabels().join(" ").toStdString();
    EXPECT_GT(TimeAxisOf(chart)->categoriesLabels().size(), pageLabels.size());
    EXPECT_GT(ChartViewOf(chart)->height(), 500);

    // Its zoom is its own, and the page stays usable meanwhile.
    QTest::mouseClick(chart.ZoomInButton, Qt::LeftButton);
    QTest::mouseClick(chart.ZoomInButton, Qt::LeftButton);
    // Zooming in the window leaves the page's range alone, and changing the page leaves the
    // window's range alone.
    EXPECT_EQ(page.ShownRange(), pageRange);
    QTest::mouseClick(page.WholeButton, Qt::LeftButton);
    QTest::mouseClick(page.ZoomInButton, Qt::LeftButton);
    EXPECT_EQ(page.ShownRange(), pageRange);
    EXPECT_NE(chart.ShownRange(), pageRange);

    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);

    Close();
    // After closing, the page's range, rows, labels, visibility and size are as they were before
    // the window opened.
    EXPECT_EQ(page.ShownRange(), pageRange);
    EXPECT_EQ(page.Statistics->rowCount(), pageRows);
    EXPECT_EQ(TimeAxisOf(page)->categoriesLabels(), pageLabels);
    EXPECT_TRUE(page.ChartWidget()->isVisible());
    EXPECT_EQ(page.size(), QSize(540, 340));
}

TEST_F(ChartWindowTest, ItsSizeIsRememberedInTheStateFolder)
{
    Open().resize(1000, 700);
    // Lets the resize be handled before closing, so the saved size is 1000×700.
    QApplication::processEvents();
    Close();
    const QString file = state.path() + "/Varnix/janela-grafico.ini";
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(ChartWindowStateFile(), file);
    // Reopening restores the size saved in the state folder.
    EXPECT_EQ(Open().size(), QSize(1000, 700));
}

TEST(PictureFileTest, TheSuffixTellsTheFormat)
{
    const struct {
        const char *path;
        std::optional<PictureFormat> format;
    } cases[] = {
        {"/tmp/a.png", PictureFormat::Png}, {"/tmp/a.PNG", PictureFormat::Png}, {"b.svg", PictureFormat::Svg},
        {"c.Pdf", PictureFormat::Pdf},      {"d.jpg", std::nullopt},           {"semsufixo", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PictureFormatOf(c.path), c.format) << c.path;
    EXPECT_EQ(WithPictureSuffix("/tmp/grafico", "Documento PDF (*.pdf)"), "/tmp/grafico.pdf");
    // The filter's suffix is added only when the path has none; an existing known suffix is kept.
    EXPECT_EQ(WithPictureSuffix("/tmp/grafico.svg", "Imagem PNG (*.png)"), "/tmp/grafico.svg");
}

TEST_F(ChartWindowTest, ItFollowsTheLiveRecordAndARecordOpenedOnThePage)
{
    page.ShowLive();
    TChartWindow &window = Open();
    TChartPage &chart = window.Chart();
    EXPECT_TRUE(chart.ShowingLive());
    const std::uint32_t s = live.Intern({"Canal 1", "V", 1, 3, 0});
    for (int second = 0; second < 30; ++second) {
        live.Append({RecordStart + second * 1000, s, 512, 0});
        page.ReadingRecorded();
    }
    // After 30 live readings the second cell of the first statistics row shows 30 in the window
    // too.
    EXPECT_TRUE(WaitFor([&] { return chart.Statistics->RowTexts(0).value(1) == "30"; }));
    EXPECT_GT(LineOf(chart, 0)->count(), 0);

    // A record opened on the page replaces the live view in the window as well, and ShowLive
    // brings the live view back with its 30 readings.
    page.ShowRecord(HourOfReadings(10), "dez.csv");
    EXPECT_FALSE(chart.ShowingLive());
    EXPECT_EQ(ChartOf(chart)->title(), "Registro: dez.csv");
    EXPECT_EQ(chart.Statistics->rowCount(), 6);
    page.ShowLive();
    EXPECT_TRUE(chart.ShowingLive());
    EXPECT_EQ(chart.Statistics->RowTexts(0).value(1), "30");
}

// The text of every element named `name` in an SVG file.
QStringList SvgTexts(const QString &path, int *paths)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QStringList texts;
    *paths = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Each path and polyline start element counts as drawing; each text element contributes
        // its whole text, children included, with whitespace simplified.
        if (xml.name() == QLatin1String("path") || xml.name() == QLatin1String("polyline"))
            ++*paths;
        else if (xml.name() == QLatin1String("text"))
            texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    }
    if (xml.hasError())
        return {QStringLiteral("erro: ") + xml.errorString()};
    return texts;
}

TEST_F(ChartWindowTest, ExportedPicturesHoldWhatTheChartShows)
{
    TChartWindow &window = Open();
    TChartPage &chart = window.Chart();
    window.resize(1000, 600);
    ASSERT_TRUE(WaitFor([&] { return TimeAxisOf(chart)->categoriesLabels().size() >= 6; }));
    QTest::mouseClick(chart.ZoomInButton, Qt::LeftButton);
    chart.SetLineHidden(3, true);
    const QString range = chart.ShownRangeText();
    QTemporaryDir out;

    chart.ExportImage(out.filePath("grafico.png"));
    const QImage png(out.filePath("grafico.png"));
    ASSERT_FALSE(png.isNull());
    const QSize view = ChartViewOf(chart)->size();
    // Pictures are drawn at twice the view's size; the width must be within 4 px of that, the
    // height more than twice the view's less 8.
    EXPECT_NEAR(png.width(), 2 * view.width(), 4);
    EXPECT_GT(png.height(), 2 * view.height() - 8);
    int dark = 0;
    for (int y = 0; y < png.height(); y += 3)
        for (int x = 0; x < png.width(); x += 3)
            dark += qGray(png.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100);

    chart.ExportImage(out.filePath("grafico.svg"));
    int paths = 0;
    const QStringList texts = SvgTexts(out.filePath("grafico.svg"), &paths);
    EXPECT_GT(paths, 0);
    EXPECT_TRUE(texts.contains("Registro: hora.csv")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Canal 1 (V)")) << texts.join(" | ").toStdString();
    // The SVG must hold the title, a legend entry and the shown range as text.
    EXPECT_TRUE(texts.contains(range)) << texts.join(" | ").toStdString();

    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    chart.ExportImage(out.filePath("grafico.pdf"));
    EXPECT_GT(QFileInfo(out.filePath("grafico.pdf")).size(), 0);
    // The PDF is exported and checked for size before the skip, so only the reading back of its
    // text depends on pdftotext.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the PDF's text is not read back";
    QProcess read;
    read.start(pdftotext, {"-layout", out.filePath("grafico.pdf"), "-"});
    ASSERT_TRUE(read.waitForFinished(30000));
    const QString text = QString::fromUtf8(read.readAllStandardOutput());
    EXPECT_TRUE(text.contains("Registro: hora.csv")) << text.toStdString();
    EXPECT_TRUE(text.contains(range)) << text.toStdString();
    for (int r = 0; r < chart.Statistics->rowCount(); ++r) {
        const QStringList row = chart.Statistics->RowTexts(r);
        // With -layout a row's cells stay on one line, so its first three cells must appear in
        // order, separated only by whitespace.
        const QRegularExpression line(QRegularExpression::escape(row.value(0)) + "\\s+"
                                      + QRegularExpression::escape(row.value(1)) + "\\s+"
                                      + QRegularExpression::escape(row.value(2)));
        EXPECT_TRUE(text.contains(line)) << row.join(" | ").toStdString() << "\n" << text.toStdString();
    }
    EXPECT_EQ(chart.Statistics->rowCount(), 5) << "a hidden line has no row";
}

TEST_F(ChartWindowTest, AnUnknownSuffixIsRefused)
{
    QTemporaryDir out;
    EXPECT_THROW(page.ExportImage(out.filePath("grafico.jpg")), std::runtime_error);
    // A suffix other than png, svg or pdf, or a folder that does not exist, throws, and no file is
    // left behind.
    EXPECT_THROW(page.ExportImage(out.filePath("nao/existe/grafico.png")), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(out.filePath("grafico.jpg")));
}

using ChartWindowProgramTest = WindowTest;

// The main window's closing ends the program though the chart's window is
// open, and the chart's window remembers its size all the same.
TEST_F(ChartWindowProgramTest, ClosingTheMainWindowEndsTheProgramWithTheChartsWindowOpen)
{
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", dir.path().toUtf8());
    WriteSettings();
    Start();
    form->PageControl1->setCurrentIndex(2);
    QTest::mouseClick(Chart().WindowButton, Qt::LeftButton);
    ASSERT_NE(Chart().Window(), nullptr);
    Chart().Window()->resize(900, 650);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Chart().Window()));
    // As the program runs: the event loop ends when its last window closes.
    bool endedByItself = true;
    // Closing is queued to run once the event loop is started by exec below.
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    QTimer deadline;
    deadline.setSingleShot(true);
    // If the loop is still running after 5 s, the timer ends it and marks the test as failed.
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        endedByItself = false;
        QApplication::quit();
    });
    deadline.start(5000);
    QApplication::exec();
    EXPECT_TRUE(endedByItself);
    form.reset();
    // The window's size was saved into the fixture's folder, even though it was the main window
    // that closed.
    const QSettings state(dir.filePath("Varnix/janela-grafico.ini"), QSettings::IniFormat);
    EXPECT_FALSE(state.allKeys().isEmpty());
    QFile settings(Path());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The window state stays out of the board's settings file.
    EXPECT_FALSE(settings.readAll().contains("Geometria")) << "Varnix.ini stays the board's file";
    if (oldState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", oldState);
}

} // namespace
