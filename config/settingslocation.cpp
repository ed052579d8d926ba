/*
 * Decides which settings file a run uses. PlaceOf gathers the file system and environment facts
 * into a SettingsPlace, and ChooseSettingsLocation decides from that value alone, so the choice
 * can be tested without either. LocateSettings only chooses; PrepareSettingsLocation also makes
 * the user's folder when the choice lands there.
 */
#include "config/settingslocation.h"

#include "config/configuration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace varnix {

namespace {

// Relative values are to be ignored, as the XDG base directory rules say.
bool Absolute(const QString &path)
{
    // Only a leading slash counts, so "cfg" and "~/cfg" are ignored.
    return path.startsWith(QLatin1Char('/'));
}

QString UserConfigHome(const SettingsPlace &place)
{
    // An absolute XDG_CONFIG_HOME wins; otherwise HOME plus "/.config", e.g. /home/u/.config.
    if (Absolute(place.xdgConfigHome))
        return place.xdgConfigHome;
    if (Absolute(place.home))
        return place.home + QStringLiteral("/.config");
    return {};
}

QString HomeFromEnvironmentOrAccount()
{
    // An empty or unset HOME falls back to the account's entry in the password database.
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_dir);
    return {};
}

} // namespace

SettingsLocation ChooseSettingsLocation(const SettingsPlace &place)
{
    const QString beside = ConfigurationPath(place.executableDir);
    // A file beside the executable, or a folder that can take one, decides alone; the user's
    // configuration folder is not looked at.
    if (place.fileBesideExecutable || place.executableDirWritable)
        return {beside, false};
    const QString configHome = UserConfigHome(place);
    // Without a home there is nowhere better; the first write then names the path.
    if (configHome.isEmpty())
        return {beside, false};
    // cleanPath collapses a trailing slash in the folder, e.g. "/x/" plus "/Varnix/Varnix.ini"
    // gives /x/Varnix/Varnix.ini.
    return {QDir::cleanPath(configHome + QStringLiteral("/Varnix/Varnix.ini")), true};
}

namespace {

SettingsPlace PlaceOf(const QString &executableDir)
{
    SettingsPlace place;
    place.executableDir = executableDir;
    place.fileBesideExecutable = ConfigurationFilePresent(ConfigurationPath(executableDir));
    // access() tests with the process's real user and group IDs.
    place.executableDirWritable = ::access(QFile::encodeName(executableDir).constData(), W_OK) == 0;
    place.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    place.home = HomeFromEnvironmentOrAccount();
    return place;
}

} // namespace

SettingsLocation LocateSettings(const QString &executableDir)
{
    return ChooseSettingsLocation(PlaceOf(executableDir));
}

SettingsLocation PrepareSettingsLocation(const QString &executableDir)
{
    const SettingsLocation location = LocateSettings(executableDir);
    if (location.inUserConfig)
        QDir().mkpath(QFileInfo(location.path).path());
    return location;
}

} // namespace varnix
