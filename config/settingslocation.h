#pragma once

// Which settings file a run uses. The file beside the executable serves
// whenever it is there or can be made there (portable use, and the file the
// Windows program shares); an installed executable's folder is not the
// user's to write, so its settings go to the user's configuration folder.

#include <QString>

namespace varnix {

struct SettingsPlace {
    QString executableDir;
    bool fileBesideExecutable = false; // a file, not a folder, named Varnix.ini
    bool executableDirWritable = false;
    QString xdgConfigHome; // as the environment holds it, empty when unset
    QString home;
};

struct SettingsLocation {
    QString path;
    // The user's configuration folder is used; the folder holding the file
    // may have to be made first.
    bool inUserConfig = false;
};

SettingsLocation ChooseSettingsLocation(const SettingsPlace &place);

// Looks at the executable's folder and the environment, chooses, and makes
// the user's folder when that is where the file goes. A folder that cannot be
// made is left to the first write, whose error names the path.
SettingsLocation PrepareSettingsLocation(const QString &executableDir);
// The same choice, making nothing: for a program that only reads the file.
SettingsLocation LocateSettings(const QString &executableDir);

} // namespace varnix
