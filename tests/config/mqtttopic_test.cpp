/*
 * Table-driven test of MqttTopicRefusal. Each prefix must give an empty string when a broker can
 * take it, or exactly one of the Portuguese messages below saying why not. The cases cover
 * ordinary and accented prefixes, empty ones, wildcards, a leading $, control characters, Unicode
 * non-characters and lone surrogates, and the length limit.
 */
#include "config/mqtttopic.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

using namespace varnix;

TEST(MqttTopic, PrefixesABrokerCannotTakeAreRefusedSayingWhy)
{
    const QString empty = "O tópico não pode ficar vazio";
    const QString wildcard = "O tópico não pode conter \"#\" nem \"+\"";
    const QString dollar = "O tópico não pode começar com \"$\"";
    const QString control = "O tópico não pode conter caracteres de controle";
    const QString invalid = "O tópico contém caracteres inválidos";
    // The limit counts UTF-8 bytes, not characters. 65527 'a' pass and 65528 do not, and a
    // trailing slash past the limit is not counted. 32763 copies of U+00E3, two bytes each, make
    // 65526 bytes and pass; 32764 make 65528 and are refused.
    const QString tooLong = "O tópico é longo demais (máximo de 65527 bytes)";
    struct Case {
        const char *name;
        QString prefix;
        QString refusal;
    };
    // The NUL case passes its length of 8, so the embedded zero stays in the string. "//" counts
    // as empty, and $ is refused only at the start.
    const Case cases[] = {
        {"usual", "varnix/bancada", ""},
        {"accents and blanks", "laboratório/bancada 2/€", ""},
        {"leading slash", "/varnix/bancada", ""},
        {"trailing slash, dropped when published", "varnix/bancada/", ""},
        {"empty level", "varnix//bancada", ""},
        {"dollar inside", "varnix/$1", ""},
        {"empty", "", empty},
        {"slashes only: \"/canal/1\"", "//", empty},
        {"multi-level wildcard", "varnix/#", wildcard},
        {"wildcard alone", "#", wildcard},
        {"single-level wildcard", "varnix/+/b", wildcard},
        {"plus inside a level", "a+b", wildcard},
        {"server's own", "$SYS/varnix", dollar},
        {"shared subscription", "$share/g/varnix", dollar},
        {"NUL", QString::fromUtf16(u"varnix\0b", 8), control},
        {"tab", "varnix\tb", control},
        {"DEL", "varnix\x7f", control},
        {"C1 control", QString::fromUtf16(u"varnix\u0085b"), control},
        {"non-character U+FFFF", QString::fromUtf16(u"varnix\uffffb"), invalid},
        {"non-character U+FDD0", QString::fromUtf16(u"varnix\ufdd0"), invalid},
        {"lone surrogate", QString(QChar(0xD800)) + "b", invalid},
        {"65527 bytes, the most", QString(65527, 'a'), ""},
        {"65527 bytes and a slash", QString(65527, 'a') + '/', ""},
        {"65528 bytes", QString(65528, 'a'), tooLong},
        {"65526 bytes in two-byte characters", QString(32763, QChar(0xE3)), ""},
        {"65528 bytes in two-byte characters", QString(32764, QChar(0xE3)), tooLong},
    };
    // The case name is printed with any mismatch.
    for (const Case &c : cases)
        EXPECT_EQ(MqttTopicRefusal(c.prefix), c.refusal) << c.name;
}
