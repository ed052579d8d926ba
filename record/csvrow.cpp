/*
 * Writes readings as CSV header and rows, and reads them back. SplitCsvRow cuts one row of a file
 * into field strings, and ParseCsvFields turns those fields into a CsvRecord, refusing any row
 * whose cells disagree with each other. CsvFormatOf tells a file's style and columns from its
 * first line by comparing it with each header that HeaderLine can build. Every read failure is a
 * CsvError whose message quotes the cell through ShownText, cut to 40 characters. Writing is
 * CsvHeader once, then one CsvRow per reading, with CsvTextCell guarding and quoting the text
 * cells.
 */
#include "record/csvrow.h"

#include "board/reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace varnix {

namespace {

// The column names in file order; the header joins them with the style's separator, and CsvRow
// writes its cells in this same order.
constexpr const char *Columns[] = {"data_hora", "hora_local", "canal", "codigo", "titulo", "contagem",
                                   "volts",     "valor",      "unidade", "texto"};
constexpr std::size_t LocalTimeColumn = 1;

// IsoTimeOnly files lack only hora_local, so they have 9 columns where the others have 10.
std::size_t ColumnCount(CsvColumns columns)
{
    return std::size(Columns) - (columns == CsvColumns::IsoTimeOnly ? 1 : 0);
}
constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr std::size_t QuotedChars = 40;

// Cuts the cell to 40 characters and shows control characters as symbols, so that a huge or binary
// cell can neither bloat nor break an error message.
std::string Quoted(std::string_view cell)
{
    return "\"" + ShownText(cell, QuotedChars) + "\"";
}

// Both CsvHeader and CsvFormatOf build the header here, so a file is recognised exactly when its
// first line matches what would be written.
std::string HeaderLine(char separator, CsvColumns columns)
{
    std::string line;
    for (std::size_t i = 0; i < std::size(Columns); ++i) {
        if (i == LocalTimeColumn && columns == CsvColumns::IsoTimeOnly)
            continue;
        if (!line.empty())
            line += separator;
        line += Columns[i];
    }
    return line;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so that January and February belong to the year before and a leap
    // day falls at the end of its year; eras are 400-year cycles of 146097 days. Trace for
    // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 −
    // 719468 = 0.
    y -= m <= 2;
    // Floors the division for negative years, which plain integer division would round toward
    // zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads count digits from at with no bounds check; ParseIsoTimestamp calls it only after checking
// that the text has 29 characters.
int Digits(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw CsvError("data_hora: " + Quoted(text) + " não é uma data");
        value = value * 10 + (c - '0');
    }
    return value;
}

// The whole cell must be one number within [low, high]. from_chars takes no leading plus, and no
// minus for unsigned types, and the end check refuses an empty cell or trailing characters.
template <typename T>
T Integer(const std::string &text, const char *column, T low, T high)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw CsvError(std::string(column) + ": " + Quoted(text) + " não é um número válido");
    return value;
}

// T is the precision the text is parsed at; the result is widened to long double either way, which
// lets ParseCsvFields pick either instantiation through one function pointer.
template <typename T>
long double Decimal(std::string text, const char *column, CsvStyle style)
{
    // Locale rows may use a comma or a point, so commas become points, the only mark from_chars
    // reads.
    if (style == CsvStyle::Locale)
        for (char &c : text)
            if (c == ',')
                c = '.';
    T value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw CsvError(std::string(column) + ": " + Quoted(text) + " não é um número");
    // from_chars accepts "inf" and "nan", which are refused here.
    if (!std::isfinite(value))
        throw CsvError(std::string(column) + ": " + Quoted(text) + " não é um número finito");
    return value;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number of a display's text without its locale's marks, "-4995.117" or
// "4.9951171875E20", and the decimals it shows; nothing when no display
// writes a number so: a decimal mark before one to three decimals, or the
// general notation, and the integer digits either ungrouped or in groups of
// three under one mark of their own.
struct ShownNumber {
    std::string plain;
    int decimals = 3;
};

std::optional<ShownNumber> ShownNumberOf(std::string_view text)
{
    ShownNumber shown;
    // Only one leading minus is taken; a minus anywhere else lands in a mark and is refused.
    if (!text.empty() && text[0] == '-') {
        shown.plain = "-";
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('E');
    const std::string_view mantissa = text.substr(0, e);
    std::vector<std::string_view> digits, marks;
    // Splits the mantissa into alternating digit runs and mark runs. It must start with a digit,
    // may not end with a mark, and no mark may hold a sign. "4.995,117" gives digits 4, 995, 117
    // and marks "." and ",".
    for (std::size_t i = 0; i < mantissa.size();) {
        std::size_t j = i;
        while (j < mantissa.size() && IsDigit(mantissa[j]))
            ++j;
        if (j == i)
            return std::nullopt;
        digits.push_back(mantissa.substr(i, j - i));
        i = j;
        while (j < mantissa.size() && !IsDigit(mantissa[j]))
            ++j;
        if (j > i) {
            const std::string_view mark = mantissa.substr(i, j - i);
            if (j == mantissa.size() || mark.find_first_of("+-") != std::string_view::npos)
                return std::nullopt;
            marks.push_back(mark);
        }
        i = j;
    }
    if (digits.empty())
        return std::nullopt;
    // In general notation at most one mark may appear, after a single leading digit, and the
    // exponent may carry a minus but not a plus; "4,99E20" becomes "4.99E20".
    if (e != std::string_view::npos) {
        std::string_view exponent = text.substr(e + 1);
        if (digits.size() > 2 || digits[0].size() != 1 || exponent.empty())
            return std::nullopt;
        shown.plain += std::string(digits[0]) + (digits.size() == 2 ? "." + std::string(digits[1]) : "") + "E";
        if (exponent[0] == '-') {
            shown.plain += '-';
            exponent.remove_prefix(1);
        }
        if (exponent.empty() || !std::all_of(exponent.begin(), exponent.end(), IsDigit))
            return std::nullopt;
        shown.plain += exponent;
        return shown;
    }
    // Fixed notation needs a decimal mark and one to three decimals, and, when grouped, a first
    // group of at most three digits.
    if (digits.size() < 2 || digits.back().size() > 3 || (digits.size() > 2 && digits[0].size() > 3))
        return std::nullopt;
    // Each inner group has three digits and the same mark, which must differ from the decimal
    // mark. "4.995,117" gives plain "4995.117" with 3 decimals, while "4.995.117" is refused.
    for (std::size_t g = 1; g + 1 < digits.size(); ++g)
        if (digits[g].size() != 3 || marks[g - 1] != marks[0] || marks[g - 1] == marks.back())
            return std::nullopt;
    for (std::size_t g = 0; g + 1 < digits.size(); ++g)
        shown.plain += digits[g];
    shown.plain += "." + std::string(digits.back());
    shown.decimals = static_cast<int>(digits.back().size());
    return shown;
}

// Whether the text is the value, as the value's cell writes it, at the
// text's decimals with the unit after a blank: the display's text in any
// locale's marks.
bool TextShowsValue(std::string_view text, std::string_view value, std::string_view unit)
{
    // The text must end in a blank and the unit, with something before them; with an empty unit it
    // must still end in a blank.
    if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit
        || text[text.size() - unit.size() - 1] != ' ')
        return false;
    const auto shown = ShownNumberOf(text.substr(0, text.size() - unit.size() - 1));
    if (!shown)
        return false;
    // Compares the value cell, formatted at the decimals the text shows, with the text's number
    // stripped of its locale marks; a value that cannot be formatted means no match.
    const auto expected = FormatDecimalText(value, shown->decimals, NumberFormat{".", ""});
    return expected && *expected == shown->plain;
}

// Undoes the apostrophe CsvTextCell adds by removing exactly one, so a text written as "''x" reads
// back as "'x".
std::string TextOf(const std::string &cell)
{
    return !cell.empty() && cell[0] == '\'' ? cell.substr(1) : cell;
}

} // namespace

// Counts only UTF-8 lead bytes, so a multi-byte character counts once and the cut falls before a
// lead byte, never inside a character; with maxChars 2, "abc" becomes "ab…".
std::string ShownText(std::string_view text, std::size_t maxChars)
{
    std::string shown;
    std::size_t chars = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool continuation = (byte & 0xC0) == 0x80;
        if (!continuation && chars++ == maxChars)
            return shown + "…";
        if (byte < 0x20) {
            // U+2400 + byte, the control pictures block.
            shown += "\xE2\x90";
            shown += static_cast<char>(0x80 + byte);
        } else if (byte == 0x7F) {
            shown += "\xE2\x90\xA1";
        } else {
            shown += c;
        }
    }
    return shown;
}

void ParseIsoTimestamp(std::string_view text, std::int64_t &timeMs, int &utcOffsetMinutes)
{
    // 2026-12-11T09:30:01.250-03:00
    if (text.size() != 29 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != '.' || (text[23] != '+' && text[23] != '-') || text[26] != ':')
        throw CsvError("data_hora: " + Quoted(text) + " não é uma data");
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    const int millis = Digits(text, 20, 3), offsetHours = Digits(text, 24, 2), offsetMinutes = Digits(text, 27, 2);
    // Seconds up to 60 admit a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60
        || offsetHours > 23 || offsetMinutes > 59)
        throw CsvError("data_hora: " + Quoted(text) + " não é uma data");
    // For "2026-12-11T09:30:01.250-03:00" the offset is −180 minutes, and subtracting it from
    // local time gives 12:30:01.250 UTC.
    utcOffsetMinutes = (text[23] == '-' ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
    const std::int64_t local = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
    timeMs = (local - std::int64_t(utcOffsetMinutes) * 60) * 1000 + millis;
}

std::string CsvHeader(CsvStyle style, CsvColumns columns)
{
    const std::string line = HeaderLine(CsvSeparator(style), columns) + "\r\n";
    return style == CsvStyle::Locale ? std::string(Bom) + line : line;
}

std::optional<CsvFormat> CsvFormatOf(std::string_view data)
{
    // The byte-order mark is skipped in either style; only the header line decides the format.
    const bool bom = data.substr(0, Bom.size()) == Bom;
    if (bom)
        data.remove_prefix(Bom.size());
    // The header ends at the first CR or LF, or is all of the data when there is none.
    const std::size_t end = data.find_first_of("\r\n");
    const std::string_view line = data.substr(0, end);
    for (const CsvStyle style : {CsvStyle::Plain, CsvStyle::Locale})
        for (const CsvColumns columns : {CsvColumns::WithLocalTime, CsvColumns::IsoTimeOnly})
            if (line == HeaderLine(CsvSeparator(style), columns))
                return CsvFormat{style, columns};
    return std::nullopt;
}

std::string CsvTextCell(std::string_view text, char separator)
{
    std::string cell;
    // A leading apostrophe also gets one, so that TextOf, which strips one whenever it is present,
    // gives the text back.
    if (!text.empty() && std::string_view("=+-@\t\r'").find(text[0]) != std::string_view::npos)
        cell = "'";
    cell += text;
    // Quoting is decided after the apostrophe is added; inner quotes are doubled, so a"b becomes
    // "a""b".
    if (cell.find_first_of(std::string("\"\r\n") + separator) == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvNumber(long double value, const std::string &decimalSeparator)
{
    // Both zeros compare equal to 0, so negative zero is also written as "0".
    if (value == 0)
        return "0";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 18);
    // When to_chars fails, the cell is empty.
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // General notation holds at most one point, so one replacement is enough.
    if (decimalSeparator != ".") {
        const auto point = text.find('.');
        if (point != std::string::npos)
            text.replace(point, 1, decimalSeparator);
    }
    return text;
}

std::string CsvRow(const CsvRecord &r, CsvStyle style, const std::string &decimalSeparator, CsvColumns columns)
{
    const char sep = CsvSeparator(style);
    // Plain style always uses a point, whatever separator the caller passes.
    const std::string &decimal = style == CsvStyle::Plain ? std::string(".") : decimalSeparator;
    std::string row;
    row.reserve(128 + r.title.size() + r.unit.size() + r.text.size());
    row += IsoTimestamp(r.timeMs, r.utcOffsetMinutes);
    row += sep;
    if (columns == CsvColumns::WithLocalTime) {
        row += LocalTimestamp(r.timeMs, r.utcOffsetMinutes, decimal);
        row += sep;
    }
    row += std::to_string(r.display);
    row += sep;
    row += std::to_string(r.channelCode);
    row += sep;
    row += CsvTextCell(r.title, sep);
    row += sep;
    row += std::to_string(r.rawCount);
    row += sep;
    row += CsvNumber(r.volts, decimal);
    row += sep;
    row += CsvNumber(r.value, decimal);
    row += sep;
    row += CsvTextCell(r.unit, sep);
    row += sep;
    row += CsvTextCell(r.text, sep);
    row += "\r\n";
    return row;
}

bool SplitCsvRow(std::string_view data, std::size_t &pos, char separator, std::vector<std::string> &fields)
{
    // The strings of the last row are reused, so that a long file does not
    // allocate for every field.
    std::size_t count = 0;
    // Hands out the next field string, adding one only when this row has more fields than any
    // before it.
    const auto next = [&]() -> std::string & {
        if (count == fields.size())
            fields.emplace_back();
        std::string &f = fields[count++];
        f.clear();
        return f;
    };
    std::size_t i = pos;
    std::string *field = &next();
    while (true) {
        // A quoted field runs to the next lone quote. A doubled quote stands for one quote, and
        // separators and line ends inside are kept. Characters after the closing quote, up to the
        // separator, are appended as they are.
        if (i < data.size() && data[i] == '"') {
            ++i;
            while (true) {
                const std::size_t quote = data.find('"', i);
                if (quote == std::string_view::npos) {
                    fields.clear();
                    return false;
                }
                field->append(data.substr(i, quote - i));
                i = quote + 1;
                if (i < data.size() && data[i] == '"') {
                    *field += '"';
                    ++i;
                    continue;
                }
                break;
            }
        }
        std::size_t end = i;
        while (end < data.size() && data[end] != separator && data[end] != '\n' && data[end] != '\r')
            ++end;
        field->append(data.substr(i, end - i));
        // With no line end before the data ends, the row is torn: fields are cleared and pos stays
        // at the row's start.
        if (end >= data.size()) {
            fields.clear();
            return false;
        }
        if (data[end] == separator) {
            i = end + 1;
            field = &next();
            continue;
        }
        // A CR as the very last byte also counts as torn, since an LF may follow it. CRLF is one
        // line end, and a lone CR ends the row too.
        if (data[end] == '\r') {
            if (end + 1 >= data.size()) {
                fields.clear();
                return false;
            }
            if (data[end + 1] == '\n')
                ++end;
        }
        // Drops the strings left over from a longer earlier row.
        fields.resize(count);
        pos = end + 1;
        return true;
    }
}

CsvRecord ParseCsvFields(const std::vector<std::string> &f, CsvStyle style, CsvColumns columns, CsvNumbers numbers)
{
    // The field count must match the columns exactly before any field is read.
    const std::size_t count = ColumnCount(columns);
    if (f.size() != count)
        throw CsvError(std::to_string(f.size()) + " colunas em vez de " + std::to_string(count));
    // The columns after the time stamps.
    const std::size_t c = columns == CsvColumns::WithLocalTime ? 2 : 1;
    CsvRecord r;
    ParseIsoTimestamp(f[0], r.timeMs, r.utcOffsetMinutes);
    // canal must be 1 to 5, codigo 0 to 15 and contagem 0 to 1023.
    r.display = Integer<unsigned>(f[c], "canal", 1, 5);
    r.channelCode = Integer<unsigned>(f[c + 1], "codigo", 0, 15);
    r.title = TextOf(f[c + 2]);
    r.rawCount = Integer<unsigned>(f[c + 3], "contagem", 0, 1023);
    // Double parsing is faster; both choices return long double.
    const auto decimal = numbers == CsvNumbers::Exact ? Decimal<long double> : Decimal<double>;
    r.volts = decimal(f[c + 4], "volts", style);
    r.value = decimal(f[c + 5], "valor", style);
    r.unit = TextOf(f[c + 6]);
    r.text = TextOf(f[c + 7]);
    // The cells of one reading tell the same number, so that a row edited
    // in one of them is no reading.
    if (r.volts != r.rawCount * VoltsPerCount)
        throw CsvError("volts: " + Quoted(f[c + 4]) + " não corresponde à contagem " + std::to_string(r.rawCount));
    // Checks the value cell's own text, with a comma turned into a point, rather than the parsed
    // number, so the digits compared are the ones the file holds.
    std::string value = f[c + 5];
    if (style == CsvStyle::Locale)
        std::replace(value.begin(), value.end(), ',', '.');
    if (!TextShowsValue(r.text, value, r.unit))
        throw CsvError("texto: " + Quoted(r.text) + " não corresponde ao valor " + Quoted(f[c + 5]) + " com unidade "
                       + Quoted(r.unit));
    return r;
}

} // namespace varnix
