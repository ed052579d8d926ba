// Recording to a file from the chart page, records opened from a file, the
// export off the window's thread, and the chart's legend, points and axis.

#include "tests/app/windowfixture.h"
#include "tests/support/ptbr.h"

#include "core/recordingcontrol.h"
#include "record/filerecording.h"

#include "app/chartpage.h"
#include "app/configurationpage.h"
#include "tests/app/chartaccess.h"
#include "record/backgroundjob.h"
#include "record/csvexport.h"
#include "record/csvload.h"
#include "record/filerecording.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"
#include "tests/support/unwritable.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QLegend>
#include <QProgressBar>
#include <QStatusBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Adds helpers that read result files and wait for frames and background jobs.
class RecordingTest : public WindowTest {
protected:
    // Gives "missing" when the file cannot be opened, so a comparison with the expected contents
    // fails.
    QByteArray Contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }
    // The file's rows, each parsed; a row that does not parse fails the test.
    std::size_t ParsedRows(const QString &path)
    {
        const QByteArray data = Contents(path);
        const auto loaded = varnix::LoadCsv(std::string_view(data.constData(), std::size_t(data.size())));
        EXPECT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->badRows, 0u);
        return loaded->history->Size();
    }
    // Sends a frame and waits until the display shows it.
    void Show(const QByteArray &frame, int display, const QString &text)
    {
        // Clearing the display first makes the wait need a new frame, even when that frame shows
        // the same text as the one before.
        form->Displays[display - 1]->setText(QString());
        board.Send(frame);
        ASSERT_TRUE(WaitFor([&] { return DisplayText(display) == text; })) << text.toStdString();
    }
    // Waits up to 30 s for the window's background load or export to end.
    void WaitForJob()
    {
        ASSERT_TRUE(WaitFor([&] { return !form->Busy(); }, 30s));
    }
};

// Two frames and the texts they produce: channel 1 at "4,995 V" and channel 2 at "2,500 V".
const QByteArray Channel1Full("\xff\x03", 2);
const QByteArray Channel2Half("\x00\x12", 2);

TEST_F(RecordingTest, AMonitorSavedWhileRecordingResumesIntoTheSameFileAfterARestart)
{
    const QString file = dir.filePath("gravação.csv");
    WriteSettings();
    Start();
    form->ChooseRecordingFile(file, varnix::CsvStyle::Locale);
    Chart().RecordToFile->setChecked(true);
    Show(Channel1Full, 1, "4,995 V");
    ASSERT_TRUE(WaitFor([&] { return form->Core.Recording().Rows() == 1; }));
    Click(Configuration().BitBtn1);
    const QByteArray saved = Contents(Path());
    // The Locale style is saved as Formato=1, Plain as Formato=0, and an active recording as
    // Ativa=1.
    EXPECT_TRUE(saved.contains("[GRAVA\xc7\xc3O]\r\nArquivo=" + file.toLatin1() + "\r\nFormato=1\r\nAtiva=1\r\n"))
        << saved.toStdString();
    Stop();

    // After the restart, the saved section checks the box again and new rows go into the same
    // file.
    Start();
    EXPECT_TRUE(Chart().RecordToFile->isChecked());
    Show(Channel2Half, 2, "2,500 V");
    ASSERT_TRUE(WaitFor([&] { return form->Core.Recording().Rows() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return Chart().RecordingLabel->text().contains("2 linhas"); }));
    EXPECT_TRUE(Chart().RecordingLabel->text().startsWith("gravação.csv — ")) << Chart().RecordingLabel->text().toStdString();
    Stop();
    // A single header: resuming appended to the file without writing a second one.
    EXPECT_EQ(Contents(file).count("data_hora"), 1);
    EXPECT_EQ(ParsedRows(file), 2u);
}

TEST_F(RecordingTest, SaveWritesNoRecordingSectionUntilAFileIsChosen)
{
    WriteSettings();
    Start();
    Click(Configuration().BitBtn1);
    EXPECT_FALSE(Contents(Path()).contains("GRAVA"));
    form->ChooseRecordingFile(dir.filePath("a.csv"), varnix::CsvStyle::Plain);
    Click(Configuration().BitBtn1);
    EXPECT_TRUE(Contents(Path()).contains("Formato=0\r\nAtiva=0\r\n"));
}

// A fault stopped the recording for good; it now goes on by itself once the
// file can be written again.
TEST_F(RecordingTest, AFaultStopsTheRecordingWithOneBoxUntilTheFileCanBeWrittenAgain)
{
    ImmutableCapableDir folder(ImmutableStops::WritesThroughOpenFiles);
    // Skips where the filesystem cannot make a file immutable.
    if (!folder.IsValid())
        GTEST_SKIP() << folder.Why();
    const QString file = folder.FilePath("gravacao.csv");
    WriteSettings();
    Start();
    varnix::RecorderOptions tuning;
    // A retry interval of 200 ms keeps the wait short, and the box must mention it.
    tuning.retryInterval = 200ms;
    form->Core.Recording().SetRecorderTuning(tuning);
    form->ChooseRecordingFile(file, varnix::CsvStyle::Plain);
    Chart().RecordToFile->setChecked(true);
    Show(Channel1Full, 1, "4,995 V");
    ASSERT_TRUE(WaitFor([&] { return form->Core.Recording().Rows() == 1; }));
    const QByteArray before = Contents(file);
    // Made immutable after the first row, so the next write fails.
    ASSERT_TRUE(folder.MakeImmutable(file));

    MessageBoxCatcher boxes;
    Show(Channel2Half, 2, "2,500 V");
    ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }));
    EXPECT_TRUE(boxes.boxes[0].text.contains("gravacao.csv")) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.contains("; nova tentativa a cada 200 ms")) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    // The box stays checked while writing is stopped, and the label gives the reason.
    EXPECT_TRUE(Chart().RecordToFile->isChecked());
    EXPECT_EQ(Chart().RecordingLabel->text(), "Gravação parada: sem permissão de escrita");
    // Three more readings give 1 + 1 + 3 = 5 in history, with no second box and the file
    // unchanged.
    for (int i = 0; i < 3; ++i)
        Show(Channel1Full, 1, "4,995 V");
    EXPECT_EQ(form->History().Size(), 5u);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(Contents(file), before);

    // Once the file is writable again, a retry writes all five rows, including those that came
    // while stopped.
    ASSERT_TRUE(SetImmutable(file, false));
    ASSERT_TRUE(WaitFor([&] { return form->Core.Recording().Rows() == 5; }));
    ASSERT_TRUE(WaitFor([&] { return Chart().RecordingLabel->text().startsWith("gravacao.csv — "); }))
        << Chart().RecordingLabel->text().toStdString();
    EXPECT_EQ(form->StatusBar1->currentMessage(), "A gravação no arquivo " + file + " voltou");
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(ParsedRows(file), 5u);
}

// A CSV that is not a monitor record is refused: the box unchecks and the file keeps its bytes.
TEST_F(RecordingTest, RecordingIntoAFileNotOursIsRefusedWithAClearMessage)
{
    const QString file = dir.filePath("planilha.csv");
    QFile other(file);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("nome;idade\r\nAna;30\r\n");
    other.close();
    WriteSettings();
    Start();
    MessageBoxCatcher boxes;
    form->ChooseRecordingFile(file, varnix::CsvStyle::Plain);
    Chart().RecordToFile->setChecked(true);
    ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }));
    EXPECT_TRUE(boxes.boxes[0].text.contains("não é um registro do monitor")) << boxes.boxes[0].text.toStdString();
    EXPECT_FALSE(Chart().RecordToFile->isChecked());
    EXPECT_EQ(Contents(file), "nome;idade\r\nAna;30\r\n");
}

TEST_F(RecordingTest, ARecordOpenedFromAFileTakesTheChartUntilLive)
{
    WriteSettings();
    Start();
    form->PageControl1->setCurrentIndex(2);
    varnix::ReadingHistory saved;
    // 1000 readings 250 ms apart, all in the line at index 2 with title Pressão and unit bar.
    for (int i = 0; i < 1000; ++i)
        saved.Add(1797001201250 + i * 250, -180, varnix::DecodeFrame(static_cast<std::uint8_t>(i), 0x21), "Pressão", 2,
                  0.5L, "bar");
    const QString file = dir.filePath("registro.csv");
    ASSERT_TRUE(varnix::WriteCsvFile(file, saved, varnix::CsvStyle::Locale, PtBr));
    Show(Channel1Full, 1, "4,995 V");

    // The load runs as a background job, and then the chart shows the record instead of the live
    // history.
    form->OpenRecord(file);
    WaitForJob();
    EXPECT_FALSE(Chart().ShowingLive());
    EXPECT_EQ(Chart().Shown().Size(), 1000u);
    EXPECT_EQ(Chart().CountLabel->text(), "1000 leituras no registro");
    EXPECT_EQ(LineOf(Chart(), 2)->name(), "Pressão (bar)");
    EXPECT_GT(LineOf(Chart(), 2)->count(), 0);
    // While the record is shown, the live line at index 0 draws nothing.
    EXPECT_EQ(LineOf(Chart(), 0)->count(), 0);
    EXPECT_FALSE(Chart().Progress->isVisible());
    // Live readings still come and are kept meanwhile.
    Show(Channel1Full, 1, "4,995 V");
    EXPECT_EQ(form->History().Size(), 2u);

    ASSERT_TRUE(Chart().LiveButton->isEnabled());
    // Live gives the chart back to the history, so the record's line empties and the live line
    // draws.
    Click(Chart().LiveButton);
    EXPECT_TRUE(Chart().ShowingLive());
    EXPECT_EQ(LineOf(Chart(), 2)->count(), 0);
    EXPECT_GT(LineOf(Chart(), 0)->count(), 0);
    EXPECT_EQ(Chart().CountLabel->text(), "2 leituras");
}

TEST_F(RecordingTest, BadRowsAndForeignFilesAreReportedWithoutHarm)
{
    WriteSettings();
    Start();
    const QString bad = dir.filePath("ruim.csv");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data_hora,canal,codigo,titulo,contagem,volts,valor,unidade,texto\r\n"
               "2026-12-11T12:00:01.250-03:00,1,0,Canal 1,512,2.5,2.5,V,\"2,500 V\"\r\n"
               "2026-12-11T12:00:01.500-03:00,1,0,Canal 1,x,2.5,2.5,V,\"2,500 V\"\r\n");
    file.close();
    const QString foreign = dir.filePath("foto.csv");
    QFile other(foreign);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // 4096 bytes with no text structure, to stand for a file that is not CSV at all.
    other.write(QByteArray(4096, '\xff'));
    other.close();

    MessageBoxCatcher boxes;
    form->OpenRecord(bad);
    WaitForJob();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("Linha 3: contagem")) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(Chart().Shown().Size(), 1u);

    form->OpenRecord(foreign);
    WaitForJob();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[1].text.contains("foto.csv não pode ser aberto: não é um registro do monitor"))
        << boxes.boxes[1].text.toStdString();
    EXPECT_EQ(boxes.boxes[1].icon, QMessageBox::Critical);
    // Neither failure replaces the record shown after the first open, which had one good row.
    EXPECT_EQ(Chart().Shown().Size(), 1u);
}

TEST_F(RecordingTest, AFileWithNoValidRowKeepsTheChartAndSaysSo)
{
    WriteSettings();
    Start();
    Show(Channel1Full, 1, "4,995 V");
    const QString path = dir.filePath("vazio.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data_hora,canal,codigo,titulo,contagem,volts,valor,unidade,texto\r\n"
               "2026-12-11T12:00:01.500-03:00,1,0,Canal 1,x,2.5,2.5,V,\"2,500 V\"\r\n");
    file.close();
    MessageBoxCatcher boxes;
    form->OpenRecord(path);
    WaitForJob();
    ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }, 5s));
    // With no valid row, the box explains why, and the chart stays live with its one reading.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("vazio.csv não tem nenhuma leitura válida")) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.contains("Linha 2: contagem")) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(Chart().ShowingLive());
    EXPECT_EQ(Chart().Shown().Size(), 1u);
}

// A record still loading is given up for the live readings, instead of
// taking the chart from them when it is done.
TEST_F(RecordingTest, LiveWhileARecordLoadsCancelsTheLoad)
{
    WriteSettings();
    Start();
    Show(Channel1Full, 1, "4,995 V");
    varnix::ReadingHistory saved;
    // 300,000 rows keep the load running long enough for Live to be clicked during it.
    for (int i = 0; i < 300'000; ++i)
        saved.Add(1797001201250 + i * 250, -180, varnix::DecodeFrame(static_cast<std::uint8_t>(i), 0x21), "Pressão", 2,
                  0.5L, "bar");
    const QString file = dir.filePath("grande.csv");
    ASSERT_TRUE(varnix::WriteCsvFile(file, saved, varnix::CsvStyle::Plain, PtBr));
    form->OpenRecord(file);
    ASSERT_TRUE(form->Busy());
    form->LiveClick();
    WaitForJob();
    // The extra wait gives a late result a chance to take the chart, which it must not do.
    QTest::qWait(100);
    EXPECT_TRUE(Chart().ShowingLive());
    EXPECT_EQ(Chart().Shown().Size(), 1u);
}

// 21 rows with a 100 kB cell each once made a box taller than the screen
// that took seconds to lay out; a NUL in a cell cut its row's text.
TEST_F(RecordingTest, HugeBadCellsGiveAShortMessageWithTheFirstRowsAndACount)
{
    WriteSettings();
    Start();
    const QString path = dir.filePath("enorme.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data_hora,canal,codigo,titulo,contagem,volts,valor,unidade,texto\r\n"
               "2026-12-11T12:00:01.250-03:00,1,0,Canal 1,512,2.5,2.5,V,\"2,500 V\"\r\n");
    // Each bad cell is "7", a NUL and then 100,000 "x".
    const QByteArray cell = QByteArray("7\0", 2) + QByteArray(100'000, 'x');
    for (int i = 0; i < 21; ++i)
        file.write("2026-12-11T12:00:01.500-03:00,1,0,Canal 1," + cell + ",2.5,2.5,V,x\r\n");
    file.close();

    MessageBoxCatcher boxes;
    form->OpenRecord(path);
    WaitForJob();
    ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }, 5s));
    const QString text = boxes.boxes[0].text;
    EXPECT_LT(text.size(), 2500) << text.left(3000).toStdString();
    // The NUL is shown as the visible symbol U+2400 instead of ending the text.
    EXPECT_TRUE(text.startsWith("21 linhas de enorme.csv com erro foram ignoradas:\nLinha 3: contagem: \"7\u2400xxx"))
        << text.left(3000).toStdString();
    // Only ten rows are listed, and the last line counts the other 21 − 10 = 11.
    EXPECT_EQ(text.count("\nLinha "), 10) << text.left(3000).toStdString();
    EXPECT_EQ(text.count("não é um número válido"), 10) << text.left(3000).toStdString();
    EXPECT_TRUE(text.endsWith("\n… e mais 11 linhas com erro.")) << text.right(300).toStdString();
    EXPECT_EQ(Chart().Shown().Size(), 1u);
}

TEST_F(RecordingTest, ExportRunsOffTheWindowsThreadAndOpensBackTheSame)
{
    WriteSettings();
    Start();
    for (const QByteArray &frame : {Channel1Full, Channel2Half})
        Show(frame, frame == Channel1Full ? 1 : 2, frame == Channel1Full ? "4,995 V" : "2,500 V");
    const QString file = dir.filePath("exportado.csv");
    form->StartExport(file, varnix::CsvStyle::Plain);
    // The cancel button shows while the export job runs and hides when it ends.
    EXPECT_TRUE(Chart().CancelButton->isVisibleTo(&Chart()));
    WaitForJob();
    EXPECT_FALSE(Chart().CancelButton->isVisibleTo(&Chart()));
    form->OpenRecord(file);
    WaitForJob();
    ASSERT_EQ(Chart().Shown().Size(), 2u);
    // Each reopened row, formatted the same way, matches the live row it came from.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(varnix::CsvRow(varnix::CsvRecordOf(Chart().Shown(), Chart().Shown().At(i), PtBr), varnix::CsvStyle::Plain, "."),
                  varnix::CsvRow(varnix::CsvRecordOf(form->History(), form->History().At(i), PtBr), varnix::CsvStyle::Plain, "."));
}

// The texts the legend draws, as laid out.
QStringList LegendTexts(QChart *chart)
{
    QStringList texts;
    QList<QGraphicsItem *> items = chart->legend()->childItems();
    // Walks every item below the legend, breadth first, and keeps the visible texts.
    while (!items.isEmpty()) {
        QGraphicsItem *item = items.takeFirst();
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && item->isVisible())
            texts << text->toPlainText();
        items += item->childItems();
    }
    return texts;
}

TEST_F(RecordingTest, TheLegendShowsFullNamesWhenThePageWasOpenedBeforeTheFirstReading)
{
    WriteSettings("COM1", "[CANAL 1]\r\nUnidade=volts\r\n[CANAL 2]\r\nT\xedtulo=Temperatura do forno\r\nUnidade=graus\r\n");
    Start();
    form->PageControl1->setCurrentIndex(2);
    Show(Channel1Full, 1, "4,995 volts");
    Show(Channel2Half, 2, "2,500 graus");
    Show(QByteArray("\x00\x61", 2), 1, "1,250 v");
    // Refresh and grab make the chart lay out and paint, so the legend builds its labels as it
    // does on screen.
    Chart().Refresh();
    // Let the chart lay itself out and paint, as it does on the screen.
    ChartViewOf(Chart())->grab();
    QTest::qWait(200);
    const QStringList texts = LegendTexts(ChartOf(Chart()));
    // Each label is the title with its unit in brackets, even though the page was opened before
    // any reading came.
    EXPECT_TRUE(texts.contains("Canal 1 (volts)")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Temperatura do forno (graus)")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Volts (canal 1)")) << texts.join('|').toStdString();
    EXPECT_EQ(LineOf(Chart(), 5)->name(), "Volts (canal 1)");
}

TEST_F(RecordingTest, SingleReadingsShowAsPointsAndTicksFallOnRoundValues)
{
    WriteSettings("COM1", "[CANAL 2]\r\nRela\xe7\xe3o=-1\r\n");
    Start();
    form->PageControl1->setCurrentIndex(2);
    Show(Channel1Full, 1, "4,995 V");
    Chart().Refresh();
    // A line with a single reading is drawn as a visible point.
    EXPECT_EQ(LineOf(Chart(), 0)->count(), 1);
    EXPECT_TRUE(LineOf(Chart(), 0)->pointsVisible());
    Show(QByteArray("\x29\x10", 2), 2, "-0,200 V");
    Show(QByteArray("\x00\x03", 2), 1, "3,750 V");
    Chart().Refresh();
    // With a second reading on that line, the point markers are hidden again.
    EXPECT_FALSE(LineOf(Chart(), 0)->pointsVisible());
    const QCategoryAxis *axis = ValueAxisOf(Chart());
    const QList<double> ticks = ValueTicksOf(Chart());
    ASSERT_GE(ticks.size(), 2);
    const double step = ticks[1] - ticks[0];
    // Divides the step by its power of ten. Step 0.5: floor(log10 0.5) = −1, and 0.5 / 0.1 = 5.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9) << step;
    for (double tick : ticks)
        EXPECT_NEAR(std::remainder(tick, step), 0, 1e-9) << tick;
    EXPECT_EQ(ticks.front(), axis->min());
    EXPECT_EQ(ticks.back(), axis->max());
    // The axis covers both the lowest value shown, −0.2, and the highest, 4.995.
    EXPECT_LE(axis->min(), -0.2);
    EXPECT_GE(axis->max(), 4.995);
}

} // namespace
