/*
 * Tests reading and saving the MQTT settings of a Varnix.ini in a fresh temporary folder. The
 * fixture writes and reads the file's raw bytes and supplies FirstStart, a sample file from the
 * source tree. Each test appends an [MQTT] section to that sample before calling ReadMqttSettings
 * or SaveMqttSettings. The checks cover defaults and fallbacks for missing or bad values, round
 * trips, which keys a save adds or keeps, sections left untouched, and the file's permissions when
 * a password is stored.
 */
#include "config/configuration.h"
#include "config/mqttsettings.h"

#include "tests/support/qtprint.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace varnix;

namespace {

// Each test gets its own QTemporaryDir, removed along with the fixture, so files never carry over
// between tests.
class MqttSettingsFile : public testing::Test {
protected:
    QString Path() const { return dir.filePath("Varnix.ini"); }
    // Replaces the whole file with text. The ASSERT ends only this helper, not the calling test.
    void Write(const QByteArray &text)
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray Read() const
    {
        QFile file(Path());
        // A missing or unreadable file reads as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray FirstStart() const
    {
        // The sample is resolved through SourceFile. An empty result means it could not be opened.
        QFile file(SourceFile("tests/config/data/first-start.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(MqttSettingsFile, DefaultsWhenFileOrKeysAreMissing)
{
    // The name given sets the default topic, here "varnix/bancada-3".
    const MqttSettings defaults = DefaultMqttSettings("bancada-3");
    EXPECT_EQ(defaults.topic, "varnix/bancada-3");
    EXPECT_EQ(defaults.port, 1883);
    EXPECT_FALSE(defaults.active);
    EXPECT_FALSE(defaults.tls);
    // With no file in the folder yet, every field reads as its default.
    EXPECT_EQ(ReadMqttSettings(Path(), "bancada-3"), defaults);

    struct Case {
        QByteArray section;
        int port;
    };
    // The port falls back to 1883, or to 8883 when TLS=1, whenever Porta is absent, out of range
    // (70000) or not a number (abc). Only a valid value such as 1884 is taken.
    const Case cases[] = {
        {"", 1883},
        {"[MQTT]\r\nTLS=1\r\n", 8883},
        {"[MQTT]\r\nPorta=70000\r\n", 1883},
        {"[MQTT]\r\nPorta=abc\r\nTLS=1\r\n", 8883},
        {"[MQTT]\r\nPorta=1884\r\n", 1884},
    };
    for (const Case &c : cases) {
        Write(FirstStart() + c.section);
        EXPECT_EQ(ReadMqttSettings(Path(), "h").port, c.port) << c.section.toStdString();
    }
}

TEST_F(MqttSettingsFile, ATopicThatCannotBePublishedUnderReadsAsTheDefault)
{
    // Only the usable topic lab/b2 is kept. An empty topic, a bare slash, a wildcard or a leading
    // $ reads as the default "varnix/h".
    const std::pair<QByteArray, QString> cases[] = {
        {"T\xF3pico=lab/b2\r\n", "lab/b2"},
        {"T\xF3pico=\r\n", "varnix/h"},
        {"T\xF3pico=/\r\n", "varnix/h"},
        {"T\xF3pico=varnix/#\r\n", "varnix/h"},
        {"T\xF3pico=$SYS/x\r\n", "varnix/h"},
    };
    for (const auto &[line, topic] : cases) {
        Write(FirstStart() + "[MQTT]\r\n" + line);
        EXPECT_EQ(ReadMqttSettings(Path(), "h").topic, topic) << line.toStdString();
    }
}

TEST_F(MqttSettingsFile, SavedSettingsReadBack)
{
    MqttSettings plain = DefaultMqttSettings("h");
    plain.server = "broker.lab";
    plain.active = true;
    // Sets every field, with accents, blanks and symbols in the texts, so the round trip must keep
    // each one.
    MqttSettings full;
    full.server = "10.0.0.7";
    full.port = 8884;
    full.tls = true;
    full.caFile = "/etc/ssl/lab/ca.crt";
    full.user = "técnico";
    full.password = "s3nh@ çá";
    full.topic = "laboratório/bancada 2";
    full.active = true;
    full.homeAssistant = true;
    for (const MqttSettings &settings : {plain, full}) {
        Write(FirstStart());
        SaveMqttSettings(Path(), settings, "h");
        EXPECT_EQ(ReadMqttSettings(Path(), "h"), settings);
        // Saving appends the section and leaves the sample's bytes in front of it unchanged.
        EXPECT_TRUE(Read().startsWith(FirstStart())) << "the sections before stay as they were";
        EXPECT_TRUE(Read().contains("[MQTT]\r\nServidor="));
    }
}

TEST_F(MqttSettingsFile, NoSectionForAUserWhoNeverPublishes)
{
    Write(FirstStart());
    SaveMqttSettings(Path(), DefaultMqttSettings("h"), "h");
    // Saving the defaults when there is no section yet leaves the file byte for byte as it was.
    EXPECT_EQ(Read(), FirstStart());

    // Once there, the section follows every save, back to the defaults too.
    MqttSettings on = DefaultMqttSettings("h");
    on.active = true;
    SaveMqttSettings(Path(), on, "h");
    SaveMqttSettings(Path(), DefaultMqttSettings("h"), "h");
    EXPECT_EQ(ReadMqttSettings(Path(), "h"), DefaultMqttSettings("h"));
    // A section once written is rewritten with the defaults rather than removed, so Ativa=0 stays.
    EXPECT_TRUE(Read().contains("Ativa=0"));

    // No file, no save: "Salvar" reports the missing file on its own.
    QFile::remove(Path());
    SaveMqttSettings(Path(), on, "h");
    // Saving to a missing file creates nothing.
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(MqttSettingsFile, HomeAssistantIsWrittenOnlyOnceUsed)
{
    // A complete section without the HomeAssistant key, which reads as false.
    const QByteArray section = "[MQTT]\r\nServidor=broker.lab\r\nPorta=1883\r\nTLS=0\r\nCA=\r\nUsu\xE1rio=\r\nSenha=\r\n"
                               "T\xF3pico=lab/b2\r\nAtiva=1\r\n";
    Write(FirstStart() + section);
    MqttSettings settings = ReadMqttSettings(Path(), "h");
    EXPECT_FALSE(settings.homeAssistant);
    SaveMqttSettings(Path(), settings, "h");
    // Saving it unchanged gives the same bytes, so the key is not added while it is false.
    EXPECT_EQ(Read(), FirstStart() + section);

    settings.homeAssistant = true;
    SaveMqttSettings(Path(), settings, "h");
    // Turning it on appends the key after Ativa.
    EXPECT_TRUE(Read().endsWith("Ativa=1\r\nHomeAssistant=1\r\n"));
    EXPECT_TRUE(ReadMqttSettings(Path(), "h").homeAssistant);

    // Once there, it follows the switch.
    settings.homeAssistant = false;
    SaveMqttSettings(Path(), settings, "h");
    EXPECT_TRUE(Read().endsWith("HomeAssistant=0\r\n"));
    EXPECT_FALSE(ReadMqttSettings(Path(), "h").homeAssistant);
}

TEST_F(MqttSettingsFile, APasswordMakesTheFileTheOwnersAlone)
{
    // The group and others read and write bits. A private file has none of them.
    const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    struct Case {
        QString password;
        bool private_;
    };
    // An empty password keeps the starting permissions, which include group and others read. A
    // password clears every bit in others.
    for (const Case &c : {Case{"", false}, Case{"segredo", true}}) {
        Write(FirstStart());
        // Starts at 0644 so that any change a save makes to the permissions shows.
        QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther);
        MqttSettings settings = DefaultMqttSettings("h");
        settings.user = "u";
        settings.password = c.password;
        SaveMqttSettings(Path(), settings, "h");
        EXPECT_EQ((QFile::permissions(Path()) & others) == 0, c.private_) << c.password.toStdString();
    }
}
