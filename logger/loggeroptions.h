#pragma once

// The logger's command line:
//   varnix-logger [--config ARQUIVO] [--interval SEGUNDOS] [--channels LISTA] [--output csv|json|none]
//   varnix-logger --read N [--config ARQUIVO] [--output text|json]
//   varnix-logger --help | --version
// Parsing is pure: it reads no file and needs no application object.

#include <QString>
#include <QStringList>

#include <vector>

namespace varnix {

struct LoggerOptions {
    enum class Action { Log, ReadOnce, ShowHelp, ShowVersion, Fail };
    enum class Output { Csv, Json, None, Text };

    Action action = Action::Log;
    // Absolute; empty when the window's rules find the file.
    QString configurationFile;
    int intervalSeconds = 5; // 0: no commands, only what the board sends
    // Empty: the channels whose record flag is ticked.
    std::vector<int> channels;
    Output output = Output::Csv;
    int readChannel = 0; // 1..5 with ReadOnce
    // What ShowHelp, ShowVersion and Fail print.
    QString text;
};

// Exit codes, as the manual page lists them.
inline constexpr int ExitNoAnswer = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitSettings = 3;
inline constexpr int ExitPort = 4;
// The standard output cannot be written (no space, an I/O error).
inline constexpr int ExitOutput = 5;

LoggerOptions ParseLoggerOptions(const QStringList &arguments, const QString &currentDir);

} // namespace varnix
