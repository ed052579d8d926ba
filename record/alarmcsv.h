#pragma once

// The alarm transitions as CSV rows, in the recording's two styles, for the
// file kept beside a recording. Pure: no I/O.

#include "board/alarmevent.h"
#include "record/csvrow.h"

#include <QString>

#include <string>

namespace varnix {

// "<name>-alarmes.csv" in the recording's folder, for the recording "<name>.csv".
QString AlarmFilePath(const QString &recordingPath);

// The header row, with its line end, and the byte-order mark in Locale style.
std::string AlarmCsvHeader(CsvStyle style);
// One row with its line end. decimalSeparator is used in Locale style only.
std::string AlarmCsvRow(const AlarmEvent &event, CsvStyle style, const std::string &decimalSeparator);

} // namespace varnix
