/*
 * Writes small reading histories with WriteCsvFile and reads the file back with Python's csv
 * module. This checks the columns, quoting and number formats of the plain and locale styles. It
 * also checks that an export which is cancelled by its progress callback, or which fails on an
 * unwritable folder, leaves no file behind.
 */
#include "record/csvexport.h"
#include "tests/support/ptbr.h"

#include "tests/support/qtprint.h"
#include "tests/support/unwritable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace varnix;

namespace {

ReadingHistory SampleHistory()
{
    ReadingHistory history;
    history.Add(1797001201250, -180, DecodeFrame(0xFF, 0x03), "Tensão, \"saída\"", 3, 0.001L, "mV");
    history.Add(1797001201700, -180, DecodeFrame(0x40, 0x10), "Canal 2", 2, -2, "A");
    history.Add(1797001202150, -180, DecodeFrame(0xFF, 0x53), "Tensão, \"saída\"", 3, 1, "v");
    return history;
}

// Python's csv module reads the file back; its rows come out one per line,
// fields joined by a tab.
QStringList ReadWithPython(const QString &path, const char *delimiter)
{
    QProcess python;
    python.start("python3", {"-c",
                             "import csv, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                             "    for row in csv.reader(f, delimiter=sys.argv[2]):\n"
                             "        print('\\t'.join(row))\n",
                             path, delimiter});
    // On a timeout or a nonzero exit this returns an empty list, which the size assertions then
    // report.
    if (!python.waitForFinished(10000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(CsvExport, PlainStyleReadsBackWithARealCsvReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("leituras.csv");
    WriteCsvFile(path, SampleHistory(), CsvStyle::Plain, PtBr);
    const QStringList rows = ReadWithPython(path, ",");
    ASSERT_EQ(rows.size(), 4) << "python3 could not read the file";
    EXPECT_EQ(rows[0], "data_hora\thora_local\tcanal\tcodigo\ttitulo\tcontagem\tvolts\tvalor\tunidade\ttexto");
    EXPECT_EQ(rows[1], "2026-12-11T12:00:01.250-03:00\t2026-12-11 12:00:01.250\t1\t0\tTensão, \"saída\"\t1023\t4.9951171875\t"
                       "4995.1171875\tmV\t4.995,117 mV");
    // The text cell of a negative value starts with an apostrophe, so that a spreadsheet does not
    // read "-0,16 A" as a formula.
    EXPECT_EQ(rows[2], "2026-12-11T12:00:01.700-03:00\t2026-12-11 12:00:01.700\t2\t1\tCanal 2\t64\t0.3125\t-0.15625\tA\t'-0,16 A");
    EXPECT_EQ(rows[3], "2026-12-11T12:00:02.150-03:00\t2026-12-11 12:00:02.150\t1\t5\tTensão, \"saída\"\t1023\t4.9951171875\t"
                       "4.9951171875\tv\t4,995 v");
}

TEST(CsvExport, LocaleStyleUsesSemicolonsAndTheDecimalComma)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("planilha.csv");
    WriteCsvFile(path, SampleHistory(), CsvStyle::Locale, PtBr);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("\xEF\xBB\xBF" "data_hora;hora_local;canal;"));
    const QStringList rows = ReadWithPython(path, ";");
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2], "2026-12-11T12:00:01.700-03:00\t2026-12-11 12:00:01,700\t2\t1\tCanal 2\t64\t0,3125\t-0,15625\tA\t'-0,16 A");
}

TEST(CsvExport, ACancelledExportLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("leituras.csv");
    ReadingHistory history;
    const std::string longTitle(2047, 'T');
    // Two texts of 2047 characters per row make the export long enough to report progress more
    // than once. The callback returns false on its second call, so the export stops with part of
    // the file written.
    for (int i = 0; i < 2000; ++i)
        history.Add(1797001201250 + i, -180, DecodeFrame(0xFF, 0x03), longTitle, 3, 1, longTitle);
    std::size_t calls = 0;
    EXPECT_FALSE(WriteCsvFile(path, history, CsvStyle::Plain, PtBr, [&](std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

TEST(CsvExport, AFailedExportLeavesNoFile)
{
    // The folder is made immutable so that no file can be created in it. Where that cannot be
    // done, the test is skipped with the reason given.
    ImmutableCapableDir dir;
    if (!dir.IsValid())
        GTEST_SKIP() << dir.Why();
    ASSERT_TRUE(dir.MakeImmutable(dir.Path()));
    const QString path = dir.FilePath("leituras.csv");
    try {
        WriteCsvFile(path, SampleHistory(), CsvStyle::Plain, PtBr);
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Unable to write to " + path);
    }
    // Hidden and system entries are listed too, so a leftover temporary file would also fail this
    // check.
    EXPECT_TRUE(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

} // namespace
