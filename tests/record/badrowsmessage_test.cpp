/*
 * Checks the text BadRowsMessage builds from a LoadedRecord. It opens with a count sentence that
 * names the file, singular for one row and plural otherwise. Up to ten of the kept problems
 * follow, one per line, then a line telling how many bad rows were left unlisted.
 */
#include "record/badrowsmessage.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

using namespace varnix;

namespace {

std::vector<std::string> Problems(std::size_t count)
{
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < count; ++i)
        problems.push_back("Linha " + std::to_string(i + 2) + ": contagem: \"x\" não é um número válido");
    return problems;
}

QString Listed(std::size_t count)
{
    QString text;
    for (std::size_t i = 0; i < count; ++i)
        text += QStringLiteral("\nLinha %1: contagem: \"x\" não é um número válido").arg(i + 2);
    return text;
}

TEST(BadRowsMessage, TheFirstRowsThenHowManyMore)
{
    const struct {
        const char *name;
        std::size_t badRows;
        std::size_t problems;
        QString text;
    } cases[] = {
        {"none", 0, 0, ""},
        {"one", 1, 1, "1 linha de r.csv com erro foi ignorada:" + Listed(1)},
        {"three", 3, 3, "3 linhas de r.csv com erro foram ignoradas:" + Listed(3)},
        {"all listed", 10, 10, "10 linhas de r.csv com erro foram ignoradas:" + Listed(10)},
        {"one more", 11, 10, "11 linhas de r.csv com erro foram ignoradas:" + Listed(10) + "\n… e mais 1 linha com erro."},
        {"many more", 1'000'000, 10,
         "1000000 linhas de r.csv com erro foram ignoradas:" + Listed(10) + "\n… e mais 999990 linhas com erro."},
        {"more kept than listed", 40, 40, "40 linhas de r.csv com erro foram ignoradas:" + Listed(10) + "\n… e mais 30 linhas com erro."},
    };
    // The rows left unlisted are counted from badRows minus the ten listed, not from the problems
    // kept: 40 kept gives 40 - 10 = 30, and 1000000 gives 999990.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoadedRecord loaded;
        loaded.badRows = c.badRows;
        loaded.problems = Problems(c.problems);
        EXPECT_EQ(BadRowsMessage(loaded, "r.csv"), c.text);
    }
}

TEST(BadRowsMessage, ARowsTextIsCutAndShowsItsControlCharacters)
{
    LoadedRecord loaded;
    loaded.badRows = 1;
    // The explicit length keeps the NUL. The message shows it as U+2400 and the tab as U+2409, and
    // it cuts the long run of y to end in an ellipsis, under 250 characters.
    loaded.problems = {std::string("Linha 2: a\0b\tc", 14) + std::string(1000, 'y')};
    const QString text = BadRowsMessage(loaded, "r.csv");
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("1 linha de r.csv com erro foi ignorada:\nLinha 2: a\u2400b\u2409cyyy"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromUtf8("y…"))) << text.toStdString();
    EXPECT_LT(text.size(), 250);
}

} // namespace
