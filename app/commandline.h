#pragma once

// The program's options. Parsing needs no application object, so that
// --help and --version answer where no display is.

#include <QString>
#include <QStringList>

namespace varnix {

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    // Absolute; empty when the usual settings file serves.
    QString configurationFile;
    // What ShowHelp, ShowVersion and Fail print.
    QString text;
    // As the program was called, for its messages.
    QString program = QStringLiteral("Varnix");
};

// arguments as the program received them, its own name first; currentDir
// makes a relative settings file absolute.
CommandLine ParseCommandLine(const QStringList &arguments, const QString &currentDir);

QStringList ArgumentsOf(int argc, char *argv[]);

// Prints what the command line asks for instead of running: help and version
// on the standard output, a mistake on the standard error. Returns the exit
// code: 1 for a mistake, and for help or version that could not be written.
int Answer(const CommandLine &line);

} // namespace varnix
