#pragma once

// What the window's program and the logger do alike with their command
// lines: the settings file of --config, and the answer to --help, --version
// or a mistake. Each program keeps its own other options and exit statuses.

#include <QString>
#include <QStringList>

namespace varnix {

// Why the value of --config (or -c) cannot be taken, or nothing. A value
// given as the next argument that starts with "-" is refused: it is far
// likelier a forgotten file name than a file named "-x", which is given as
// --config=-x. separate: the value was the next argument, not after "=".
QString ConfigValueRefusal(const QString &option, const QString &value, bool separate, bool alreadyGiven);

// The settings file as an absolute, clean path.
QString SettingsFileOf(const QString &value, const QString &currentDir);

// "<program> <version>\n".
QString VersionText(const QString &program, const char *version);

// Writes an answer instead of running: help and version on the standard
// output, a mistake on the standard error. false when it could not be
// written, which the program must not take for success: a script that reads
// the version would get nothing. Says so on the standard error then.
bool WriteAnswer(const QString &program, const QString &text, bool mistake);

} // namespace varnix
