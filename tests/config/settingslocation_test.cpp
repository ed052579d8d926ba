/*
 * Checks where the settings file goes, first as a pure rule over SettingsPlace and then on disk.
 * The rule gets whether a file already sits beside the executable, whether that folder can be
 * written, and the XDG_CONFIG_HOME and home values; the tests check the chosen path and whether it
 * lies in the user's configuration. The disk tests set XDG_CONFIG_HOME through ConfigHome and,
 * where the system allows, make the executable's folder immutable. Loading with NoFields then
 * shows what the first start writes or which error it raises.
 */
#include "config/configuration.h"
#include "config/inifile.h"
#include "config/settingslocation.h"

#include "tests/support/qtprint.h"
#include "tests/support/testpaths.h"
#include "tests/support/unwritable.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

using namespace varnix;

namespace {

struct LocationCase {
    const char *name;
    SettingsPlace place;
    QString path;
    bool inUserConfig;
};

void PrintTo(const LocationCase &c, std::ostream *os)
{
    *os << c.name;
}

// Fills SettingsPlace in the order its aggregate takes the values, so most rows can leave the
// folder at /usr/bin.
SettingsPlace Place(bool fileBeside, bool writable, const QString &xdg, const QString &home,
                    const QString &executableDir = "/usr/bin")
{
    return {executableDir, fileBeside, writable, xdg, home};
}

// The folder is joined to the file name with a separator even when it already ends in one, hence
// /opt/varnix//Varnix.ini. The user's configuration is chosen only for a read-only folder with no
// file beside it: an absolute XDG_CONFIG_HOME wins, a relative one falls back to home plus
// .config, and with no absolute home the file stays beside the executable.
const LocationCase Cases[] = {
    {"file beside a read-only folder", Place(true, false, "/x/cfg", "/home/ana"), "/usr/bin//Varnix.ini", false},
    {"file beside a writable folder", Place(true, true, "/x/cfg", "/home/ana"), "/usr/bin//Varnix.ini", false},
    {"no file, writable folder", Place(false, true, "/x/cfg", "/home/ana"), "/usr/bin//Varnix.ini", false},
    {"folder already ending in a separator", Place(false, true, "", "/home/ana", "/opt/varnix/"),
     "/opt/varnix//Varnix.ini", false},
    {"read-only folder, XDG_CONFIG_HOME set", Place(false, false, "/x/cfg", "/home/ana"), "/x/cfg/Varnix/Varnix.ini",
     true},
    {"XDG_CONFIG_HOME ending in a separator", Place(false, false, "/x/cfg/", "/home/ana"),
     "/x/cfg/Varnix/Varnix.ini", true},
    {"XDG_CONFIG_HOME unset", Place(false, false, "", "/home/ana"), "/home/ana/.config/Varnix/Varnix.ini", true},
    {"XDG_CONFIG_HOME relative, ignored", Place(false, false, "cfg", "/home/ana"),
     "/home/ana/.config/Varnix/Varnix.ini", true},
    {"home is the root", Place(false, false, "", "/"), "/.config/Varnix/Varnix.ini", true},
    {"no home at all", Place(false, false, "", ""), "/usr/bin//Varnix.ini", false},
    {"relative home", Place(false, false, "", "ana"), "/usr/bin//Varnix.ini", false},
};

class SettingsLocationRule : public testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocationRule, ChoosesTheFile)
{
    const LocationCase &c = GetParam();
    const SettingsLocation location = ChooseSettingsLocation(c.place);
    EXPECT_EQ(location.path, c.path);
    EXPECT_EQ(location.inUserConfig, c.inUserConfig);
}

// Turns every byte that is not a letter or digit into an underscore, as gtest names allow nothing
// else; the unsigned char cast keeps isalnum defined above 127.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsLocationRule, testing::ValuesIn(Cases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Sets XDG_CONFIG_HOME for one test and puts back what was there.
class ConfigHome {
public:
    // Saves the old value only when the variable was set, so the destructor can tell an unset
    // variable from one set to empty.
    explicit ConfigHome(const QString &value)
    {
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
            saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(value));
    }
    ~ConfigHome()
    {
        if (saved_)
            qputenv("XDG_CONFIG_HOME", *saved_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

private:
    std::optional<QByteArray> saved_;
};


// Configuration fields that hold nothing: getters give empty text, record flags read true and
// setters drop what they get, so what loading does shows in the file.
struct NoFields : ConfigurationFields {
    QString BoardTitle() const override { return {}; }
    void SetBoardTitle(const QString &) override {}
    QString PortText() const override { return {}; }
    void SelectPort(int) override {}
    bool RecordFlag(int) const override { return true; }
    void SetRecordFlag(int, bool) override {}
    QString Title(int) const override { return {}; }
    void SetTitle(int, const QString &) override {}
    QString PrecisionText(int) const override { return {}; }
    void SetPrecisionText(int, const QString &) override {}
    QString Ratio(int) const override { return {}; }
    void SetRatio(int, const QString &) override {}
    QString Unit(int) const override { return {}; }
    void SetUnit(int, const QString &) override {}
};

// A temporary folder can be written, so the file stays beside the executable and no configuration
// folder is made.
TEST(SettingsLocationOnDisk, AWritableFolderKeepsTheFileBesideTheExecutable)
{
    QTemporaryDir executableDir;
    QTemporaryDir configHome;
    ConfigHome env(configHome.filePath("config"));
    const SettingsLocation location = PrepareSettingsLocation(executableDir.path());
    EXPECT_EQ(location.path, ConfigurationPath(executableDir.path()));
    EXPECT_FALSE(QFileInfo::exists(configHome.filePath("config")));
}

// The installed case: the executable's folder cannot be written, so the first
// start makes the folder and the first-start file in the user's configuration.
TEST(SettingsLocationOnDisk, AReadOnlyFolderSendsTheFileToTheUsersConfiguration)
{
    ImmutableCapableDir executableDir;
    if (!executableDir.IsValid())
        GTEST_SKIP() << executableDir.Why();
    ASSERT_TRUE(executableDir.MakeImmutable(executableDir.Path()));
    QTemporaryDir configHome;
    ConfigHome env(configHome.filePath("config"));

    // PrepareSettingsLocation already makes the Varnix folder under XDG_CONFIG_HOME, before any
    // file is written.
    const SettingsLocation location = PrepareSettingsLocation(executableDir.Path());
    EXPECT_EQ(location.path, configHome.filePath("config/Varnix/Varnix.ini"));
    EXPECT_TRUE(QFileInfo(configHome.filePath("config/Varnix")).isDir());

    NoFields fields;
    LoadConfiguration(location.path, fields);
    // Loading from the absent file writes the first-start contents byte for byte, and nothing
    // beside the executable.
    EXPECT_EQ(ReadBytes(location.path), ReadBytes(SourceFile("tests/config/data/first-start.ini")));
    EXPECT_FALSE(QFileInfo::exists(ConfigurationPath(executableDir.Path())));
}

TEST(SettingsLocationOnDisk, AFileBesideAReadOnlyExecutableIsStillUsed)
{
    ImmutableCapableDir executableDir;
    if (!executableDir.IsValid())
        GTEST_SKIP() << executableDir.Why();
    // The file is made before the folder is made immutable; found there, it is used even though
    // the folder is read-only.
    const QString beside = ConfigurationPath(executableDir.Path());
    QFile file(beside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(executableDir.MakeImmutable(executableDir.Path()));
    QTemporaryDir configHome;
    ConfigHome env(configHome.filePath("config"));

    EXPECT_EQ(PrepareSettingsLocation(executableDir.Path()).path, beside);
    EXPECT_FALSE(QFileInfo::exists(configHome.filePath("config")));
}

// A configuration folder that cannot be made shows up at the first write,
// whose message names the file in use.
TEST(SettingsLocationOnDisk, AnUnmakeableConfigurationFolderIsNamedByTheWriteError)
{
    ImmutableCapableDir executableDir;
    if (!executableDir.IsValid())
        GTEST_SKIP() << executableDir.Why();
    ASSERT_TRUE(executableDir.MakeImmutable(executableDir.Path()));
    // XDG_CONFIG_HOME points inside the immutable folder, so the configuration folder cannot be
    // made, yet PrepareSettingsLocation still returns a path there.
    ConfigHome env(executableDir.FilePath("config"));

    const SettingsLocation location = PrepareSettingsLocation(executableDir.Path());
    EXPECT_EQ(location.path, executableDir.FilePath("config/Varnix/Varnix.ini"));
    NoFields fields;
    try {
        // The failure surfaces only when loading writes the first-start file, as an
        // EIniFileException naming that path; FAIL ends the test if nothing is thrown.
        LoadConfiguration(location.path, fields);
        FAIL() << "no error";
    } catch (const EIniFileException &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Unable to write to " + location.path);
    }
}

} // namespace
