/*
 * Tests recording settings. ParseSplitByDay and ParseKeepDays are checked on single values.
 * ReadRecordingSettings, WriteRecordingSettings through a TIniFile, and RecordingSettingsProblem
 * are then checked on a file that starts as OldSection. A section without the Dividir and
 * ManterDias keys must read as splitByDay false and keepDays 0, and must be written back
 * unchanged. Once used, both keys are written and kept, and a bad value is reported with its key
 * and its section.
 */
#include "config/inifile.h"
#include "config/recordingsettings.h"

#include "tests/support/files.h"
#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace varnix;

namespace {

// A recording section with file, format and active keys but neither Dividir nor ManterDias. The
// bytes are given raw so that comparisons are exact.
const QByteArray OldSection = "[HARDWARE]\r\nPorta=COM1\r\n[GRAVA\xc7\xc3O]\r\nArquivo=/dados/registro.csv\r\nFormato=1\r\n"
                              "Ativa=1\r\n";

TEST(RecordingSettingsValues, DividirAndManterDiasAsTypedOrRefused)
{
    // Empty text reads as false and 0. Dividir takes only 0 or 1. ManterDias takes a whole number
    // from 0 to 36500, and "01" reads as 1. Negative, fractional, too large or worded values give
    // no value.
    const struct {
        const char *text;
        std::optional<bool> split;
        std::optional<int> keep;
    } cases[] = {
        {"", false, 0},
        {"0", false, 0},
        {"1", true, 1},
        {"2", std::nullopt, 2},
        {"7", std::nullopt, 7},
        {"36500", std::nullopt, 36500},
        {"36501", std::nullopt, std::nullopt},
        {"9999999", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"sim", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"1 dia", std::nullopt, std::nullopt},
        {"01", std::nullopt, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSplitByDay(QString::fromUtf8(c.text)), c.split);
        EXPECT_EQ(ParseKeepDays(QString::fromUtf8(c.text)), c.keep);
    }
}

TEST(RecordingSettingsFile, AnOldSectionReadsAsOneFileAndIsWrittenBackByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnix.ini");
    WriteBytes(path, OldSection);
    const auto settings = ReadRecordingSettings(path);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->splitByDay);
    EXPECT_EQ(settings->keepDays, 0);
    // A section without the keys has no problem to report.
    EXPECT_EQ(RecordingSettingsProblem(path), std::nullopt);
    {
        // Each TIniFile lives in its own block, so it is gone before the bytes are read back.
        TIniFile ini(path);
        WriteRecordingSettings(ini, *settings);
        ini.UpdateFile();
    }
    // Absent keys stay absent while the values are the ones they read as.
    EXPECT_EQ(ReadBytes(path), OldSection);
}

TEST(RecordingSettingsFile, BothKeysAreWrittenOnceUsedAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnix.ini");
    WriteBytes(path, OldSection);
    RecordingSettings settings = *ReadRecordingSettings(path);
    settings.splitByDay = true;
    settings.keepDays = 30;
    {
        TIniFile ini(path);
        WriteRecordingSettings(ini, settings);
        ini.UpdateFile();
    }
    // Both keys go at the end of the section, Dividir first.
    EXPECT_EQ(ReadBytes(path), OldSection + "Dividir=1\r\nManterDias=30\r\n");
    auto read = ReadRecordingSettings(path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->splitByDay);
    EXPECT_EQ(read->keepDays, 30);
    // Turned off again, the keys stay, saying so.
    read->splitByDay = false;
    read->keepDays = 0;
    {
        TIniFile ini(path);
        WriteRecordingSettings(ini, *read);
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadBytes(path), OldSection + "Dividir=0\r\nManterDias=0\r\n");
}

TEST(RecordingSettingsFile, AValueThatCannotBeUsedIsNamedWithItsKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnix.ini");
    const struct {
        QByteArray keys;
        const char *named;
    } cases[] = {
        {"Dividir=sim\r\n", "\"sim\" de Dividir"},
        {"Dividir=2\r\n", "\"2\" de Dividir"},
        {"Dividir=1\r\nManterDias=-3\r\n", "\"-3\" de ManterDias"},
        {"ManterDias=uma semana\r\n", "\"uma semana\" de ManterDias"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        // The whole file is rewritten for each case. The third case shows that a valid Dividir
        // does not hide a bad ManterDias.
        WriteBytes(path, OldSection + c.keys);
        const auto problem = RecordingSettingsProblem(path);
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(QString::fromUtf8(c.named))) << problem->toStdString();
        // The message also names the section.
        EXPECT_TRUE(problem->contains("[GRAVAÇÃO]")) << problem->toStdString();
    }
}

} // namespace
