#pragma once

// The in-memory record as CSV (record/csvrow.h gives the columns and styles).

#include "record/csvrow.h"
#include "record/readinghistory.h"

#include <QString>

#include <functional>
#include <string>

namespace varnix {

CsvRecord CsvRecordOf(const ReadingHistory &history, const RecordedReading &reading, const NumberFormat &locale);

std::string CsvText(const ReadingHistory &history, CsvStyle style, const NumberFormat &locale);

// Told how many rows are written so far; returns false to give up.
using ExportProgress = std::function<bool(std::size_t rowsDone)>;

// Writes to a temporary file beside path and renames it at the end, so a
// failed or cancelled export leaves no file. Returns false when cancelled.
// Throws std::runtime_error("Unable to write to <path>").
bool WriteCsvFile(const QString &path, const ReadingHistory &history, CsvStyle style, const NumberFormat &locale,
                  const ExportProgress &progress = {});

} // namespace varnix
