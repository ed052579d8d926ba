/*
 * Checks a topic prefix in a fixed order and returns the message of the first check that fails, so
 * a prefix with several faults is named by the earliest one.
 */
#include "config/mqtttopic.h"

#include <QList>

namespace varnix {

namespace {

bool ControlCharacter(char32_t c)
{
    // C0 controls, DEL and the C1 range 0x80 to 0x9F.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool NonCharacter(char32_t c)
{
    // U+FDD0 to U+FDEF, and each code point whose low 16 bits are FFFE or FFFF, e.g. U+1FFFF.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

} // namespace

QString MqttTopicRefusal(const QString &prefix)
{
    QString topic = prefix;
    // "a/b//" becomes "a/b"; "///" becomes empty and is refused as empty.
    while (topic.endsWith(QLatin1Char('/')))
        topic.chop(1);
    if (topic.isEmpty())
        return QStringLiteral("O tópico não pode ficar vazio");
    if (topic.contains(QLatin1Char('#')) || topic.contains(QLatin1Char('+')))
        return QStringLiteral("O tópico não pode conter \"#\" nem \"+\"");
    if (topic.startsWith(QLatin1Char('$')))
        return QStringLiteral("O tópico não pode começar com \"$\"");
    // Tested before toUcs4 so that a lone surrogate is refused here rather than converted.
    if (!topic.isValidUtf16())
        return QStringLiteral("O tópico contém caracteres inválidos");
    const QList<uint> characters = topic.toUcs4();
    for (const uint c : characters)
        if (ControlCharacter(c))
            return QStringLiteral("O tópico não pode conter caracteres de controle");
    for (const uint c : characters)
        if (NonCharacter(c))
            return QStringLiteral("O tópico contém caracteres inválidos");
    // Counted in UTF-8 bytes: with the constants shown, at most 65527.
    if (topic.toUtf8().size() > MqttTopicMaxBytes - MqttTopicSuffixBytes)
        return QStringLiteral("O tópico é longo demais (máximo de %1 bytes)").arg(MqttTopicMaxBytes - MqttTopicSuffixBytes);
    return {};
}

} // namespace varnix
