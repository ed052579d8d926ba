/*
 * Turns the logger's argument list into LoggerOptions without reading any file. Each option takes
 * its value either as "--name=value" or as the next argument. The first error returns a Fail
 * result whose text names the program and the reason. Help and version return at once. Options
 * that depend on the mode are judged only after the loop: --read refuses --interval and
 * --channels, and the allowed --output values differ between the modes.
 */
#include "logger/loggeroptions.h"

#include "logger/version.h"
#include "core/commandline.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace varnix {

namespace {

// The upper limit for --interval: 3600 seconds.
constexpr int MaxIntervalSeconds = 3600;

// %1 is replaced by the program name. The exit codes listed here are the Exit constants in the
// header, numbered 1 to 5.
const char HelpText[] =
    "Uso: %1 [--config ARQUIVO] [--interval SEGUNDOS] [--channels LISTA] [--output csv|json|none]\n"
    "     %1 --read N [--config ARQUIVO] [--output text|json]\n"
    "Registra as leituras da placa de aquisição Varnix-S sem janela.\n"
    "\n"
    "Opções:\n"
    "  -c, --config ARQUIVO      Usa ARQUIVO como arquivo de configuração (só para leitura).\n"
    "  -i, --interval SEGUNDOS   Lê os canais a cada SEGUNDOS (padrão 5, mínimo 1); 0 não envia\n"
    "                            comandos e mostra só o que a placa envia.\n"
    "  -C, --channels LISTA      Canais a ler, por exemplo 1,3,5 (padrão: os marcados para registro).\n"
    "  -o, --output FORMATO      csv (padrão), json ou none; com --read, text (padrão) ou json.\n"
    "  -r, --read N              Lê o canal N uma vez, mostra a leitura e sai.\n"
    "  -h, --help                Mostra esta ajuda e sai.\n"
    "  -v, --version             Mostra a versão e sai.\n"
    "\n"
    "Saída: 0 lido; 1 sem resposta da placa; 2 linha de comando errada;\n"
    "3 arquivo de configuração inutilizável; 4 porta que não abre;\n"
    "5 saída que não pode ser escrita.\n";

// The exit code for a Fail result is chosen by whoever reads the action, not here.
LoggerOptions Failure(const QString &program, const QString &why)
{
    LoggerOptions options;
    options.action = LoggerOptions::Action::Fail;
    options.text = QStringLiteral("%1: %2\nUse \"%1 --help\" para ver as opções.\n").arg(program, why);
    return options;
}

// For example, "1,3,5" gives 1,3,5 and "3,3,1" gives 3,1: a repeated channel is kept once, in its
// first place. "1,,2", an empty list, or any channel outside 1 to 5 makes the whole list fail.
bool ParseChannels(const QString &text, std::vector<int> &channels)
{
    channels.clear();
    for (const QString &item : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int channel = item.trimmed().toInt(&ok);
        if (!ok || channel < 1 || channel > 5)
            return false;
        if (std::find(channels.begin(), channels.end(), channel) == channels.end())
            channels.push_back(channel);
    }
    return !channels.empty();
}

} // namespace

LoggerOptions ParseLoggerOptions(const QStringList &arguments, const QString &currentDir)
{
    // Without an argv[0], the help and error texts use "varnix-logger".
    const QString program =
        arguments.isEmpty() ? QStringLiteral("varnix-logger") : QFileInfo(arguments.first()).fileName();
    LoggerOptions options;
    QString output;
    bool intervalGiven = false, channelsGiven = false, configGiven = false;
    for (int i = 1; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool hasValue = false;
        // Only options beginning with "--" may use "="; "-i=5" is refused as an unknown option.
        if (name.startsWith(QStringLiteral("--")) && name.contains(QLatin1Char('='))) {
            value = name.mid(name.indexOf(QLatin1Char('=')) + 1);
            // The text is split at the first "=", so "--config=a=b.ini" gives the value "a=b.ini".
            // "--interval=" gives an empty value, which is then refused.
            name = name.left(name.indexOf(QLatin1Char('=')));
            hasValue = true;
        }
        // The next argument is taken as the value even if it starts with "-". For example,
        // "--output --help" sets the output format to "--help".
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments[++i];
            return true;
        };
        // Help and version return as soon as they are reached. Errors in earlier arguments have
        // already returned; later arguments are never looked at.
        if (name == QStringLiteral("-h") || name == QStringLiteral("--help")) {
            options.action = LoggerOptions::Action::ShowHelp;
            options.text = QString::fromUtf8(HelpText).arg(program);
            return options;
        }
        if (name == QStringLiteral("-v") || name == QStringLiteral("--version")) {
            options.action = LoggerOptions::Action::ShowVersion;
            options.text = VersionText(program, Version);
            return options;
        }
        if (name == QStringLiteral("-c") || name == QStringLiteral("--config")) {
            // A missing value is passed on as empty, and ConfigValueRefusal decides whether that
            // is acceptable.
            const bool separate = !hasValue;
            if (!takeValue())
                value.clear();
            if (const QString why = ConfigValueRefusal(name, value, separate, configGiven); !why.isEmpty())
                return Failure(program, why);
            configGiven = true;
            options.configurationFile = SettingsFileOf(value, currentDir);
        } else if (name == QStringLiteral("-i") || name == QStringLiteral("--interval")) {
            bool ok = false;
            // A missing value leaves ok false, so it is refused. A value of 0 is accepted.
            const int seconds = takeValue() ? value.toInt(&ok) : 0;
            if (!ok || seconds < 0 || seconds > MaxIntervalSeconds)
                return Failure(program,
                               QStringLiteral("--interval precisa de um número de segundos de 0 a %1.").arg(MaxIntervalSeconds));
            options.intervalSeconds = seconds;
            intervalGiven = true;
        } else if (name == QStringLiteral("-C") || name == QStringLiteral("--channels")) {
            // A repeated --channels replaces the earlier list, because ParseChannels clears it
            // first.
            if (!takeValue() || !ParseChannels(value, options.channels))
                return Failure(program, QStringLiteral("--channels precisa de canais de 1 a 5, como 1,3,5."));
            channelsGiven = true;
        } else if (name == QStringLiteral("-o") || name == QStringLiteral("--output")) {
            if (!takeValue())
                return Failure(program, QStringLiteral("--output precisa de um formato."));
            // Kept as raw text and checked after the loop, because the allowed formats depend on
            // --read. If given twice, the last one wins.
            output = value;
        } else if (name == QStringLiteral("-r") || name == QStringLiteral("--read")) {
            bool ok = false;
            const int channel = takeValue() ? value.toInt(&ok) : 0;
            if (!ok || channel < 1 || channel > 5)
                return Failure(program, QStringLiteral("--read precisa de um canal de 1 a 5."));
            options.action = LoggerOptions::Action::ReadOnce;
            options.readChannel = channel;
        } else {
            return Failure(program, QStringLiteral("opção desconhecida \"%1\".").arg(arguments[i]));
        }
    }
    // --read comes into effect even if it appears after the conflicting options, because the check
    // waits until every argument has been read.
    if (options.action == LoggerOptions::Action::ReadOnce) {
        if (intervalGiven || channelsGiven)
            return Failure(program, QStringLiteral("--read não se combina com --interval nem --channels."));
        if (output.isEmpty() || output == QStringLiteral("text"))
            options.output = LoggerOptions::Output::Text;
        else if (output == QStringLiteral("json"))
            options.output = LoggerOptions::Output::Json;
        else
            return Failure(program, QStringLiteral("com --read, --output é text ou json."));
        return options;
    }
    // In Log mode an empty format means csv, and "text" is refused.
    if (output.isEmpty() || output == QStringLiteral("csv"))
        options.output = LoggerOptions::Output::Csv;
    else if (output == QStringLiteral("json"))
        options.output = LoggerOptions::Output::Json;
    else if (output == QStringLiteral("none"))
        options.output = LoggerOptions::Output::None;
    else
        return Failure(program, QStringLiteral("--output é csv, json ou none."));
    return options;
}

} // namespace varnix
