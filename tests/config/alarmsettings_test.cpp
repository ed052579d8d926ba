// The alarm limits: their numbers, the page's refusals, and [ALARMES] in the
// settings file.

#include "config/alarmsettings.h"
#include "config/inifile.h"
#include "config/savecheck.h"
#include "tests/support/files.h"
#include "tests/support/ptbr.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using varnix::AlarmSettings;
using varnix::AlarmTexts;
using varnix::ChannelLimits;

// A refused text is expected as nullopt.
struct NumberCase {
    const char *text;
    std::optional<double> value;
};

TEST(AlarmNumber, ReadWithAPointOrACommaAndNothingElse)
{
    // A point or a comma serves as the decimal mark, with spaces around, a leading sign or an
    // exponent. Refused are empty text, both marks together, two commas, inf, nan, 1e400 beyond
    // double range, a lone or doubled sign, an inner space and a unit after the number.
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
    // AlarmNumberText writes a point rather than a comma, and its text reads back as exactly the
    // same double, so a saved limit survives a reload unchanged.
    for (double value : {0.05, 4.9, -0.001, 1e-7, 123456.789, 0.0}) {
        SCOPED_TRACE(value);
        const QString text = varnix::AlarmNumberText(value);
        EXPECT_FALSE(text.contains(','));
        EXPECT_EQ(varnix::ParseAlarmNumber(text), value);
    }
    EXPECT_EQ(varnix::AlarmNumberText(0.05), "0.05");
}

// Puts the fields on index 1, the channel that messages call "Canal 2"; the other four keep their
// defaults.
AlarmTexts Channel2(varnix::ChannelLimitTexts fields)
{
    AlarmTexts texts;
    texts[1] = std::move(fields);
    return texts;
}

TEST(AlarmTexts, TheFieldsInTheLocalesFormatGiveTheLimits)
{
    // The fields run low critical, low, high, high critical, hysteresis, delay. An empty field
    // means no limit, and spaces around a number are dropped.
    const auto limits = varnix::ParseAlarmTexts(Channel2({"", "0,5", "4,5", " 4,9 ", "0,05", 3}), PtBr);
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
    settings.channels = varnix::ParseAlarmTexts(Channel2({"1", "1", "2", "2", "", 1}), PtBr);
    // An empty hysteresis reads back as "0", and a low equal to the low critical is kept.
    EXPECT_EQ(varnix::AlarmTextsOf(settings, PtBr)[1], (varnix::ChannelLimitTexts{"1", "1", "2", "2", "0", 1}));
    settings.channels = varnix::ParseAlarmTexts(Channel2({"", "0,5", "", "", "0,05", 1}), PtBr);
    EXPECT_EQ(varnix::AlarmTextsOf(settings, PtBr)[1].low, "0,5");
}

struct Refusal {
    varnix::ChannelLimitTexts fields;
    const char *named; // what the message must name
};

TEST(AlarmTexts, SalvarRefusesNamingTheChannelAndTheField)
{
    // Each message must name "Canal 2" and the field. The order rules: low at least low critical,
    // high strictly above low (so 2 and 2 fail), high critical at least high and at least low
    // critical. Hysteresis may not be negative, and the delay must lie from 1 to 100, so 0 and 101
    // fail.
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
            varnix::ParseAlarmTexts(Channel2(c.fields), PtBr);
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
    // Write rewrites the [ALARMES] section of the file at Path() through TIniFile and leaves other
    // sections in place, as the [HARDWARE] lines in the following test show.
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
    // Neither a missing file nor a file without [ALARMES] counts as the section read, and both
    // give the defaults with sound on.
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
    // Only channel 2's limits that are set are written, with a point, after the existing section,
    // followed by Som=1. No Canal2MinimoCritico appears because none is set.
    EXPECT_EQ(ReadBytes(Path()), "[HARDWARE]\r\nPorta=COM1\r\n[ALARMES]\r\nCanal2Minimo=0.5\r\nCanal2Maximo=4.5\r\n"
                                 "Canal2MaximoCritico=4.9\r\nCanal2Histerese=0.05\r\nCanal2Atraso=3\r\nSom=1\r\n");
    const auto saved = varnix::ReadAlarmSettings(Path());
    EXPECT_TRUE(saved.sectionRead);
    EXPECT_EQ(saved.settings, settings);

    // In these hand-written keys a comma and spaces are accepted, Canal5 maps to index 4, an empty
    // value means no limit, 100 is MaxDelay and Som=0 turns sound off.
    WriteBytes(Path(), "[ALARMES]\r\nCanal5MinimoCritico= -1,5 \r\nCanal5Atraso=100\r\nCanal1Maximo=\r\nSom=0\r\n");
    const auto odd = varnix::ReadAlarmSettings(Path());
    EXPECT_TRUE(odd.problems.isEmpty()) << odd.problems.join('\n').toStdString();
    EXPECT_EQ(odd.settings.channels[4].lowCritical, -1.5);
    EXPECT_EQ(odd.settings.channels[4].delay, ChannelLimits::MaxDelay);
    EXPECT_EQ(odd.settings.channels[0].high, std::nullopt);
    EXPECT_FALSE(odd.settings.sound);
}

// What a person typed into the file by hand is judged as the page's "Salvar"
// judges it: the channel watches nothing, and the refusal names it.
TEST_F(AlarmSection, ValuesThePageWouldRefuseAreNamedAndTheirChannelWatchesNothing)
{
    // Every case also writes a valid Canal1Maximo, to show that a refusal empties and marks only
    // channel 2 while channel 1 keeps 2.5. With low 1 and high 3 the distance is 2 and half of it
    // is 1, so a hysteresis of 1 is refused. A delay that is not a number gets the range message.
    const struct {
        const char *keys;
        const char *refusal;
    } cases[] = {
        {"Canal2Maximo=nan", "Canal 2, \"Máx.\": \"nan\" não é um número."},
        {"Canal2Maximo=inf", "Canal 2, \"Máx.\": \"inf\" não é um número."},
        {"Canal2Maximo=1e400", "Canal 2, \"Máx.\": \"1e400\" não é um número."},
        {"Canal2Minimo=4,5,6", "Canal 2, \"Mín.\": \"4,5,6\" não é um número."},
        {"Canal2Maximo=2 V", "Canal 2, \"Máx.\": \"2 V\" não é um número."},
        {"Canal2Maximo=3\r\nCanal2Atraso=0", "Canal 2, \"Atraso\": deve ficar entre 1 e 100 leituras."},
        {"Canal2Maximo=3\r\nCanal2Atraso=abc", "Canal 2, \"Atraso\": deve ficar entre 1 e 100 leituras."},
        {"Canal2Maximo=3\r\nCanal2Atraso=1000", "Canal 2, \"Atraso\": deve ficar entre 1 e 100 leituras."},
        {"Canal2Maximo=3\r\nCanal2Histerese=-0.1", "Canal 2, \"Histerese\": não pode ser negativa."},
        {"Canal2Minimo=4\r\nCanal2Maximo=3", "Canal 2, \"Máx.\": deve ser maior que \"Mín.\"."},
        {"Canal2Maximo=4\r\nCanal2MaximoCritico=3", "Canal 2, \"Máx. crítico\": deve ser maior ou igual a \"Máx.\"."},
        {"Canal2Minimo=1\r\nCanal2Maximo=3\r\nCanal2Histerese=1",
         "Canal 2, \"Histerese\": deve ser menor que a metade da distância entre os limites opostos (2); "
         "assim o alarme nunca terminaria."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        WriteBytes(Path(), QByteArray("[ALARMES]\r\nCanal1Maximo=2.5\r\n") + c.keys + "\r\n");
        const auto saved = varnix::ReadAlarmSettings(Path());
        ASSERT_EQ(saved.problems.size(), 1);
        EXPECT_EQ(saved.problems[0], QString::fromUtf8(c.refusal));
        EXPECT_FALSE(saved.settings.channels[1].Any());
        ASSERT_TRUE(saved.unusable[1]);
        EXPECT_FALSE(saved.unusable[0]);
        // The rest works as it did.
        EXPECT_EQ(saved.settings.channels[0].high, 2.5);
    }
}

TEST_F(AlarmSection, AHysteresisJustNarrowEnoughIsTaken)
{
    // 0.99 is just under half of 3 − 1 = 2, so it is accepted.
    WriteBytes(Path(), "[ALARMES]\r\nCanal3Minimo=1\r\nCanal3Maximo=3\r\nCanal3Histerese=0.99\r\n");
    const auto saved = varnix::ReadAlarmSettings(Path());
    EXPECT_TRUE(saved.problems.isEmpty()) << saved.problems.join('\n').toStdString();
    EXPECT_EQ(saved.settings.channels[2].hysteresis, 0.99);
}

TEST_F(AlarmSection, ALimitClearedOnThePageIsClearedInTheFile)
{
    AlarmSettings settings;
    settings.channels[2].high = 3;
    settings.channels[2].delay = 2;
    Write(settings);
    // Clearing writes Canal3Maximo with an empty value instead of leaving the old 3, and the delay
    // goes back to 1; a hysteresis of 0 writes no key.
    settings.channels[2] = ChannelLimits{};
    Write(settings);
    const auto saved = varnix::ReadAlarmSettings(Path());
    EXPECT_EQ(saved.settings, settings);
    EXPECT_EQ(ReadBytes(Path()), "[ALARMES]\r\nCanal3Maximo=\r\nCanal3Atraso=1\r\nSom=1\r\n");
}

} // namespace
