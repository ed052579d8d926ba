// The alarm limits: their numbers, the page's refusals, and [ALARMES] in the
// settings file.

#include "config/alarmsettings.h"
#include "config/inifile.h"
#include "config/savecheck.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using varnix::AlarmSettings;
using varnix::AlarmTexts;
using varnix::ChannelLimits;

const varnix::NumberFormat Brazil{",", "."};

struct NumberCase {
    const char *text;
    std::optional<double> value;
};

TEST(AlarmNumber, ReadWithAPointOrACommaAndNothingElse)
{
    const NumberCase cases[] = {
        {"0.5", 0.5},   {"0,5", 0.5},     {" -1,25 ", -1.25}, {"+4.9", 4.9},     {"1e3", 1000.0},
        {"5", 5.0},     {"", std::nullopt}, {"abc", std::nullopt}, {"1,2,3", std::nullopt},
        {"1.2,3", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt}, {"1 2", std::nullopt},
        {"4,9 V", std::nullopt},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(varnix::ParseAlarmNumber(QString::fromUtf8(c.text)), c.value);
    }
    for (double value : {0.05, 4.9, -0.001, 1e-7, 123456.789, 0.0}) {
        SCOPED_TRACE(value);
        const QString text = varnix::AlarmNumberText(value);
        EXPECT_FALSE(text.contains(','));
        EXPECT_EQ(varnix::ParseAlarmNumber(text), value);
    }
    EXPECT_EQ(varnix::AlarmNumberText(0.05), "0.05");
}

AlarmTexts Channel2(varnix::ChannelLimitTexts fields)
{
    AlarmTexts texts;
    texts[1] = std::move(fields);
    return texts;
}

TEST(AlarmTexts, TheFieldsInTheLocalesFormatGiveTheLimits)
{
    const auto limits = varnix::ParseAlarmTexts(Channel2({"", "0,5", "4,5", " 4,9 ", "0,05", 3}), Brazil);
    EXPECT_EQ(limits[1].lowCritical, std::nullopt);
    EXPECT_EQ(limits[1].low, 0.5);
    EXPECT_EQ(limits[1].high, 4.5);
    EXPECT_EQ(limits[1].highCritical, 4.9);
    EXPECT_EQ(limits[1].hysteresis, 0.05);
    EXPECT_EQ(limits[1].delay, 3);
    EXPECT_FALSE(limits[0].Any());
    EXPECT_EQ(limits[0].hysteresis, 0);

    // Equal limits of two severities are allowed; the page shows them back as typed.
    AlarmSettings settings;
    settings.channels = varnix::ParseAlarmTexts(Channel2({"1", "1", "2", "2", "", 1}), Brazil);
    EXPECT_EQ(varnix::AlarmTextsOf(settings, Brazil)[1], (varnix::ChannelLimitTexts{"1", "1", "2", "2", "0", 1}));
    settings.channels = varnix::ParseAlarmTexts(Channel2({"", "0,5", "", "", "0,05", 1}), Brazil);
    EXPECT_EQ(varnix::AlarmTextsOf(settings, Brazil)[1].low, "0,5");
}

struct Refusal {
    varnix::ChannelLimitTexts fields;
    const char *named; // what the message must name
};

TEST(AlarmTexts, SalvarRefusesNamingTheChannelAndTheField)
{
    const Refusal cases[] = {
        {{"", "x", "", "", "", 1}, "\"Mín.\": \"x\" não é um número"},
        {{"", "", "4,5 V", "", "", 1}, "\"Máx.\": \"4,5 V\" não é um número"},
        {{"", "", "", "", "muito", 1}, "\"Histerese\""},
        {{"", "", "", "", "-0,1", 1}, "\"Histerese\": não pode ser negativa"},
        {{"1", "0,5", "", "", "", 1}, "\"Mín.\": deve ser maior ou igual a \"Mín. crítico\""},
        {{"", "2", "2", "", "", 1}, "\"Máx.\": deve ser maior que \"Mín.\""},
        {{"", "3", "2", "", "", 1}, "\"Máx.\": deve ser maior que \"Mín.\""},
        {{"", "", "4,5", "4", "", 1}, "\"Máx. crítico\": deve ser maior ou igual a \"Máx.\""},
        {{"5", "", "", "4", "", 1}, "\"Máx. crítico\": deve ser maior ou igual a \"Mín. crítico\""},
        {{"", "", "", "", "", 0}, "\"Atraso\""},
        {{"", "", "", "", "", 101}, "\"Atraso\""},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.named);
        try {
            varnix::ParseAlarmTexts(Channel2(c.fields), Brazil);
            ADD_FAILURE() << "accepted";
        } catch (const varnix::ConfigurationError &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Canal 2"), std::string::npos) << message;
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
        }
    }
}

class AlarmSection : public testing::Test {
protected:
    QString Path() const { return dir.filePath("Varnix.ini"); }
    void Write(const AlarmSettings &settings)
    {
        TIniFile ini(Path());
        varnix::WriteAlarmSettings(ini, settings);
        ini.UpdateFile();
    }
    QTemporaryDir dir;
};

TEST_F(AlarmSection, AbsentGivesTheDefaultsAndSaysSo)
{
    EXPECT_FALSE(varnix::ReadAlarmSettings(Path()).sectionRead);
    WriteBytes(Path(), "[HARDWARE]\r\nPorta=COM1\r\n");
    const auto saved = varnix::ReadAlarmSettings(Path());
    EXPECT_FALSE(saved.sectionRead);
    EXPECT_EQ(saved.settings, AlarmSettings{});
    EXPECT_TRUE(saved.settings.sound);
}

TEST_F(AlarmSection, WrittenWithAPointAndReadBackWithEitherMark)
{
    WriteBytes(Path(), "[HARDWARE]\r\nPorta=COM1\r\n");
    AlarmSettings settings;
    settings.channels[1].low = 0.5;
    settings.channels[1].high = 4.5;
    settings.channels[1].highCritical = 4.9;
    settings.channels[1].hysteresis = 0.05;
    settings.channels[1].delay = 3;
    settings.sound = true;
    Write(settings);
    EXPECT_EQ(ReadBytes(Path()), "[HARDWARE]\r\nPorta=COM1\r\n[ALARMES]\r\nCanal2Minimo=0.5\r\nCanal2Maximo=4.5\r\n"
                                 "Canal2MaximoCritico=4.9\r\nCanal2Histerese=0.05\r\nCanal2Atraso=3\r\nSom=1\r\n");
    const auto saved = varnix::ReadAlarmSettings(Path());
    EXPECT_TRUE(saved.sectionRead);
    EXPECT_EQ(saved.settings, settings);

    WriteBytes(Path(), "[ALARMES]\r\nCanal5MinimoCritico=-1,5\r\nCanal5Atraso=1000\r\nCanal1Maximo=lixo\r\nSom=0\r\n");
    const auto odd = varnix::ReadAlarmSettings(Path()).settings;
    EXPECT_EQ(odd.channels[4].lowCritical, -1.5);
    EXPECT_EQ(odd.channels[4].delay, ChannelLimits::MaxDelay);
    EXPECT_EQ(odd.channels[0].high, std::nullopt);
    EXPECT_FALSE(odd.sound);
}

TEST_F(AlarmSection, ALimitClearedOnThePageIsClearedInTheFile)
{
    AlarmSettings settings;
    settings.channels[2].high = 3;
    settings.channels[2].delay = 2;
    Write(settings);
    settings.channels[2] = ChannelLimits{};
    Write(settings);
    const auto saved = varnix::ReadAlarmSettings(Path());
    EXPECT_EQ(saved.settings, settings);
    EXPECT_EQ(ReadBytes(Path()), "[ALARMES]\r\nCanal3Maximo=\r\nCanal3Atraso=1\r\nSom=1\r\n");
}

} // namespace
