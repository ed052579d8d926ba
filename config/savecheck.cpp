/*
 * Runs the checks made before a save. Each text is compared with IniValueAsReadBack, which gives
 * the text as it would come back from the file. TextsLostOnSave checks the board title and each
 * channel's title and unit; Loss describes each difference in Portuguese phrases, and
 * TextLossQuestion joins them into one question. CheckRatiosReadBack instead throws when a ratio's
 * read-back parses to another number. ChangedSince compares bytes only.
 */
#include "config/savecheck.h"

#include "config/cp1252.h"
#include "config/inifile.h"

#include <QStringList>

namespace varnix {

namespace {

constexpr int Channels = 5;

QString ChannelField(int channel, const QString &column)
{
    // e.g. channel 2, "Unidade" gives "Canal 2, Unidade".
    return QStringLiteral("Canal %1, %2").arg(channel).arg(column);
}

// Each character the code page cannot hold, once, in the order they come.
QString Unstorable(const QString &text)
{
    QString found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one character. A high surrogate in the last position is
        // taken alone.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        // A literal "?" is skipped because it converts to itself; any other character that
        // converts to "?" cannot be stored.
        if (character != QStringLiteral("?") && ToCp1252(character) == "?" && !found.contains(character))
            found += character;
    }
    return found;
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v');
}

// Nothing when the text comes back unchanged. Otherwise each known cause found is named, and
// "parte do texto" is the fallback when none of them explains the difference.
std::optional<QString> Loss(const QString &text)
{
    const QString back = IniValueAsReadBack(text);
    if (back == text)
        return std::nullopt;
    QStringList parts;
    if (const QString characters = Unstorable(text); !characters.isEmpty())
        parts << QStringLiteral("os caracteres \"%1\" (gravados como \"?\")").arg(characters);
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0)))
        parts << QStringLiteral("as quebras de linha (gravadas como espaços)");
    if (text.size() > TIniFile::MaxValueLength)
        parts << QStringLiteral("o que passa de %1 caracteres").arg(TIniFile::MaxValueLength);
    const bool blankAround = IsBlank(text.front()) || IsBlank(text.back());
    // Blanks are reported only when the ends of the read-back differ, e.g. " abc" coming back as
    // "abc".
    if (blankAround && (back.isEmpty() || back.front() != text.front() || back.back() != text.back()))
        parts << QStringLiteral("os espaços do início e do fim");
    if (parts.isEmpty())
        parts << QStringLiteral("parte do texto");
    return parts.join(QStringLiteral("; "));
}

} // namespace

std::vector<TextLoss> TextsLostOnSave(const ConfigurationFields &fields)
{
    std::vector<TextLoss> losses;
    const auto check = [&losses](const QString &field, const QString &text) {
        if (const auto lost = Loss(text))
            losses.push_back({field, *lost});
    };
    check(QStringLiteral("Título do Gráfico"), fields.BoardTitle());
    for (int ch = 1; ch <= Channels; ++ch) {
        check(ChannelField(ch, QStringLiteral("Título")), fields.Title(ch));
        check(ChannelField(ch, QStringLiteral("Unidade")), fields.Unit(ch));
    }
    return losses;
}

QString TextLossQuestion(const std::vector<TextLoss> &losses)
{
    QString text = QStringLiteral("O arquivo de configuração não pode guardar estes textos como estão:\n");
    for (const TextLoss &loss : losses)
        text += QStringLiteral("\n%1: perderia %2.").arg(loss.field, loss.lost);
    return text + QStringLiteral("\n\nSalvar assim mesmo?");
}

void CheckRatiosReadBack(const ConfigurationFields &fields, const RatioParser &parse)
{
    for (int ch = 1; ch <= Channels; ++ch) {
        const QString text = fields.Ratio(ch);
        const QString back = IniValueAsReadBack(text);
        // A read-back that differs but parses to the same number passes. So do two texts that both
        // fail to parse, since nullopt equals nullopt.
        if (back == text || parse(back) == parse(text))
            continue;
        throw ConfigurationError(QStringLiteral("A relação volt/unidade do Canal %1 (\"%2\") não pode ser salva: "
                                                "o arquivo a devolveria como \"%3\", que não é o mesmo número. "
                                                "Nada foi salvo")
                                     .arg(ch)
                                     .arg(text, back)
                                     .toStdString());
    }
}

bool ChangedSince(const std::optional<QByteArray> &seen, const QByteArray &now)
{
    // Having seen no bytes at all counts as a change.
    return !seen || *seen != now;
}

} // namespace varnix
