/*
 * Turns the program's arguments into a CommandLine without an application object. ParseCommandLine
 * names the program from the first argument. Parse first checks every option value against the
 * shared refusal rule, then lets QCommandLineParser read the rest and decides in a fixed order:
 * parse error, help, version, stray argument, settings file. Every outcome but Run carries the
 * text to print, which Answer writes out and turns into the exit code.
 */
#include "app/commandline.h"

#include "app/version.h"
#include "core/commandline.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace varnix {

namespace {

// The three options, listed by All in the order the help shows them and the parser receives them.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Mostra esta ajuda e sai.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Mostra a versão e sai.")};
    QCommandLineOption config{{QStringLiteral("c"), QStringLiteral("config")},
                              QStringLiteral("Usa ARQUIVO como arquivo de configuração, criado com os valores "
                                             "iniciais quando não existe (um monitor por placa)."),
                              QStringLiteral("ARQUIVO")};

    QList<QCommandLineOption> All() const { return {help, version, config}; }
};

QString ProgramName(const QStringList &arguments)
{
    // With no arguments at all the name is "Varnix"; otherwise it is only the file name of the
    // first, so "/usr/bin/varnix" gives "varnix".
    return arguments.isEmpty() ? QStringLiteral("Varnix") : QFileInfo(arguments.first()).fileName();
}

// Qt's own help text would name the program "<executable_name>" without an
// application object, and its headings are English.
QString HelpText(const QString &program, const Options &options)
{
    QStringList names;
    for (const QCommandLineOption &option : options.All()) {
        QStringList forms;
        for (const QString &name : option.names())
            forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString entry = forms.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            entry += QStringLiteral(" ") + option.valueName();
        names << entry;
    }
    int width = 0;
    for (const QString &entry : names)
        width = std::max(width, int(entry.size()));

    QString text = QStringLiteral("Uso: %1 [opções]\nMonitor da placa de aquisição Varnix-S.\n\nOpções:\n").arg(program);
    const QList<QCommandLineOption> all = options.All();
    for (int i = 0; i < all.size(); ++i)
        text += QStringLiteral("  %1  %2\n").arg(names[i], -width).arg(all[i].description());
    return text;
}

CommandLine Failure(const QString &program, const QString &why)
{
    return {CommandLine::Action::Fail, {},
            QStringLiteral("%1: %2\nUse \"%1 --help\" para ver as opções.\n").arg(program, why)};
}

// An option whose value is the next argument takes that argument whatever
// it is; the rule of what such a value may be is the one both programs share.
QString ValueLikeAnOption(const QStringList &arguments, const Options &options)
{
    QStringList takingValues;
    for (const QCommandLineOption &option : options.All())
        if (!option.valueName().isEmpty())
            for (const QString &name : option.names())
                takingValues << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    // Index 0 is the program's name and "--" ends the options. The loop stops one short of the end
    // because an option in last place has no value to check, which the parser then reports.
    for (int i = 1; i + 1 < arguments.size() && arguments[i] != QLatin1String("--"); ++i)
        if (takingValues.contains(arguments[i]))
            if (const QString why = ConfigValueRefusal(arguments[i], arguments[i + 1], true, false); !why.isEmpty())
                return why;
    return {};
}

CommandLine Parse(const QString &program, const QStringList &arguments, const QString &currentDir)
{
    const Options options;
    // Runs before the parser, which would take the word after "-c" as its value even when it looks
    // like an option.
    if (const QString why = ValueLikeAnOption(arguments, options); !why.isEmpty())
        return Failure(program, why);
    QCommandLineParser parser;
    parser.addOptions(options.All());
    if (!parser.parse(arguments))
        return Failure(program, parser.errorText());
    // Help wins over version, and both win over a stray argument: "--help extra" still shows the
    // help.
    if (parser.isSet(options.help))
        return {CommandLine::Action::ShowHelp, {}, HelpText(program, options)};
    if (parser.isSet(options.version))
        return {CommandLine::Action::ShowVersion, {}, VersionText(program, Version)};
    if (!parser.positionalArguments().isEmpty())
        return Failure(program, QStringLiteral("argumento inesperado \"%1\".").arg(parser.positionalArguments().first()));
    CommandLine line;
    if (parser.isSet(options.config)) {
        // values lists every occurrence; only the first is used, and the refusal is told whether
        // there were more.
        const QStringList files = parser.values(options.config);
        if (const QString why = ConfigValueRefusal(QStringLiteral("--config"), files.first(), false, files.size() > 1);
            !why.isEmpty())
            return Failure(program, why);
        line.configurationFile = SettingsFileOf(files.first(), currentDir);
    }
    return line;
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments, const QString &currentDir)
{
    const QString program = ProgramName(arguments);
    CommandLine line = Parse(program, arguments, currentDir);
    // Set after Parse so that every outcome, Run included, carries the name its messages use.
    line.program = program;
    return line;
}

QStringList ArgumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int Answer(const CommandLine &line)
{
    const bool mistake = line.action == CommandLine::Action::Fail;
    const bool written = WriteAnswer(line.program, line.text, mistake);
    // A mistake gives 1 even when it was written; help or version gives 1 only if writing failed.
    return mistake || !written ? 1 : 0;
}

} // namespace varnix
