/*
 * Tests the checks run before a configuration is saved. TextsLostOnSave lists, per field, what the
 * file would not keep of a text, and TextLossQuestion turns that list into the question put to the
 * user. CheckRatiosReadBack throws ConfigurationError for a channel ratio that would read back as
 * another number under the given parser. ChangedSince and SaveConfiguration hold a save back when
 * the file's bytes differ from those last read or saved. Fields indexes channels from 0, while the
 * messages number them from 1.
 */
#include "config/configuration.h"
#include "config/savecheck.h"
#include "tests/config/fields.h"

#include "tests/support/qtprint.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <optional>
#include <vector>

using namespace varnix;

namespace {

struct LossCase {
    const char *name;
    const char16_t *text;
    const char16_t *lost; // nullptr: reads back as it is
};

TEST(TextsLostOnSave, NamesTheFieldAndWhatWouldBeLost)
{
    // A text that reads back as typed gives no loss. Otherwise there is one entry for the field,
    // listing each kind of loss joined by "; ". In " µΩ", for example, only Ω is lost, together
    // with the leading blank.
    const LossCase cases[] = {
        {"Windows-1252 text", u"Tensão € “x” Œ", nullptr},
        {"empty", u"", nullptr},
        {"a question mark typed as such", u"Pressão?", nullptr},
        {"quotes", u"\"Temp\"", nullptr},
        {"blanks inside quotes", u" \"Temp\" ", nullptr},
        {"Greek and Arabic", u"Ω 0٫5 Ω", u"os caracteres \"Ω٫\" (gravados como \"?\")"},
        {"outside the Basic Multilingual Plane", u"x😀", u"os caracteres \"😀\" (gravados como \"?\")"},
        {"blanks around", u"  Canal 1 ", u"os espaços do início e do fim"},
        {"a tab before", u"\tCanal", u"os espaços do início e do fim"},
        {"line breaks", u"a\nb", u"as quebras de linha (gravadas como espaços)"},
        {"two losses", u" µΩ", u"os caracteres \"Ω\" (gravados como \"?\"); os espaços do início e do fim"},
    };
    for (const LossCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fields fields;
        // Only unit[1] is set, so any loss belongs to "Canal 2, Unidade".
        fields.unit[1] = QString::fromUtf16(c.text);
        const std::vector<TextLoss> losses = TextsLostOnSave(fields);
        if (c.lost == nullptr) {
            EXPECT_TRUE(losses.empty());
            continue;
        }
        ASSERT_EQ(losses.size(), 1u);
        EXPECT_EQ(losses[0].field, "Canal 2, Unidade");
        EXPECT_EQ(losses[0].lost, QString::fromUtf16(c.lost));
    }

    Fields fields;
    // 3000 characters exceed the 2047 that the field keeps.
    fields.boardTitle = QString(3000, 'x');
    fields.title[4] = QString::fromUtf16(u"Ω");
    const std::vector<TextLoss> losses = TextsLostOnSave(fields);
    // The board title comes before the channel titles.
    ASSERT_EQ(losses.size(), 2u);
    EXPECT_EQ(losses[0].field, QString::fromUtf16(u"Título do Gráfico"));
    EXPECT_EQ(losses[0].lost, "o que passa de 2047 caracteres");
    EXPECT_EQ(losses[1].field, QString::fromUtf16(u"Canal 5, Título"));
    EXPECT_EQ(TextLossQuestion(losses),
              QString::fromUtf16(u"O arquivo de configuração não pode guardar estes textos como estão:\n\n"
                                 u"Título do Gráfico: perderia o que passa de 2047 caracteres.\n"
                                 u"Canal 5, Título: perderia os caracteres \"Ω\" (gravados como \"?\").\n\n"
                                 u"Salvar assim mesmo?"));
}

// The ratio parser of a locale, as the readings use it: the locale's decimal
// separator, no other.
RatioParser ParserOf(const QLocale &locale)
{
    // The locale is captured by value, so the parser stays valid after the argument is gone. Text
    // the locale cannot read gives nullopt.
    return [locale](const QString &text) -> std::optional<long double> {
        bool ok = false;
        const double value = locale.toDouble(text, &ok);
        return ok ? std::optional<long double>(value) : std::nullopt;
    };
}

struct RatioCase {
    const char *locale;
    const char16_t *ratio;
    bool refused;
};

TEST(CheckRatiosReadBack, RefusesARatioThatWouldReadBackAsAnotherNumber)
{
    // Only "0٫5" under ar_EG is refused: per the expected message, it would come back as "0?5",
    // which is another number. Plain digits, a dot under ar_EG, trailing blanks, quotes and text
    // that does not parse all pass.
    const RatioCase cases[] = {
        {"pt_BR", u"0,5", false},
        {"pt_BR", u"1", false},
        {"pt_BR", u"abc", false},
        {"pt_BR", u"abcΩ", false},
        {"pt_BR", u"2 ", false},
        {"ar_EG", u"0٫5", true},
        {"ar_EG", u"1", false},
        {"ar_EG", u"0.5", false},
        {"en_US", u"0.5", false},
        {"pt_BR", u"\"2\"", false},
    };
    for (const RatioCase &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + QString::fromUtf16(c.ratio).toStdString());
        Fields fields;
        fields.ratio[1] = QString::fromUtf16(c.ratio);
        const RatioParser parse = ParserOf(QLocale(QString::fromLatin1(c.locale)));
        if (!c.refused) {
            EXPECT_NO_THROW(CheckRatiosReadBack(fields, parse));
            continue;
        }
        try {
            CheckRatiosReadBack(fields, parse);
            // ADD_FAILURE rather than FAIL, so the remaining cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const ConfigurationError &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      QString::fromUtf16(u"A relação volt/unidade do Canal 2 (\"0٫5\") não pode ser salva: o arquivo "
                                         u"a devolveria como \"0?5\", que não é o mesmo número. Nada foi salvo"));
        }
    }
}

TEST(ChangedSince, ComparesTheBytes)
{
    // Any difference in bytes counts, including an empty file, and nullopt, meaning no earlier
    // read, counts as a change.
    EXPECT_FALSE(ChangedSince(QByteArray("[A]\r\n"), "[A]\r\n"));
    EXPECT_TRUE(ChangedSince(QByteArray("[A]\r\n"), "[B]\r\n"));
    EXPECT_TRUE(ChangedSince(QByteArray("[A]\r\n"), ""));
    EXPECT_TRUE(ChangedSince(std::nullopt, "[A]\r\n"));
}



// Another program's change between this monitor's read and its save, even
// one of the same size, holds the save back until it is told to overwrite.
TEST(SaveConfiguration, NoticesAChangeMadeSinceTheLastReadOrSave)
{
    QTemporaryDir dir;
    const QString path = ConfigurationPath(dir.path());
    Fields fields;
    // The bytes returned by the load must match the file on disk. They are what later saves
    // compare against.
    std::optional<QByteArray> seen = LoadConfiguration(path, fields);
    EXPECT_EQ(seen, ReadBytes(path));

    fields.title[0] = "Alpha";
    ASSERT_EQ(SaveConfiguration(path, fields, seen, false), SaveResult::Saved);
    // A successful save updates seen to the bytes it wrote, so the next save is not taken for a
    // conflict.
    EXPECT_EQ(seen, ReadBytes(path));
    fields.title[0] = "Gamma";
    ASSERT_EQ(SaveConfiguration(path, fields, seen, false), SaveResult::Saved);

    QByteArray edited = ReadBytes(path);
    // "Gamma" and "Delta" have the same length, so only a byte comparison, not the size, reveals
    // the edit.
    edited.replace("Gamma", "Delta");
    WriteBytes(path, edited);
    fields.unit[0] = "mA";
    EXPECT_EQ(SaveConfiguration(path, fields, seen, false), SaveResult::ChangedOnDisk);
    // A refused save leaves the other program's edit on disk.
    EXPECT_EQ(ReadBytes(path), edited);

    // Passing true overwrites anyway, restoring Gamma from fields.
    ASSERT_EQ(SaveConfiguration(path, fields, seen, true), SaveResult::Saved);
    EXPECT_EQ(ReadChannelTitles(path)->at(0), "Gamma");
    EXPECT_EQ(seen, ReadBytes(path));

    std::optional<QByteArray> neverRead;
    // Without any earlier read, the file counts as changed.
    EXPECT_EQ(SaveConfiguration(path, fields, neverRead, false), SaveResult::ChangedOnDisk);
    WriteBytes(path, edited);
    Fields other;
    seen = ReloadConfiguration(path, other);
    // Reloading takes the current bytes as seen, so saving is allowed again.
    EXPECT_EQ(SaveConfiguration(path, fields, seen, false), SaveResult::Saved);
}

} // namespace
