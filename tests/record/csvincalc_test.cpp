// Exports with hostile titles and units, opened in LibreOffice Calc
// (headless, through tools/check-csv-in-calc.py): numbers are numbers, texts
// are texts, nothing is a formula, and hora_local is a date and time when
// Calc detects dates. Skipped where LibreOffice is not installed.

#include "record/csvexport.h"

#include "tests/support/ptbr.h"
#include "tests/support/qtprint.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace varnix;

namespace {

TEST(CsvInCalc, NumbersStayNumbersAndNoTextBecomesAFormula)
{
    ReadingHistory history;
    const char *titles[] = {"=HYPERLINK(\"http://127.0.0.1/x\",\"clique\")", "+SUM(1;2)", "-2+3", "@A1", "\tTAB", "'=1+1",
                            "Canal 1"};
    const char *units[] = {"=1+1", "V", "-V", "@", "+", "\r=2", "°C"};
    std::int64_t t = 1797001201250;
    for (int i = 0; i < 7; ++i)
        for (const unsigned count : {0u, 1u, 512u, 1023u})
            history.Add(t += 250, -180, DecodeFrame(static_cast<std::uint8_t>(count), static_cast<std::uint8_t>((i % 5) << 4 | count >> 8)),
                        titles[i], 1 + i % 3, i % 2 ? -1.0L : 0.001L, units[i]);
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.csv"), local = dir.filePath("local.csv");
    ASSERT_TRUE(WriteCsvFile(plain, history, CsvStyle::Plain, PtBr));
    ASSERT_TRUE(WriteCsvFile(local, history, CsvStyle::Locale, PtBr));
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    // python3-uno belongs to the system's Python, whatever else is first on the path.
    check.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                {SourceFile("tools/check-csv-in-calc.py"), plain, local});
    ASSERT_TRUE(check.waitForFinished(180000));
    const QString output = QString::fromUtf8(check.readAll());
    if (check.exitCode() == 77)
        GTEST_SKIP() << output.trimmed().toStdString();
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output.count("28 rows checked"), 4) << output.toStdString();
    EXPECT_EQ(output.count("28 rows checked, hora_local as dates"), 2) << output.toStdString();
}

} // namespace
