#pragma once

// A CSV file that the monitor wrote (export or recording, either style),
// read back into a record that the chart can show in place of the live one.

#include "record/csvrow.h"
#include "record/readinghistory.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnix {

struct LoadedRecord {
    // Bad rows named in problems, and the characters each may take.
    static constexpr std::size_t ProblemsKept = 10;
    static constexpr std::size_t ProblemChars = 160;

    std::unique_ptr<ReadingHistory> history;
    CsvStyle style = CsvStyle::Plain;
    // "Linha 12: contagem: ..." for the first bad rows, which were skipped.
    std::vector<std::string> problems;
    std::size_t badRows = 0;
};

// Told the share of the data read so far, 0 to 1000; returns false to give up.
using LoadProgress = std::function<bool(int permille)>;

// Throws CsvError when the data does not begin with one of our headers.
// Returns nothing when cancelled.
std::optional<LoadedRecord> LoadCsv(std::string_view data, const LoadProgress &progress = {});

// Also throws CsvError when the file cannot be read.
std::optional<LoadedRecord> LoadCsvFile(const QString &path, const LoadProgress &progress = {});

// Several records (a week of day files) as one, in time order. Each part's
// bad rows are named after its name when there is more than one part.
LoadedRecord MergeRecords(std::vector<LoadedRecord> parts, const std::vector<std::string> &names);

} // namespace varnix
