#pragma once

// One recorded reading as a CSV row, and back. The monitor writes two styles
// with the same columns: Plain (comma-separated, decimal point) and Locale
// (semicolon-separated, the locale's decimal separator, after a byte-order
// mark). A reader tells them apart by the header row alone.
//
// The time is written twice: "data_hora", ISO 8601 with the offset, which
// is what is read back, and "hora_local", the same local time as a
// spreadsheet reads a date and time ("2026-12-11 09:30:01,250" in Locale
// style), which is not read back. Files recorded before "hora_local" came
// have the first only, and are read and appended to in their own columns.
//
// Text cells that a spreadsheet would run as a formula (beginning with "=",
// "+", "-", "@", a tab or a carriage return) are written after an apostrophe,
// and so is a text that begins with an apostrophe, so that reading strips
// exactly one leading apostrophe and gives back the text as it was.

#include "board/timestamp.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnix {

enum class CsvStyle { Plain, Locale };

enum class CsvColumns { IsoTimeOnly, WithLocalTime };

struct CsvFormat {
    CsvStyle style = CsvStyle::Plain;
    CsvColumns columns = CsvColumns::WithLocalTime;
};

struct CsvRecord {
    std::int64_t timeMs = 0; // since the epoch, UTC
    int utcOffsetMinutes = 0;
    unsigned display = 1;    // "canal": the display the reading went to
    unsigned channelCode = 0;
    std::string title;
    unsigned rawCount = 0;
    long double volts = 0;
    long double value = 0;
    std::string unit;
    std::string text;        // as the display showed it
};

// A row that cannot be read; the message says which field and why, quoting
// the cell cut short (ShownText), so that a huge cell makes no huge message.
class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text of a file as a message shows it: its first maxChars characters
// (UTF-8), then "…" if there were more; control characters, NUL among them,
// become their visible symbols ("␀"), so that nothing cuts or breaks the
// message.
std::string ShownText(std::string_view text, std::size_t maxChars);

// Throws CsvError unless the text is an IsoTimestamp.
void ParseIsoTimestamp(std::string_view text, std::int64_t &timeMs, int &utcOffsetMinutes);

// The header row, with its line end, and the byte-order mark in Locale style.
std::string CsvHeader(CsvStyle style, CsvColumns columns = CsvColumns::WithLocalTime);
// The format whose header begins the data (its first line, with or without a
// line end), or nothing when the data does not begin with one of ours.
std::optional<CsvFormat> CsvFormatOf(std::string_view data);

// A text cell: guarded against formulas, quoted when it holds the separator,
// a quote or a line end.
std::string CsvTextCell(std::string_view text, char separator);
// Enough digits to give back the extended value; no grouping; zero is "0",
// never "-0".
std::string CsvNumber(long double value, const std::string &decimalSeparator);

// One row with its line end. decimalSeparator is used in Locale style only.
std::string CsvRow(const CsvRecord &record, CsvStyle style, const std::string &decimalSeparator,
                   CsvColumns columns = CsvColumns::WithLocalTime);

// Splits the row that starts at data[pos] into fields and moves pos past its
// line end. Returns false, leaving pos, when the data ends before the row
// does (a torn last row).
bool SplitCsvRow(std::string_view data, std::size_t &pos, char separator, std::vector<std::string> &fields);

// How volts and value are read: exactly, in extended precision, or to double
// precision, which is several times faster and enough to draw them.
enum class CsvNumbers { Exact, Double };

// The fields of one data row. Either decimal mark is accepted in Locale
// style, whatever the locale. Throws CsvError.
CsvRecord ParseCsvFields(const std::vector<std::string> &fields, CsvStyle style,
                         CsvColumns columns = CsvColumns::WithLocalTime, CsvNumbers numbers = CsvNumbers::Exact);

inline char CsvSeparator(CsvStyle style) { return style == CsvStyle::Plain ? ',' : ';'; }

} // namespace varnix
