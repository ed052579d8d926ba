/*
 * Builds the alarm file's name and its CSV text. Every row has the ten header columns in the same
 * order and ends with CRLF. The style chooses the separator and whether there is a byte-order
 * mark, and in Plain style it also chooses the decimal mark.
 */
#include "record/alarmcsv.h"

#include "board/timestamp.h"

#include <QDir>
#include <QFileInfo>

namespace varnix {

namespace {

constexpr const char *EventColumns[] = {"data_hora", "hora_local", "canal", "titulo", "evento",
                                   "estado", "reconhecido", "valor", "texto", "limite"};

// The shortest text that reads back as the same number, as the settings file holds the limits.
std::string Number(const std::optional<double> &value, const std::string &decimalSeparator)
{
    // An absent value gives an empty cell, not a zero.
    return value ? ShortestNumberText(*value, decimalSeparator) : std::string();
}

} // namespace

QString AlarmFilePath(const QString &recordingPath)
{
    const QFileInfo recording(recordingPath);
    // completeBaseName drops only the last suffix, so 'a.b.csv' gives 'a.b-alarmes.csv' in the
    // same folder.
    return recording.dir().filePath(recording.completeBaseName() + QStringLiteral("-alarmes.csv"));
}

std::string AlarmCsvHeader(CsvStyle style)
{
    const char separator = CsvSeparator(style);
    std::string line = style == CsvStyle::Locale ? "\xEF\xBB\xBF" : "";
    for (const char *column : EventColumns) {
        // Compares pointer values, so only the first column has no separator before it.
        if (column != EventColumns[0])
            line += separator;
        line += column;
    }
    return line + "\r\n";
}

std::string AlarmCsvRow(const AlarmEvent &event, CsvStyle style, const std::string &decimalSeparator)
{
    const char separator = CsvSeparator(style);
    // Plain style always writes '.', whatever decimalSeparator holds.
    const std::string decimal = style == CsvStyle::Locale ? decimalSeparator : ".";
    const std::string cells[] = {
        IsoTimestamp(event.timeMs, event.utcOffsetMinutes),
        LocalTimestamp(event.timeMs, event.utcOffsetMinutes, decimal),
        std::to_string(event.channel),
        CsvTextCell(event.title, separator),
        CsvTextCell(AlarmChangeText(event.change), separator),
        CsvTextCell(AlarmLevelName(event.level), separator),
        event.acknowledged ? "sim" : "não",
        Number(event.value, decimal),
        CsvTextCell(event.text, separator),
        Number(event.limit, decimal),
    };
    std::string row;
    for (const std::string &cell : cells) {
        if (&cell != &cells[0])
            row += separator;
        row += cell;
    }
    return row + "\r\n";
}

} // namespace varnix
