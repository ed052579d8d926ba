/*
 * Checks reading and writing Varnix.ini into Fields. LoadConfiguration writes the first-start file
 * when none exists and otherwise fills the fields from the file. ReloadConfiguration refreshes the
 * fields from the file except the board title and creates nothing. SaveConfiguration writes the
 * fields back and keeps other sections and lines, or reports FileMissing. Texts reach the disk in
 * a single-byte encoding, as the expected bytes show.
 */
#include "config/configuration.h"
#include "config/inifile.h"
#include "tests/config/fields.h"

#include "tests/support/qtprint.h"
#include "tests/support/testpaths.h"
#include "tests/support/unwritable.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace varnix;

namespace {



// The expected bytes of a first-start file, kept in the source tree.
QByteArray Golden()
{
    return ReadBytes(SourceFile("tests/config/data/first-start.ini"));
}

class ConfigurationTest : public testing::Test {
protected:
    QString path() const { return ConfigurationPath(dir.path()); }
    void withFile(const QByteArray &bytes) { WriteBytes(path(), bytes); }

    QTemporaryDir dir;
    Fields fields;
};

// A separator is added after the folder unless it already ends in one, and then "/Varnix.ini"
// follows. So "/opt/varnix" gets two slashes and "/" gives "//Varnix.ini".
TEST(ConfigurationPath, DoublesTheSeparatorAfterTheExecutablesFolder)
{
    EXPECT_EQ(ConfigurationPath("/opt/varnix"), "/opt/varnix//Varnix.ini");
    EXPECT_EQ(ConfigurationPath("/"), "//Varnix.ini");
}

TEST_F(ConfigurationTest, FirstStartWritesTheFirstStartFileAndKeepsTheFields)
{
    // On first start the file is written but the fields keep what they had, so the unit stays
    // empty. A second start reads "volts" from the file and leaves it byte for byte unchanged.
    LoadConfiguration(path(), fields);
    EXPECT_EQ(ReadBytes(path()), Golden());
    EXPECT_EQ(fields.unit[0], "");
    EXPECT_EQ(fields.PortText(), "COM1");

    Fields restarted;
    LoadConfiguration(path(), restarted);
    EXPECT_EQ(restarted.unit, (std::array<QString, 5>{"volts", "volts", "volts", "volts", "volts"}));
    EXPECT_EQ(ReadBytes(path()), Golden());
}

TEST_F(ConfigurationTest, AnEmptyFileGivesTheReadDefaults)
{
    // Keys missing from an existing file take read defaults that differ from the first-start file:
    // COM3, unit "V", precision 3, ratio 1. An existing empty file is not written.
    withFile("");
    fields.unit.fill("x");
    LoadConfiguration(path(), fields);
    EXPECT_EQ(fields.boardTitle, "Placa de aquisição Varnix-S");
    EXPECT_EQ(fields.PortText(), "COM3");
    EXPECT_EQ(fields.record, (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(fields.title[4], "Canal 5");
    EXPECT_EQ(fields.precision[0], "3");
    EXPECT_EQ(fields.ratio[2], "1");
    EXPECT_EQ(fields.unit[3], "V");
    EXPECT_EQ(ReadBytes(path()), QByteArray());
}

TEST_F(ConfigurationTest, PortSelectionComparesByteForByte)
{
    // Section and key names match regardless of case and the value is trimmed, but the port name
    // must match exactly. An unmatched value loads as COM1 and on reload leaves the field at COM4.
    // A missing key loads as COM3 and reloads as COM1.
    const struct {
        const char *stored;
        const char *atStart;
        const char *onReload;
    } cases[] = {
        {"[HARDWARE]\r\nPorta=COM2\r\n", "COM2", "COM2"},
        {"[HARDWARE]\r\nPorta=COM5\r\n", "COM5", "COM5"},
        {"[HARDWARE]\r\nPorta=com2\r\n", "COM1", "COM4"},
        {"[HARDWARE]\r\nPorta=COM6\r\n", "COM1", "COM4"},
        {"[hardware]\r\nporta = COM2 \r\n", "COM2", "COM2"},
        {"[HARDWARE]\r\n", "COM3", "COM1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        withFile(c.stored);
        Fields started;
        LoadConfiguration(path(), started);
        EXPECT_EQ(started.PortText(), c.atStart);
        Fields edited;
        edited.port = 3;
        ReloadConfiguration(path(), edited);
        EXPECT_EQ(edited.PortText(), c.onReload);
    }
}

TEST_F(ConfigurationTest, ValueFormsOfPrecisionAndRecordFlag)
{
    // Precision accepts 0x and $ hexadecimal prefixes and a negative number, and text that is no
    // number, or empty text, gives 3. Registrar unticks only for a value that reads as zero, so
    // "no", "-1" and empty text all tick it.
    const struct {
        const char *precision;
        const char *registrar;
        const char *shownPrecision;
        bool ticked;
    } cases[] = {
        {"2", "0", "2", false},     {"0x2", "1", "2", true},  {"$2", "2", "2", true}, {"abc", "-1", "3", true},
        {"", "no", "3", true},      {"7", "", "7", true},     {" -1", "0x0", "-1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.precision << " / " << c.registrar);
        withFile(QByteArray("[CANAL 2]\r\nPrecis\xe3o=") + c.precision + "\r\nRegistrar=" + c.registrar + "\r\n");
        Fields loaded;
        LoadConfiguration(path(), loaded);
        EXPECT_EQ(loaded.precision[1], c.shownPrecision);
        EXPECT_EQ(loaded.record[1], c.ticked);
    }
}

TEST_F(ConfigurationTest, SaveWritesTheFieldsAndKeepsWhatItDoesNotOwn)
{
    // The comment line, the Velocidade key and [PORTAS] with bare LF line ends must survive
    // untouched, while a new [SOFTWARE] section takes the board title.
    withFile("; bench 3\r\n[HARDWARE]\r\nPorta=COM1\r\nVelocidade=9600\r\n[PORTAS]\nCOM2=/dev/ttyUSB0\n");
    fields.boardTitle = "Bancada €";
    fields.port = 1;
    fields.title[0] = "";
    fields.precision[1] = "7";
    fields.ratio[2] = "0,5";
    fields.unit[3] = "°C";
    fields.record[4] = false;
    ASSERT_EQ(SaveConfiguration(path(), fields), SaveResult::Saved);

    const QByteArray saved = ReadBytes(path());
    EXPECT_TRUE(saved.startsWith("; bench 3\r\n[HARDWARE]\r\nPorta=COM2\r\nVelocidade=9600\r\n[PORTAS]\nCOM2=/dev/ttyUSB0\n"))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains("[SOFTWARE]\r\nT\xedtulo=Bancada \x80\r\n"));
    EXPECT_TRUE(saved.contains("Unidade=\xb0" "C\r\n"));

    Fields reloaded;
    LoadConfiguration(path(), reloaded);
    EXPECT_EQ(reloaded.boardTitle, "Bancada €");
    EXPECT_EQ(reloaded.PortText(), "COM2");
    EXPECT_EQ(reloaded.title[0], "");
    EXPECT_EQ(reloaded.precision[1], "7");
    EXPECT_EQ(reloaded.ratio[2], "0,5");
    EXPECT_EQ(reloaded.unit[3], "°C");
    EXPECT_FALSE(reloaded.record[4]);
    EXPECT_EQ(ReadChannelTitles(path())->at(0), "");
}

TEST_F(ConfigurationTest, ReloadRestoresAllButTheBoardTitle)
{
    LoadConfiguration(path(), fields);
    Fields edited;
    edited.boardTitle = "editado";
    edited.port = 3;
    edited.record.fill(false);
    edited.title.fill("t");
    edited.precision.fill("1");
    edited.ratio.fill("9");
    edited.unit.fill("u");
    // Everything but the board title comes back from the file, with each unit as "volts".
    ReloadConfiguration(path(), edited);
    EXPECT_EQ(edited.boardTitle, "editado");
    EXPECT_EQ(edited.PortText(), "COM1");
    EXPECT_EQ(edited.record, fields.record);
    EXPECT_EQ(edited.title, fields.title);
    EXPECT_EQ(edited.precision, fields.precision);
    EXPECT_EQ(edited.ratio, fields.ratio);
    EXPECT_EQ(edited.unit, (std::array<QString, 5>{"volts", "volts", "volts", "volts", "volts"}));
}

TEST_F(ConfigurationTest, AMissingFileIsNeitherCreatedNorReadAfterStart)
{
    fields.title[0] = "editado";
    // With no file, Save reports FileMissing, Reload changes nothing and no file appears.
    EXPECT_EQ(SaveConfiguration(path(), fields), SaveResult::FileMissing);
    ReloadConfiguration(path(), fields);
    EXPECT_EQ(fields.title[0], "editado");
    EXPECT_FALSE(ReadChannelTitles(path()).has_value());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(ConfigurationTest, TitlesAreCutAt2047Characters)
{
    withFile("[CANAL 1]\r\nT\xedtulo=" + QByteArray(3000, 'a') + "\r\n");
    // Reading cuts a 3000-character title to MaxTitleLength. A title saved one character longer
    // also reads back at that length, the board title included.
    EXPECT_EQ(ReadChannelTitles(path())->at(0), QString(2047, 'a'));
    EXPECT_EQ(MaxTitleLength, 2047);

    // Saved and read back, a title keeps MaxTitleLength characters, the board's too.
    for (const int length : {MaxTitleLength, MaxTitleLength + 1}) {
        fields.boardTitle = QString(length, QChar(0xE9));
        fields.title[1] = QString(length, 'b');
        ASSERT_EQ(SaveConfiguration(path(), fields), SaveResult::Saved);
        Fields read;
        LoadConfiguration(path(), read);
        EXPECT_EQ(read.boardTitle, QString(MaxTitleLength, QChar(0xE9))) << length;
        EXPECT_EQ(ReadChannelTitles(path())->at(1), QString(MaxTitleLength, 'b')) << length;
    }
}

TEST_F(ConfigurationTest, ADirectoryInThePlaceOfTheFileCannotBeWritten)
{
    // A folder named Varnix.ini makes the first-start write throw EIniFileException naming the
    // path, and Save then reports FileMissing.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Varnix.ini"));
    try {
        LoadConfiguration(path(), fields);
        FAIL() << "no error";
    } catch (const EIniFileException &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Unable to write to " + path());
    }
    EXPECT_EQ(SaveConfiguration(path(), fields), SaveResult::FileMissing);
}

TEST(ConfigurationUnwritable, AReadOnlyFileStaysAsItWas)
{
    ImmutableCapableDir dir;
    // The test is skipped where the test folder cannot make files immutable.
    if (!dir.IsValid())
        GTEST_SKIP() << dir.Why();
    const QString path = ConfigurationPath(dir.Path());
    Fields fields;
    LoadConfiguration(path, fields);
    const QByteArray before = ReadBytes(path);
    // With the file immutable, Save throws the write error and the file keeps its earlier bytes.
    ASSERT_TRUE(dir.MakeImmutable(path));
    fields.title[0] = "novo";
    try {
        SaveConfiguration(path, fields);
        FAIL() << "no error";
    } catch (const EIniFileException &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadBytes(path), before);
}

} // namespace
