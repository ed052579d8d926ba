/*
 * Tests the CSV row helpers with table-driven cases: text cells guarded against formula starts,
 * text cut for showing with control characters made visible, numbers written shortest and without
 * negative zero, ISO and local time stamps, header recognition, and whole rows written, split and
 * parsed back. Most tests loop over a const array of structs and wrap each check in SCOPED_TRACE,
 * so a failure names its case. The row tests chain CsvRow, SplitCsvRow and ParseCsvFields, so a
 * change to any one of them shows up as a round trip that no longer matches. The Row-based tests
 * at the end require the count, volts, value, unit and text cells to agree before ParseCsvFields
 * accepts a row.
 */
#include "record/csvrow.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnix;

namespace {

// Each case gives the input text, the separator and the exact cell expected. A leading =, +, @, -,
// tab or CR gets a ' in front, and a leading ' is doubled the same way. Only the first character
// counts, so "a=b" is left alone. Quotes wrap the guarded text in the cases where it holds the
// separator, a quote or a CR, and inner quotes are doubled. The same "+SUM(1;2)" is bare with ','
// but quoted with ';'.
TEST(CsvTextCell, FormulaStartsAreGuardedAndQuotingStillApplies)
{
    const struct {
        const char *text;
        char separator;
        const char *cell;
    } cases[] = {
        {"Canal 1", ',', "Canal 1"},
        {"=HYPERLINK(\"http://127.0.0.1/x\",\"clique\")", ',', "\"'=HYPERLINK(\"\"http://127.0.0.1/x\"\",\"\"clique\"\")\""},
        {"+SUM(1;2)", ',', "'+SUM(1;2)"},
        {"+SUM(1;2)", ';', "\"'+SUM(1;2)\""},
        {"@A1", ',', "'@A1"},
        {"-4,995 V", ';', "'-4,995 V"},
        {"-4,995 V", ',', "\"'-4,995 V\""},
        {"\tcmd", ',', "'\tcmd"},
        {"\rcmd", ',', "\"'\rcmd\""},
        {"'quoted", ',', "''quoted"},
        {"a=b", ',', "a=b"},
        {"", ',', ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CsvTextCell(c.text, c.separator), c.cell);
    }
}

// maxChars counts whole UTF-8 characters, not bytes. "ação é" cut at 3 keeps "açã" (five bytes)
// plus the ellipsis, and at 6 it fits with no ellipsis. Control bytes, NUL and 0x7f become their
// U+24xx picture characters. The invalid bytes in the \xff\xfe case come through unchanged. A
// limit of 0 leaves only the ellipsis.
TEST(ShownText, CutToWholeCharactersWithControlCharactersVisible)
{
    const struct {
        // The field is a std::string rather than a const char* so that the case with an embedded
        // NUL keeps its length of 3.
        std::string text;
        std::size_t maxChars;
        const char *shown;
    } cases[] = {
        {"", 5, ""},
        {"curto", 5, "curto"},
        {"comprido", 5, "compr…"},
        {"ação é", 3, "açã…"},
        {"ação é", 6, "ação é"},
        {std::string("a\0b", 3), 5, "a\u2400b"},
        {"\t\r\n\x1f\x7f", 5, "\u2409\u240d\u240a\u241f\u2421"},
        {"\xff\xfe", 5, "\xff\xfe"},
        {"x", 0, "…"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(ShownText(c.text, c.maxChars), c.shown);
    }
}

// The number comes back with the given decimal mark and only as many digits as the exact value
// needs. Both -0.0 and a zero made by dividing by a negative print as plain 0. A value of order
// 1e20 switches to exponent form with an explicit sign.
TEST(CsvNumber, ShortestExactTextAndNoNegativeZero)
{
    EXPECT_EQ(CsvNumber(4.9951171875L, "."), "4.9951171875");
    EXPECT_EQ(CsvNumber(-0.15625L, ","), "-0,15625");
    EXPECT_EQ(CsvNumber(-0.0L, "."), "0");
    EXPECT_EQ(CsvNumber(0.0L / -1.0L, ","), "0");
    EXPECT_EQ(CsvNumber(4.9951171875e20L, "."), "4.9951171875e+20");
}

TEST(IsoTimestamp, ReadsBackWhatItWrites)
{
    // Each instant (the epoch, one millisecond before it, and two others) is written and read back
    // at offsets of UTC, -3 h, +5:30 and +14 h. This covers negative milliseconds and a half-hour
    // offset. On failure the written text is streamed, showing what did not read back.
    for (const std::int64_t ms : {std::int64_t(0), std::int64_t(1797001201250), std::int64_t(-1), std::int64_t(951782400123)})
        for (const int offset : {0, -180, 330, 840}) {
            std::int64_t back = 0;
            int backOffset = 0;
            ParseIsoTimestamp(IsoTimestamp(ms, offset), back, backOffset);
            EXPECT_EQ(back, ms) << IsoTimestamp(ms, offset);
            EXPECT_EQ(backOffset, offset);
        }
    std::int64_t ms = 0;
    int offset = 0;
    // Each malformed input must throw CsvError: an empty string, a space in place of T, month 13,
    // and a non-digit inside the milliseconds. ms and offset are shared across these calls because
    // their values after a throw are never checked.
    for (const char *bad : {"", "2026-12-11 12:00:01.250-03:00", "2026-13-11T12:00:01.250-03:00", "2026-12-11T12:00:01.2x0-03:00"})
        EXPECT_THROW(ParseIsoTimestamp(bad, ms, offset), CsvError) << bad;
}

// LocalTimestamp shifts the UTC milliseconds by the offset and writes the date, the time and three
// millisecond digits, using the given mark. For example, 1797001201250 at -180 gives 12:00:01,250
// on the 11th, and -1 at UTC falls on the last millisecond of 1969.
TEST(LocalTimestamp, ADateAndTimeASpreadsheetReads)
{
    const struct {
        std::int64_t ms;
        int offset;
        const char *separator;
        const char *text;
    } cases[] = {
        {0, 0, ".", "1970-01-01 00:00:00.000"},
        {1797119624793, 0, ".", "2026-12-12 23:53:44.793"},
        {1797119624793, 0, ",", "2026-12-12 23:53:44,793"},
        {1797001201250, -180, ",", "2026-12-11 12:00:01,250"},
        {1797001201999, 330, ".", "2026-12-11 20:30:01.999"},
        {-1, 0, ".", "1969-12-31 23:59:59.999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LocalTimestamp(c.ms, c.offset, c.separator), c.text);
        // The first 19 characters of the ISO form must equal the local text with its space
        // replaced by T. This makes both writers agree on the local date and time to the second;
        // the ISO fraction and offset are not compared.
        EXPECT_EQ(IsoTimestamp(c.ms, c.offset).substr(0, 19), std::string(c.text).replace(10, 1, "T").substr(0, 19));
    }
}

// Style and column set come from the header line alone. A comma after data_hora means Plain and a
// semicolon means Locale. A hora_local second column means WithLocalTime, and CRLF and LF endings
// are both accepted. Four inputs give nullopt: the unterminated header without texto, the one
// mixing ';' and ',', another program's header, and the empty string.
TEST(CsvFormatOf, ToldApartByTheHeaderAlone)
{
    const struct {
        std::string data;
        std::optional<CsvStyle> style;
        // Left value-initialised in the nullopt cases, where it is never compared.
        CsvColumns columns;
    } cases[] = {
        {CsvHeader(CsvStyle::Plain), CsvStyle::Plain, CsvColumns::WithLocalTime},
        {CsvHeader(CsvStyle::Locale), CsvStyle::Locale, CsvColumns::WithLocalTime},
        {CsvHeader(CsvStyle::Plain, CsvColumns::IsoTimeOnly), CsvStyle::Plain, CsvColumns::IsoTimeOnly},
        {CsvHeader(CsvStyle::Locale, CsvColumns::IsoTimeOnly), CsvStyle::Locale, CsvColumns::IsoTimeOnly},
        {"data_hora,hora_local,canal,codigo,titulo,contagem,volts,valor,unidade,texto\r\n", CsvStyle::Plain,
         CsvColumns::WithLocalTime},
        {"data_hora;canal;codigo;titulo;contagem;volts;valor;unidade;texto\n", CsvStyle::Locale, CsvColumns::IsoTimeOnly},
        {"data_hora,canal,codigo,titulo,contagem,volts,valor,unidade", std::nullopt, {}},
        {"data_hora;hora_local,canal,codigo,titulo,contagem,volts,valor,unidade,texto", std::nullopt, {}},
        {"nome,idade\r\n", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        const auto format = CsvFormatOf(c.data);
        // ASSERT ends the test at the first case whose presence of a format differs, before its
        // fields are compared.
        ASSERT_EQ(format.has_value(), c.style.has_value());
        if (format) {
            EXPECT_EQ(format->style, *c.style);
            EXPECT_EQ(format->columns, c.columns);
        }
    }
}

// One record is pushed through CsvRow, SplitCsvRow and ParseCsvFields in every style and column
// set, and every field must come back equal. Its title starts with = and holds a comma and quotes,
// its unit starts with @ and its text starts with -. So whatever guard is added on writing must be
// undone on reading.
TEST(CsvRow, WrittenRowsReadBackInBothStyles)
{
    CsvRecord r;
    r.timeMs = 1797001201700;
    r.utcOffsetMinutes = -180;
    r.display = 2;
    r.channelCode = 1;
    r.title = "=1+1, \"x\"";
    r.rawCount = 64;
    r.volts = 0.3125L;
    r.value = -0.15625L;
    r.unit = "@A";
    r.text = "-0,16 @A";
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale}) {
        for (const CsvColumns columns : {CsvColumns::IsoTimeOnly, CsvColumns::WithLocalTime}) {
            // The third argument is "," in both styles, yet the Plain local time cell is still
            // expected with a point, so that argument does not decide the Plain row's time cell.
            const std::string row = CsvRow(r, style, ",", columns);
            std::vector<std::string> fields;
            std::size_t pos = 0;
            ASSERT_TRUE(SplitCsvRow(row, pos, CsvSeparator(style), fields)) << row;
            // pos must end exactly at the row's end, showing the row is one complete record with
            // its line end consumed.
            EXPECT_EQ(pos, row.size());
            EXPECT_EQ(fields.size(), columns == CsvColumns::WithLocalTime ? 10u : 9u);
            // Column 1 is the local time only in WithLocalTime rows; in IsoTimeOnly rows that
            // index holds the next field, so the comparison must come out false. At -180, the
            // instant 1797001201700 is 12:00:01.700 local.
            EXPECT_EQ(fields[1] == (style == CsvStyle::Plain ? "2026-12-11 12:00:01.700" : "2026-12-11 12:00:01,700"),
                      columns == CsvColumns::WithLocalTime);
            const CsvRecord back = ParseCsvFields(fields, style, columns);
            EXPECT_EQ(back.timeMs, r.timeMs);
            EXPECT_EQ(back.utcOffsetMinutes, r.utcOffsetMinutes);
            EXPECT_EQ(back.display, r.display);
            EXPECT_EQ(back.channelCode, r.channelCode);
            EXPECT_EQ(back.title, r.title);
            EXPECT_EQ(back.rawCount, r.rawCount);
            // Exact long double equality is fair here because 0.3125 and -0.15625 are binary
            // fractions with short decimal forms.
            EXPECT_EQ(back.volts, r.volts);
            EXPECT_EQ(back.value, r.value);
            EXPECT_EQ(back.unit, r.unit);
            EXPECT_EQ(back.text, r.text);
        }
    }
}

// Every prefix of a complete row must be rejected and leave pos at 0. That covers the empty prefix
// through one that ends at the CR without its LF. A reader therefore never takes in a row torn by
// an interrupted write.
TEST(SplitCsvRow, ATornRowIsNoRow)
{
    const std::string row = "2026-12-11T12:00:01.700-03:00,2,1,\"a,b\",64,0.3125,0.3125,V,\"0,313 V\"\r\n";
    for (std::size_t cut = 0; cut < row.size(); ++cut) {
        std::vector<std::string> fields;
        std::size_t pos = 0;
        EXPECT_FALSE(SplitCsvRow(std::string_view(row).substr(0, cut), pos, ',', fields)) << cut;
        EXPECT_EQ(pos, 0u);
    }
}

// good holds ten fields, the layout with the local time column, and parses with the default
// arguments. Each case spoils one cell and requires the CsvError message to contain that column's
// header name.
TEST(ParseCsvFields, BadFieldsSayWhich)
{
    const std::vector<std::string> good = {"2026-12-11T12:00:01.700-03:00", "2026-12-11 12:00:01.700", "2", "1", "T", "64",
                                           "0.3125", "0.3125", "V", "0,313 V"};
    EXPECT_NO_THROW(ParseCsvFields(good, CsvStyle::Plain));
    const struct {
        std::size_t column;
        const char *value;
        const char *named;
    } cases[] = {
        {0, "ontem", "data_hora"}, {2, "6", "canal"},     {3, "16", "codigo"}, {5, "1024", "contagem"},
        {5, "-1", "contagem"},     {6, "1.2.3", "volts"}, {7, "", "valor"},    {7, "abc", "valor"},
    };
    for (const auto &c : cases) {
        auto fields = good;
        fields[c.column] = c.value;
        try {
            ParseCsvFields(fields, CsvStyle::Plain);
            ADD_FAILURE() << c.value << " was read";
        } catch (const CsvError &error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
    // One field short must throw too; its message is not checked.
    auto fewer = good;
    fewer.pop_back();
    EXPECT_THROW(ParseCsvFields(fewer, CsvStyle::Plain), CsvError);
    // A million-digit count must be refused without the message echoing it whole. The expected
    // text quotes only the first 40 characters, then an ellipsis.
    auto huge = good;
    huge[5] = std::string(1'000'000, '9');
    try {
        ParseCsvFields(huge, CsvStyle::Plain);
        ADD_FAILURE() << "a huge count was read";
    } catch (const CsvError &error) {
        EXPECT_EQ(std::string(error.what()), "contagem: \"" + std::string(40, '9') + "…\" não é um número válido");
    }
}

} // namespace

namespace {

// A row of the columns after the time stamps: count, volts, value, unit, text.
std::vector<std::string> Row(const char *count, const char *volts, const char *value, const char *unit, const char *text)
{
    // Columns 0 to 4 are a valid time pair, channel 1, code 0 and a title, so ParseCsvFields'
    // verdict depends only on the five cells passed in.
    return {"2026-12-11T12:00:01.700-03:00", "2026-12-11 12:00:01.700", "1", "0", "Canal 1", count, volts, value, unit, text};
}

// A row edited by hand whose cells no longer tell one reading is a bad row,
// named by the cell that disagrees.
TEST(ParseCsvFields, CellsThatDisagreeNameTheRowAsBad)
{
    // volts must equal count × 5 / 1024, so 512 gives 2.5, and 2.4 is refused, as is 5 at count 0.
    // Both volts and value must be finite. texto must be the value rounded as shown, then one
    // space and the unit. A wrong digit, unit, spacing, sign, leading zero, extra digit or
    // grouping each names texto.
    const struct {
        std::vector<std::string> fields;
        const char *named;
    } cases[] = {
        {Row("512", "2.4", "2.4", "V", "2,400 V"), "volts: \"2.4\" não corresponde à contagem 512"},
        {Row("0", "5", "5", "V", "5,000 V"), "volts: \"5\" não corresponde à contagem 0"},
        {Row("512", "inf", "2.5", "V", "2,500 V"), "volts: \"inf\" não é um número finito"},
        {Row("512", "2.5", "inf", "V", "2,500 V"), "valor: \"inf\" não é um número finito"},
        {Row("512", "2.5", "-inf", "V", "2,500 V"), "valor: \"-inf\" não é um número finito"},
        {Row("512", "2.5", "nan", "V", "2,500 V"), "valor: \"nan\" não é um número finito"},
        {Row("512", "2.5", "2.5", "V", "2,499 V"), "texto: \"2,499 V\" não corresponde ao valor \"2.5\" com unidade \"V\""},
        {Row("512", "2.5", "2.5", "V", "2,500 mV"), "texto"},
        {Row("512", "2.5", "2.5", "V", "2,500V"), "texto"},
        {Row("512", "2.5", "2.5", "V", "2 V"), "texto"},
        {Row("512", "2.5", "2.5", "V", "2,5000 V"), "texto"},
        {Row("512", "2.5", "2.5", "V", "02,500 V"), "texto"},
        {Row("512", "2.5", "2.5", "V", "-2,500 V"), "texto"},
        {Row("512", "2.5", "2.5", "V", "abc V"), "texto"},
        {Row("512", "2.5", "2.5", "V", ""), "texto"},
        {Row("1023", "4.9951171875", "4995.1171875", "V", "4,995,117 V"), "texto"},
        {Row("1023", "4.9951171875", "4995.1171875", "V", "49.95,117 V"), "texto"},
        {Row("1023", "4.9951171875", "4.9951171875e+20", "V", "4,995117187E20 V"), "texto"},
        {Row("1023", "4.9951171875", "4.9951171875e+20", "V", "499.511.718.750.000.000.000,000 V"), "texto"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields[9]);
        try {
            ParseCsvFields(c.fields, CsvStyle::Plain);
            ADD_FAILURE() << "the row was read";
        } catch (const CsvError &error) {
            // rfind(named, 0) == 0 checks that the message starts with the expected text. The
            // short "texto" entries fix only the column named, while the full entries fix the
            // whole message.
            EXPECT_EQ(std::string(error.what()).rfind(c.named, 0), 0u) << error.what();
        }
    }
}

// What a display writes, in any locale's marks, agrees with its value.
TEST(ParseCsvFields, CellsAsTheDisplayWroteThemAgree)
{
    // Accepted texts include either mark as the decimal one with the other grouping thousands, a
    // multi-byte group separator, and fewer shown decimals when the value rounds to them. A
    // negative value that rounds to zero is shown as 0,000 with no sign. Exponent form uses E, and
    // an empty unit leaves the trailing space. For the halves, the 19-digit 89.48499999999999999
    // rounds first to 18 digits, 89.4850000000000000, and then up to 89,49. The 18-digit
    // 89.4849999999999999 stays 89,48.
    const std::vector<std::string> rows[] = {
        Row("512", "2.5", "2.5", "V", "2,500 V"),
        Row("512", "2.5", "2.5", "V", "2.500 V"),
        Row("512", "2.50", "2.500", "V", "2,5 V"),
        Row("1023", "4.9951171875", "4995.1171875", "mV", "4.995,117 mV"),
        Row("1023", "4.9951171875", "4995.1171875", "mV", "4,995.117 mV"),
        Row("1023", "4.9951171875", "4995.1171875", "mV", "4995,117 mV"),
        Row("1023", "4.9951171875", "4995.1171875", "mV", "4\xE2\x80\xAF" "995,117 mV"),
        Row("1023", "4.9951171875", "499511.71875", "mm", "499.511,719 mm"),
        Row("1023", "4.9951171875", "-4.9951171875", "V", "-4,995 V"),
        Row("0", "0", "0", "V", "0,000 V"),
        Row("1", "0.0048828125", "-0.0048828125", "V", "-0,005 V"),
        Row("1", "0.0048828125", "-0.00048828125", "V", "0,000 V"),
        Row("1023", "4.9951171875", "4.9951171875e+20", "V", "4,9951171875E20 V"),
        Row("1023", "4.9951171875", "4.9951171875e20", "V", "4.9951171875E20 V"),
        Row("1023", "4.9951171875", "4.9951171875", "", "4,995 "),
        Row("1023", "4.9951171875", "4.9951171875", "°C", "4,995 °C"),
        Row("1023", "4.9951171875", "4.9951171875", "m s", "4,995 m s"),
        // Halves go away from zero, from the value's first 18 digits.
        Row("652", "3.18359375", "15.95", "V", "16,0 V"),
        Row("922", "4.501953125", "89.4849999999999999", "V", "89,48 V"),
        Row("922", "4.501953125", "89.48499999999999999", "V", "89,49 V"),
        Row("64", "0.3125", "0.15625", "V", "0,16 V"),
    };
    for (const auto &fields : rows) {
        SCOPED_TRACE(fields[7] + " " + fields[9]);
        EXPECT_NO_THROW(ParseCsvFields(fields, CsvStyle::Plain));
        auto local = fields;
        // For the Locale run, the points in the local time, volts and value cells become commas.
        // The text cell keeps its own marks, so the same display text must be accepted under
        // either style.
        for (const std::size_t cell : {1, 6, 7})
            std::replace(local[cell].begin(), local[cell].end(), '.', ',');
        EXPECT_NO_THROW(ParseCsvFields(local, CsvStyle::Locale));
        // A third run reads the same rows with CsvNumbers::Double, and every row, the halving
        // cases included, must still be accepted.
        EXPECT_NO_THROW(ParseCsvFields(fields, CsvStyle::Plain, CsvColumns::WithLocalTime, CsvNumbers::Double));
    }
}

} // namespace
