/*
 * Turns each recorded reading and its settings entry into a CsvRecord and then into a row. The
 * rows become either one string or a file written through QSaveFile in megabyte pieces, with a
 * progress check after each piece.
 */
#include "record/csvexport.h"

#include <QSaveFile>

#include <stdexcept>

namespace varnix {

CsvRecord CsvRecordOf(const ReadingHistory &history, const RecordedReading &r, const NumberFormat &locale)
{
    // The title, unit and UTC offset come from the settings entry the reading refers to, not from
    // the reading's own fields.
    const RecordSettings &s = history.SettingsOf(r);
    CsvRecord record;
    record.timeMs = r.timeMs;
    record.utcOffsetMinutes = s.utcOffsetMinutes;
    record.display = ReadingHistory::Display(r);
    record.channelCode = r.channelCode;
    record.title = s.title;
    record.rawCount = r.rawCount;
    record.volts = ReadingHistory::Volts(r);
    record.value = history.Value(r);
    record.unit = s.unit;
    record.text = history.Text(r, locale);
    return record;
}

std::string CsvText(const ReadingHistory &history, CsvStyle style, const NumberFormat &locale)
{
    std::string out = CsvHeader(style);
    // Reserves about 96 bytes per row as an estimate; longer rows simply make the string grow.
    out.reserve(out.size() + history.Size() * 96);
    for (std::size_t i = 0; i < history.Size(); ++i)
        out += CsvRow(CsvRecordOf(history, history.At(i), locale), style, locale.decimalSeparator);
    return out;
}

bool WriteCsvFile(const QString &path, const ReadingHistory &history, CsvStyle style, const NumberFormat &locale,
                  const ExportProgress &progress)
{
    const auto failed = [&path] { return std::runtime_error("Unable to write to " + path.toStdString()); };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    // Written in pieces, so that long titles on every row do not make the
    // whole file one string in memory.
    constexpr std::size_t Piece = 1 << 20;
    std::string buffer = CsvHeader(style);
    const auto flush = [&] {
        if (file.write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
            throw failed();
        buffer.clear();
    };
    for (std::size_t i = 0; i < history.Size(); ++i) {
        buffer += CsvRow(CsvRecordOf(history, history.At(i), locale), style, locale.decimalSeparator);
        // Progress is asked only after a piece is flushed, about once per megabyte, so a cancel
        // takes effect only then.
        if (buffer.size() >= Piece) {
            flush();
            if (progress && !progress(i + 1)) {
                file.cancelWriting();
                return false;
            }
        }
    }
    flush();
    // This last check after the final flush lets a cancel that arrives at the very end still stop
    // the export before commit renames the file.
    if (progress && !progress(history.Size())) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        throw failed();
    return true;
}

} // namespace varnix
