#pragma once

// Moving the settings between "Varnix.ini" and the configuration page's
// fields. Each operation opens the file, works and releases it, and sees the
// file as it is on disk at that moment.

#include "config/configurationfields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TIniFile;

namespace varnix {

inline const QStringList PortNames = {"COM1", "COM2", "COM3", "COM4", "COM5"};

// The longest board or channel title the settings file gives back: a read
// cuts every value there (TIniFile::MaxValueLength), so a title field holds
// no more than this.
inline constexpr int MaxTitleLength = 2047;

// The executable's directory, which ends in a separator, then a further
// separator and the name, as the Windows program formed it; file functions
// take the pair as one, and the write-error message shows it so.
QString ConfigurationPath(const QString &executableDir);

// A regular file, or a link to one; a folder, FIFO or device counts as absent.
bool ConfigurationFilePresent(const QString &path);

// File to fields; writes the first-start values when the file is absent
// (the fields then keep the values they start with). Returns the file's
// bytes as read or written.
QByteArray LoadConfiguration(const QString &path, ConfigurationFields &fields);

enum class SaveResult { Saved, FileMissing, ChangedOnDisk };
// Fields to file, only when the file exists. Throws EIniFileException when it
// cannot be written; the file is then left as it was.
SaveResult SaveConfiguration(const QString &path, const ConfigurationFields &fields);
// The same, but a file whose bytes are no longer `seen`, those this monitor
// last read or wrote, is left alone with ChangedOnDisk unless `overwrite`
// says to write over it. After a save `seen` holds the bytes written.
// sections(ini) adds sections of our own to the same write.
SaveResult SaveConfiguration(const QString &path, const ConfigurationFields &fields, std::optional<QByteArray> &seen,
                             bool overwrite, const std::function<void(TIniFile &)> &sections = {});

// File to fields again, all but the board title; nothing when the file is
// absent. Returns the bytes read.
std::optional<QByteArray> ReloadConfiguration(const QString &path, ConfigurationFields &fields);

// The five saved channel titles, for the readings page's labels; nothing when
// the file is absent, and the labels then stay as they are.
std::optional<QStringList> ReadChannelTitles(const QString &path);

// The five saved channel units, for the chart's legend; nothing when the file is absent.
std::optional<QStringList> ReadChannelUnits(const QString &path);

} // namespace varnix
