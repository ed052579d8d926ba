/*
 * Checks LoadCsv, which reads CSV text, and LoadCsvFile, which reads a file, against exports and
 * hand-made rows. A good export reads back as the same readings and rewrites to the same bytes. A
 * bad row is skipped, counted in badRows and named by its line in problems. At most ten problems
 * are kept, each cut short. A row whose cells disagree changes no statistic of the good rows.
 * Foreign data, non-regular files and files that change during the load end it with a CsvError. A
 * progress callback gets thousandths of the work and cancels the load by returning false.
 */
#include "record/csvexport.h"
#include "record/csvload.h"
#include "record/rangestatistics.h"
#include "tests/support/ptbr.h"

#include "tests/support/fifounblocker.h"
#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace varnix;

namespace {

// The codes cycle 0 to 4, with 9 on every seventh reading. For example, i = 6 gives code 9, ratio
// "0,5" (9 % 5 = 4), count 222 and display 1. The UTC offset changes from -180 to 60 halfway
// through. Every fiftieth title is a formula with quotes, and code 2 has a unit that starts with a
// minus sign.
ReadingHistory MixedHistory()
{
    ReadingHistory history;
    std::int64_t t = 1797001201250;
    const char *ratios[] = {"0,001", "-2", "1", "3,3", "0,5"};
    for (unsigned i = 0; i < 500; ++i) {
        const unsigned code = i % 7 == 6 ? 9 : i % 5;
        const unsigned count = (i * 37) % 1024;
        const Reading reading = DecodeFrame(static_cast<std::uint8_t>(count & 0xFF),
                                            static_cast<std::uint8_t>((code << 4) | (count >> 8)));
        // The ratio is parsed with the PtBr decimal comma, so "3,3" becomes 3.3.
        const long double ratio = ParseRatio(ratios[code % 5], PtBr);
        history.Add(t += 250, i < 250 ? -180 : 60, reading, i % 50 == 0 ? "=Pressão, \"saída\"" : "Canal", 1 + code % 3,
                    ratio, code == 2 ? "-mA" : "bar");
    }
    return history;
}

TEST(CsvLoad, AnExportReadBackGivesTheSameReadings)
{
    const ReadingHistory history = MixedHistory();
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale}) {
        SCOPED_TRACE(style == CsvStyle::Plain ? "plain" : "locale");
        QTemporaryDir dir;
        const QString path = dir.filePath("leituras.csv");
        ASSERT_TRUE(WriteCsvFile(path, history, style, PtBr));
        const auto loaded = LoadCsvFile(path);
        ASSERT_TRUE(loaded.has_value());
        // The loader detects the style from the file itself, and it must find the style that was
        // written.
        EXPECT_EQ(loaded->style, style);
        EXPECT_EQ(loaded->badRows, 0u);
        const ReadingHistory &back = *loaded->history;
        ASSERT_EQ(back.Size(), history.Size());
        for (std::size_t i = 0; i < history.Size(); ++i) {
            const CsvRecord a = CsvRecordOf(history, history.At(i), PtBr);
            const CsvRecord b = CsvRecordOf(back, back.At(i), PtBr);
            // The plain-style row covers every column at once. The value is also compared as a
            // number below, since its text could round away a difference.
            ASSERT_EQ(CsvRow(a, CsvStyle::Plain, "."), CsvRow(b, CsvStyle::Plain, ".")) << "row " << i;
            EXPECT_EQ(history.Value(history.At(i)), back.Value(back.At(i))) << "row " << i;
        }
        // Written again, the record read back is the same file.
        const QString again = dir.filePath("de-novo.csv");
        ASSERT_TRUE(WriteCsvFile(again, back, style, PtBr));
        QFile first(path), second(again);
        ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
        EXPECT_EQ(first.readAll(), second.readAll());
    }
}

// Recordings made before the local time column came still open, and a row
// with the other file's columns is a bad row.
TEST(CsvLoad, EitherColumnSetReadsBackTheSameReadings)
{
    const ReadingHistory history = MixedHistory();
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale})
        for (const CsvColumns columns : {CsvColumns::IsoTimeOnly, CsvColumns::WithLocalTime}) {
            SCOPED_TRACE(CsvHeader(style, columns));
            // The last row is written with the other column set, so it has one column too many or
            // too few.
            const CsvColumns other = columns == CsvColumns::IsoTimeOnly ? CsvColumns::WithLocalTime : CsvColumns::IsoTimeOnly;
            std::string data = CsvHeader(style, columns);
            for (std::size_t i = 0; i < history.Size(); ++i)
                data += CsvRow(CsvRecordOf(history, history.At(i), PtBr), style, ",", columns);
            data += CsvRow(CsvRecordOf(history, history.At(0), PtBr), style, ",", other);
            const auto loaded = LoadCsv(data);
            ASSERT_TRUE(loaded.has_value());
            EXPECT_EQ(loaded->style, style);
            EXPECT_EQ(loaded->badRows, 1u);
            ASSERT_EQ(loaded->problems.size(), 1u);
            EXPECT_EQ(loaded->problems[0], columns == CsvColumns::IsoTimeOnly ? "Linha 502: 10 colunas em vez de 9"
                                                                              : "Linha 502: 9 colunas em vez de 10");
            ASSERT_EQ(loaded->history->Size(), history.Size());
            for (std::size_t i = 0; i < history.Size(); ++i)
                ASSERT_EQ(CsvRow(CsvRecordOf(history, history.At(i), PtBr), CsvStyle::Plain, "."),
                          CsvRow(CsvRecordOf(*loaded->history, loaded->history->At(i), PtBr), CsvStyle::Plain, "."))
                    << "row " << i;
        }
}

TEST(CsvLoad, BadRowsAreSkippedAndNamedByLine)
{
    std::string data = CsvHeader(CsvStyle::Plain, CsvColumns::IsoTimeOnly);
    data += "2026-12-11T12:00:01.250-03:00,1,0,Canal 1,512,2.5,2.5,V,\"2,500 V\"\r\n";
    data += "isto não é uma linha\r\n";
    data += "2026-12-11T12:00:01.500-03:00,1,0,Canal 1,2000,2.5,2.5,V,\"2,500 V\"\r\n";
    data += "2026-12-11T12:00:01.750-03:00,3,0,Canal 1,512,2.5,2.5,V,\"2,500 V\"\r\n";
    data += "2026-12-11T12:00:02.000-03:00,1,0,Canal 1,256,1.25,1.25,V,\"1,250 V\"\r\n";
    data += "2026-12-11T12:00:02.250-03:00,1,0,Canal 1,25";
    const auto loaded = LoadCsv(data);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->history->Size(), 2u);
    EXPECT_EQ(loaded->badRows, 4u);
    ASSERT_EQ(loaded->problems.size(), 4u);
    EXPECT_EQ(loaded->problems[0].rfind("Linha 3: ", 0), 0u) << loaded->problems[0];
    EXPECT_EQ(loaded->problems[1].rfind("Linha 4: contagem", 0), 0u) << loaded->problems[1];
    EXPECT_EQ(loaded->problems[2].rfind("Linha 5: canal", 0), 0u) << loaded->problems[2];
    EXPECT_EQ(loaded->problems[3].rfind("Linha 7: ", 0), 0u) << loaded->problems[3];
}

// 21 rows each with a 100 kB cell once made a message of 2 MB, and a NUL in
// a cell ended the text of its row's error there.
TEST(CsvLoad, HugeBadCellsAreQuotedCutShortAndOnlyTheFirstBadRowsAreKept)
{
    // One good row is followed by 21 copies of a row with a 100000-character cell. In the NUL case
    // the cell starts with "5" and a NUL, so the NUL must appear in the problem as a visible
    // character.
    const std::string huge(100'000, 'x');
    const std::string good = "2026-12-11T12:00:01.250-03:00,1,0,Canal 1,512,2.5,2.5,V,\"2,500 V\"\r\n";
    const struct {
        const char *name;
        std::string row;
        const char *named;
    } cases[] = {
        {"count", "2026-12-11T12:00:01.250-03:00,1,0,Canal 1," + huge + ",2.5,2.5,V,x\r\n", "contagem: \"xxx"},
        {"count with a NUL", "2026-12-11T12:00:01.250-03:00,1,0,Canal 1," + std::string("5\0", 2) + huge + ",2.5,2.5,V,x\r\n",
         "contagem: \"5\xE2\x90\x80xxx"},
        {"time", huge + ",1,0,Canal 1,512,2.5,2.5,V,x\r\n", "data_hora: \"xxx"},
        {"volts", "2026-12-11T12:00:01.250-03:00,1,0,Canal 1,512," + huge + ",2.5,V,x\r\n", "volts: \"xxx"},
        {"display", "2026-12-11T12:00:01.250-03:00," + huge + ",0,Canal 1,512,2.5,2.5,V,x\r\n", "canal: \"xxx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = CsvHeader(CsvStyle::Plain, CsvColumns::IsoTimeOnly) + good;
        for (int i = 0; i < 21; ++i)
            data += c.row;
        const auto loaded = LoadCsv(data);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->history->Size(), 1u);
        EXPECT_EQ(loaded->badRows, 21u);
        // Only the first ten problems are kept, each at most 200 bytes. Each names the column,
        // quotes the start of the cell and ends the quote with an ellipsis.
        EXPECT_EQ(loaded->problems.size(), 10u);
        for (const std::string &problem : loaded->problems) {
            EXPECT_LE(problem.size(), 200u);
            EXPECT_NE(problem.find(c.named), std::string::npos) << problem.substr(0, 200);
            EXPECT_NE(problem.find("…\" não é"), std::string::npos) << problem.substr(0, 200);
        }
        ASSERT_FALSE(loaded->problems.empty());
        EXPECT_EQ(loaded->problems[0].rfind("Linha 3: ", 0), 0u);
    }
}

// Ten good rows of channel 1 and, after them, one edited by hand: whatever
// it says, the record shows the statistics of the ten and names the row.
TEST(CsvLoad, ARowWhoseCellsDisagreeChangesNoStatisticOfTheGoodRows)
{
    const std::string head = CsvHeader(CsvStyle::Plain);
    std::string good = head;
    // The counts run 400 to 580 in steps of 20, and volts are count × VoltsPerCount, which the
    // earlier rows show to be 5/1024 (512 gives 2.5). The mean count of 490 gives 2.393 V. The
    // deviation, sqrt(33000 / 9) ≈ 60.55 counts, gives 0.296 V.
    for (int i = 0; i < 10; ++i) {
        const unsigned count = 400 + 20 * i;
        good += CsvRow(CsvRecord{1797001201250 + 250 * i, -180, 1, 0, "Canal 1", count, count * VoltsPerCount,
                                 count * VoltsPerCount, "V", FormatFixed(count * VoltsPerCount, 3, PtBr) + " V"},
                       CsvStyle::Plain, ".");
    }
    const auto expected = LoadCsv(good);
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(expected->history->Size(), 10u);
    SeriesIndex goodIndex;
    goodIndex.Sync(*expected->history);
    const StatisticsTexts goodTexts = StatisticsTextsOf(StatisticsOf(goodIndex, 0, 1797001300000)[0], 3, "V", PtBr);
    ASSERT_EQ(goodTexts.mean, "2,393 V");
    ASSERT_EQ(goodTexts.deviation, "0,296 V");

    const std::string at = "2026-12-11T09:00:04.000-03:00,2026-12-11 09:00:04.000,1,0,Canal 1,";
    const struct {
        std::string cells;
        const char *named;
    } cases[] = {
        {"0,0,5.0,V,5.000 V", "valor 5 não resulta de 0 V por relação alguma"},
        {"512,2.5,0,V,\"0,000 V\"", "valor 0 não resulta de 2.5 V por relação alguma"},
        {"512,2.5,inf,V,\"2,500 V\"", "valor: \"inf\" não é um número finito"},
        {"512,2.5,-inf,V,\"2,500 V\"", "valor: \"-inf\" não é um número finito"},
        {"512,2.5,nan,V,\"2,500 V\"", "valor: \"nan\" não é um número finito"},
        {"512,2.5,1e400,V,\"2,500 V\"", "valor: \"1e400\" não é um número"},
        {"512,2.5,abc,V,\"2,500 V\"", "valor: \"abc\" não é um número"},
        {"512,2.4,2.4,V,\"2,400 V\"", "volts: \"2.4\" não corresponde à contagem 512"},
        {"512,2.5,2.5,V,\"5,000 V\"", "texto: \"5,000 V\" não corresponde ao valor \"2.5\" com unidade \"V\""},
        {"512,2.5,2.5,V,\"2,500 mV\"", "texto: \"2,500 mV\" não corresponde ao valor \"2.5\" com unidade \"V\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cells);
        const auto loaded = LoadCsv(good + at + c.cells + "\r\n");
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->badRows, 1u);
        EXPECT_EQ(loaded->problems, std::vector<std::string>{std::string("Linha 12: ") + c.named});
        SeriesIndex index;
        index.Sync(*loaded->history);
        const RangeStatistics all = StatisticsOf(index, 0, 1797001300000)[0];
        // The edited row is refused whole, so the series still holds exactly the ten good
        // readings.
        EXPECT_EQ(all.count, 10u);
        const StatisticsTexts texts = StatisticsTextsOf(all, 3, "V", PtBr);
        EXPECT_EQ(texts.low, goodTexts.low);
        EXPECT_EQ(texts.high, goodTexts.high);
        EXPECT_EQ(texts.mean, goodTexts.mean);
        EXPECT_EQ(texts.deviation, goodTexts.deviation);
    }
}

TEST(CsvLoad, AFileNotOfOursIsRefused)
{
    // This data is refused as a whole rather than read as a record with bad rows: empty text,
    // another program's CSV, bytes that are not text, and a header with only two columns.
    for (const char *data : {"", "nome,idade\r\nAna,30\r\n", "\x7f" "ELF\x02\x01\x01", "data_hora,canal\r\n"}) {
        SCOPED_TRACE(data);
        EXPECT_THROW(LoadCsv(data), CsvError);
    }
    QTemporaryDir dir;
    // A missing path and a folder are refused with a CsvError as well.
    EXPECT_THROW(LoadCsvFile(dir.filePath("nao-existe.csv")), CsvError);
    EXPECT_THROW(LoadCsvFile(dir.path()), CsvError);
}

// A FIFO once held the loading thread in open() for good.
TEST(CsvLoad, OnlyARegularFileIsReadAndNothingWaitsOnAFifo)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The link must be refused as a FIFO, so the loader judges the type of the file the link leads
    // to.
    ASSERT_TRUE(QFile::link(fifo, dir.filePath("link.csv")));
    const struct {
        QString path;
        const char *message;
    } cases[] = {
        {fifo, "não é um arquivo comum (é um FIFO)"},
        {dir.filePath("link.csv"), "não é um arquivo comum (é um FIFO)"},
        {"/dev/null", "não é um arquivo comum (é um dispositivo)"},
        {dir.path(), "não é um arquivo comum (é uma pasta)"},
        {dir.filePath("nao-existe.csv"), "arquivo não encontrado"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        FifoUnblocker unblocker(c.path);
        try {
            LoadCsvFile(c.path);
            ADD_FAILURE() << "it was read";
        } catch (const CsvError &error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // neededUnblocking must stay false for every path, so refusing a path must never leave the
        // loader waiting on it.
        EXPECT_FALSE(unblocker.neededUnblocking);
    }
}

TEST(CsvLoad, AFileReadInPiecesGivesWhatItsWholeDataGives)
{
    const ReadingHistory history = MixedHistory();
    // The locale export is followed by three rows whose titles hold 3 MiB, 700000 and 1 semicolons
    // and then a line feed and a quote. Their quoted cells therefore run across the pieces the
    // file is read in.
    std::string data = CsvText(history, CsvStyle::Locale, PtBr);
    ReadingHistory longRows;
    for (const std::size_t length : {std::size_t(3) << 20, std::size_t(700'000), std::size_t(1)})
        longRows.Add(1797001301250, -180, DecodeFrame(0x10, 0x01), std::string(length, ';') + "\n\"", 2, 1, "V");
    const std::string longText = CsvText(longRows, CsvStyle::Locale, PtBr);
    // Only the rows are appended; everything up to the first line feed, which ends longText's
    // header, is dropped.
    data += longText.substr(longText.find('\n') + 1);
    while (data.size() < (5u << 20))
        data += "2026-12-11T12:00:01,250-03:00;1;0;x;1;1;1;V;x\r\n";
    // The data ends with a torn row that has no line end, as in the earlier test.
    data += "2026-12-11T12:00:02.250-03:00;1;0;Canal 1;25";
    QTemporaryDir dir;
    const QString path = dir.filePath("pedacos.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(data.data(), qint64(data.size())), qint64(data.size()));
    }
    std::vector<int> reports;
    const auto fromFile = LoadCsvFile(path, [&](int permille) {
        reports.push_back(permille);
        return true;
    });
    const auto whole = LoadCsv(data);
    ASSERT_TRUE(fromFile.has_value() && whole.has_value());
    // The three long-title rows are kept alongside the 500 readings.
    EXPECT_EQ(fromFile->history->Size(), history.Size() + 3);
    ASSERT_EQ(fromFile->history->Size(), whole->history->Size());
    for (std::size_t i = 0; i < whole->history->Size(); ++i)
        ASSERT_EQ(CsvRow(CsvRecordOf(*fromFile->history, fromFile->history->At(i), PtBr), CsvStyle::Plain, "."),
                  CsvRow(CsvRecordOf(*whole->history, whole->history->At(i), PtBr), CsvStyle::Plain, "."))
            << "row " << i;
    EXPECT_GT(fromFile->badRows, 1000u);
    EXPECT_EQ(fromFile->badRows, whole->badRows);
    EXPECT_EQ(fromFile->problems, whole->problems);
    // Progress is reported at least three times, never goes down and ends at exactly 1000.
    EXPECT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 1000);
}

// The file was mapped into memory, and a file cut short under the loader
// killed the program with a bus error.
TEST(CsvLoad, AFileCutShortWhileItLoadsEndsTheLoadWithAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("encolhe.csv");
    const std::string row = "2026-12-11T12:00:01.250-03:00,1,0,Canal 1,512,2.5,2.5,V,\"2,500 V\"\r\n";
    std::string data = CsvHeader(CsvStyle::Plain, CsvColumns::IsoTimeOnly);
    // The file is at least 12 MiB, large enough that progress is reported while rows are still
    // ahead.
    while (data.size() < (12u << 20))
        data += row;
    const struct {
        int atPermille;
        double keep;
    } cases[] = {{0, 0}, {0, 0.25}, {300, 0.5}, {500, 0.6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.atPermille) + " " + std::to_string(c.keep));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(data.data(), qint64(data.size())), qint64(data.size()));
        }
        // cut records that the callback reached atPermille and resized the file once. It is
        // checked after the load, so a case cannot pass without cutting.
        bool cut = false;
        try {
            LoadCsvFile(path, [&](int permille) {
                if (!cut && permille >= c.atPermille) {
                    cut = true;
                    EXPECT_TRUE(QFile::resize(path, qint64(data.size() * c.keep)));
                }
                return true;
            });
            ADD_FAILURE() << "the load did not see the file change";
        } catch (const CsvError &error) {
            EXPECT_EQ(std::string(error.what()), "o arquivo mudou enquanto era lido");
        }
        EXPECT_TRUE(cut);
    }
}

TEST(CsvLoad, CancelledLoadGivesNothing)
{
    const std::string data = CsvText(MixedHistory(), CsvStyle::Plain, PtBr);
    // A callback that refuses at its first report cancels the load, which then returns no record.
    EXPECT_FALSE(LoadCsv(data, [](int) { return false; }).has_value());
}

} // namespace
