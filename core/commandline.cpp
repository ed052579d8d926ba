/*
 * Small command-line helpers shared by programs: checking a --config value, making it an absolute
 * path, formatting the version line and writing an answer to the right stream.
 */
#include "core/commandline.h"

#include "base/systemerror.h"

#include <QDir>

#include <cerrno>
#include <cstdio>

namespace varnix {

QString ConfigValueRefusal(const QString &option, const QString &value, bool separate, bool alreadyGiven)
{
    // A repeated option is reported before the value is looked at, and a separate value starting
    // with "-" is caught before the empty check.
    if (alreadyGiven)
        return QStringLiteral("--config foi dado mais de uma vez.");
    if (separate && value.startsWith(QLatin1Char('-')))
        return QStringLiteral("%1 espera o nome de um arquivo, não \"%2\"; um arquivo cujo nome começa com "
                              "\"-\" é dado como --config=%2.")
            .arg(option, value);
    if (value.isEmpty())
        return QStringLiteral("--config precisa do nome de um arquivo.");
    return {};
}

QString SettingsFileOf(const QString &value, const QString &currentDir)
{
    // Example: "conf/../a.ini" from /srv gives /srv/a.ini; an absolute value ignores currentDir.
    return QDir::cleanPath(QDir(currentDir).absoluteFilePath(value));
}

QString VersionText(const QString &program, const char *version)
{
    return QStringLiteral("%1 %2\n").arg(program, QLatin1String(version));
}

bool WriteAnswer(const QString &program, const QString &text, bool mistake)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::FILE *stream = mistake ? stderr : stdout;
    // Cleared first, so a failure that sets no errno shows as "?" rather than as an older error.
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, bytes.size(), stream) == std::size_t(bytes.size())
                         && std::fflush(stream) == 0 && !std::ferror(stream);
    // A failed write to the standard error is not reported, since the report would go to that same
    // stream.
    if (!written && !mistake) {
        const std::string why = errno != 0 ? SystemErrorText(errno) : std::string("?");
        std::fprintf(stderr, "%s: não foi possível escrever na saída padrão (%s).\n", program.toLocal8Bit().constData(),
                     why.c_str());
    }
    return written;
}

} // namespace varnix
