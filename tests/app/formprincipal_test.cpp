/*
 * Drives the main window against a simulated board through the WindowTest fixture. Settings are
 * written, Start opens the window, bytes sent by board arrive as readings on the five displays,
 * and board.Receive shows what the window sends back. The tests cover layout and status bar at
 * start, which display an answer cluster reaches, readings that fail or are ignored, closing with
 * a vanished board, ports that cannot be opened, and a first start that cannot write its settings.
 * Several checks wait a fixed time after sending, to show that nothing more changes.
 */
#include "tests/app/windowfixture.h"

#include "app/configurationpage.h"
#include "app/errorbox.h"
#include "board/serialportng.h"
#include "config/configuration.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"
#include "tests/support/unwritable.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <ctime>

using namespace std::chrono_literals;

namespace {

// CPU time used by the whole process, in seconds, from the per-process POSIX clock; the difference
// between two calls shows how busy the process was in between.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

TEST_F(WindowTest, StartsWithTheReadingsPageAndTheStatusBarFilled)
{
    WriteSettings();
    Start();
    EXPECT_EQ(form->windowTitle(), "Monitor Varnix-S");
    // 543 × 368, with minimum equal to maximum: the window has one fixed size.
    EXPECT_EQ(form->size(), QSize(543, 368));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_EQ(form->PageControl1->tabText(0), "Leitores");
    EXPECT_EQ(form->PageControl1->tabText(1), "Configurações");
    for (int ch = 1; ch <= 5; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(DisplayText(ch), "0,000");
        EXPECT_TRUE(form->Displays[ch - 1]->isReadOnly());
        EXPECT_EQ(form->Displays[ch - 1]->accessibleName(), QString("Canal %1").arg(ch));
        EXPECT_EQ(form->TitleLabels[ch - 1]->text(), QString("Canal %1").arg(ch));
        EXPECT_EQ(form->ReadButtons[ch - 1]->text(), QString("Lê Canal %1").arg(ch));
    }
    EXPECT_EQ(form->BitBtn3->text(), "&Fechar");
    EXPECT_EQ(form->StatusPanels[0]->text(), "Porta: COM1");
    EXPECT_EQ(form->StatusPanels[1]->text(), "Velocidade: 19200 Bps");
    EXPECT_TRUE(form->Core.Link().Active());
}

// Black inside a flat one-pixel border, all round and into the corners; the
// border takes the highlight colour while the display has the focus.
TEST_F(WindowTest, ADisplayIsBlackInsideAFlatOnePixelBorder)
{
    WriteSettings();
    Start();
    QLineEdit *display = form->Displays[1];
    // Collects the pixels of the rectangle inset pixels in from the image edge; for a 100 × 30
    // image and inset 1 that is x 1 to 98 on rows 1 and 28, and y 1 to 28 on columns 1 and 98.
    const auto ring = [](const QImage &image, int inset) {
        QList<QRgb> pixels;
        const int right = image.width() - 1 - inset, bottom = image.height() - 1 - inset;
        for (int x = inset; x <= right; ++x)
            pixels << image.pixel(x, inset) << image.pixel(x, bottom);
        for (int y = inset; y <= bottom; ++y)
            pixels << image.pixel(inset, y) << image.pixel(right, y);
        return pixels;
    };
    const auto allOf = [](const QList<QRgb> &pixels, QColor colour) {
        return std::all_of(pixels.begin(), pixels.end(), [&](QRgb p) { return p == colour.rgba(); });
    };
    const QImage shown = display->grab().toImage();
    // The outer ring has the palette's Dark colour, and the ring just inside it is already black.
    EXPECT_TRUE(allOf(ring(shown, 0), display->palette().color(QPalette::Dark)));
    EXPECT_TRUE(allOf(ring(shown, 1), Qt::black));

    display->setFocus();
    ASSERT_TRUE(WaitFor([&] { return display->hasFocus(); }));
    EXPECT_TRUE(allOf(ring(display->grab().toImage(), 0), display->palette().color(QPalette::Highlight)));
}

TEST_F(WindowTest, EachReadButtonSendsItsChannelsCommand)
{
    WriteSettings();
    Start();
    // One command letter per channel: channel 1 sends 'k', channel 5 sends 'o'.
    const char commands[] = "klmno";
    for (int ch = 1; ch <= 5; ++ch) {
        SCOPED_TRACE(ch);
        // A click while the previous command is still on its way is dropped
        // by design; a loaded machine may be that slow.
        ASSERT_TRUE(WaitFor([&] { return !form->Core.Link().SendInProgress(); }));
        Click(form->ReadButtons[ch - 1]);
        EXPECT_EQ(board.Receive(10s), QByteArray(1, commands[ch - 1]));
    }
    // No further byte within 100 ms: each click sent exactly one command.
    EXPECT_EQ(board.Receive(100ms), QByteArray());
}

TEST_F(WindowTest, AClusterChangesOnlyTheDisplayItsFirstFrameNames)
{
    WriteSettings();
    Start();
    const struct {
        QByteArray cluster;
        int channel;
        const char *text;
    } cases[] = {
        {QByteArray("\xff\x13", 2), 2, "4,995 V"},
        {QByteArray("\xff\x03\x00\x10", 4), 1, "4,995 V"}, // two answers in one cluster: the first is shown
        {QByteArray("\x80", 1), 1, "0,625 V"},
        {QByteArray("\x40\x20\x55", 3), 3, "0,313 V"},
        {QByteArray("\xff\x50", 2), 1, "1,245 v"},
        {QByteArray("\xff\x4f", 2), 5, "4,995 V"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cluster.toHex().toStdString());
        QStringList before;
        for (int ch = 1; ch <= 5; ++ch)
            before << DisplayText(ch);
        board.Send(c.cluster);
        ASSERT_TRUE(WaitFor([&] { return DisplayText(c.channel) == c.text; }));
        // The extra wait lets a late change to another display show up before the comparison.
        QTest::qWait(350);
        for (int ch = 1; ch <= 5; ++ch) {
            if (ch != c.channel) {
                EXPECT_EQ(DisplayText(ch), before[ch - 1]) << "display " << ch;
            }
        }
        EXPECT_EQ(DisplayText(c.channel), c.text);
    }
}

TEST_F(WindowTest, TwoAnswersWithinFiftyMillisecondsShowOnlyTheFirst)
{
    WriteSettings();
    Start();
    Click(form->ReadButtons[0]);
    ASSERT_EQ(board.Receive(10s), "k");
    // The answer to 'k' comes first; 50 ms later channel 2 is asked and answered, and the extra
    // 400 ms wait shows that the second answer never reaches display 2.
    board.Send(QByteArray("\x00\x01", 2));
    QTest::qWait(50);
    Click(form->ReadButtons[1]);
    ASSERT_EQ(board.Receive(10s), "l");
    board.Send(QByteArray("\x00\x11", 2));
    ASSERT_TRUE(WaitFor([&] { return DisplayText(1) == "1,250 V"; }));
    QTest::qWait(400);
    EXPECT_EQ(DisplayText(2), "0,000");
}

TEST_F(WindowTest, AFailedReadingWritesNothingAndReceptionGoesOn)
{
    WriteSettings();
    Start();
    // A ratio that does not parse, then a zero ratio: both readings are dropped, display 1 keeps
    // 0,000, and a later frame is still read.
    form->Core.Settings().SetRatio(1, "abc");
    board.Send(QByteArray("\xff\x03", 2));
    QTest::qWait(600);
    EXPECT_EQ(DisplayText(1), "0,000");
    form->Core.Settings().SetRatio(1, "0");
    board.Send(QByteArray("\xff\x03", 2));
    QTest::qWait(600);
    EXPECT_EQ(DisplayText(1), "0,000");
    // The ratio divides the value: the frame shown as 4,995 V at ratio 1 gives about 2,4976 at
    // ratio 2, shown to three places as 2,498 V.
    form->Core.Settings().SetRatio(1, "2");
    board.Send(QByteArray("\xff\x03", 2));
    EXPECT_TRUE(WaitFor([&] { return DisplayText(1) == "2,498 V"; }));
}

TEST_F(WindowTest, APrecisionOutsideOneToThreeChangesNothing)
{
    // Channel 2 is given precision 7, which the settings keep as text although it is outside 1 to
    // 3.
    WriteSettings("COM1", "[CANAL 2]\r\nPrecis\xe3o=7\r\n");
    Start();
    EXPECT_EQ(form->Core.Settings().PrecisionText(2), "7");
    board.Send(QByteArray("\xff\x13", 2));
    QTest::qWait(600);
    // Channel 3's frame follows channel 2's; once it is shown the earlier frame has been handled,
    // so display 2 still at 0,000 means that frame was ignored.
    board.Send(QByteArray("\xff\x23", 2));
    ASSERT_TRUE(WaitFor([&] { return DisplayText(3) == "4,995 V"; }));
    EXPECT_EQ(DisplayText(2), "0,000");
}

TEST_F(WindowTest, ClosingSendsTheClosingCommand)
{
    WriteSettings();
    Start();
    Stop();
    EXPECT_EQ(board.Receive(10s), "F");
}

TEST_F(WindowTest, AVanishedBoardLeavesTheWindowWorkingAndClosable)
{
    WriteSettings();
    Start();
    board.Vanish();
    QTest::qWait(100);
    // Over one idle second after the board is gone the process must use under 0.1 s of CPU, so
    // reception does not spin on the dead port.
    const double cpu = CpuSeconds();
    QTest::qWait(1000);
    EXPECT_LT(CpuSeconds() - cpu, 0.1);
    Click(form->ReadButtons[0]);
    form->PageControl1->setCurrentIndex(1);
    QElapsedTimer closing;
    closing.start();
    Stop();
    EXPECT_LT(closing.elapsed(), 5000);
}

TEST_F(WindowTest, APortThatCannotBeOpenedIsNotReported)
{
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // COM2 is mapped to a device path that does not exist; the window starts with no box and no
    // active link, and a read click does no harm.
    file.write("[HARDWARE]\r\nPorta=COM2\r\n[PORTAS]\r\nCOM2=/nonexistent/tty\r\n");
    file.close();
    MessageBoxCatcher boxes;
    Start();
    EXPECT_FALSE(form->Core.Link().Active());
    EXPECT_EQ(form->StatusPanels[0]->text(), "Porta: COM2");
    Click(form->ReadButtons[0]);
    Stop();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowTest, TheSavedPortIsOpenedAndNamed)
{
    WriteSettings("COM2");
    Start();
    EXPECT_EQ(form->Core.Settings().PortText(), "COM2");
    EXPECT_EQ(form->StatusPanels[0]->text(), "Porta: COM2");
    Click(form->ReadButtons[4]);
    EXPECT_EQ(board.Receive(10s), "o");
}

TEST_F(WindowTest, LabelsShowSavedTitlesWhenTheReadingsPageIsShown)
{
    WriteSettings("COM1", "[CANAL 4]\r\nT\xedtulo=Temperatura\r\n");
    Start();
    EXPECT_EQ(form->TitleLabels[3]->text(), "Temperatura");

    form->PageControl1->setCurrentIndex(1);
    // A title set on the settings reaches the label only after BitBtn1 saves it and the readings
    // page is shown again; returning to the page before saving keeps the old title.
    form->Core.Settings().SetTitle(4, "Pressão");
    form->PageControl1->setCurrentIndex(0);
    EXPECT_EQ(form->TitleLabels[3]->text(), "Temperatura");

    form->PageControl1->setCurrentIndex(1);
    Click(Configuration().BitBtn1);
    EXPECT_EQ(form->TitleLabels[3]->text(), "Temperatura");
    form->PageControl1->setCurrentIndex(0);
    EXPECT_EQ(form->TitleLabels[3]->text(), "Pressão");
}

TEST_F(WindowTest, AFirstStartThatCannotWriteShowsTheErrorBoxAndOpensNoPort)
{
    // Needs a folder that can be made unwritable; the test is skipped, with the reason, where the
    // system cannot do that.
    ImmutableCapableDir folder;
    if (!folder.IsValid())
        GTEST_SKIP() << folder.Why();
    ASSERT_TRUE(folder.MakeImmutable(folder.Path()));
    const QString path = varnix::ConfigurationPath(folder.Path());
    MessageBoxCatcher boxes;
    // Built directly instead of through Start, so the box raised while constructing and showing
    // the window is caught.
    form = std::make_unique<TFormPrincipal>(path);
    form->show();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The box text gets its full stop from ErrorBoxText, and the title comes from ProgramTitle of
    // the running executable.
    EXPECT_EQ(boxes.boxes[0].text, "Unable to write to " + path + ".");
    EXPECT_EQ(boxes.boxes[0].title, ProgramTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(form->Core.Link().Active());
    // Port and speed panels keep only their labels, and the settings file is never created.
    EXPECT_EQ(form->StatusPanels[0]->text(), "Porta:");
    EXPECT_EQ(form->StatusPanels[1]->text(), "Velocidade:");
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(WindowTest, KeyboardOrderOfTheReadingsPage)
{
    WriteSettings();
    Start();
    // Tab order: the five displays, then the close button, then the five read buttons.
    QList<QWidget *> expected(form->Displays.begin(), form->Displays.end());
    expected << form->BitBtn3;
    expected.append(QList<QWidget *>(form->ReadButtons.begin(), form->ReadButtons.end()));
    EXPECT_EQ(TabWalk(expected.first(), expected.size()), expected);
}

} // namespace
