#pragma once

// Appends alarm transitions to the file beside a recording, each synced to
// the disk before it returns: transitions are few, and each is one that
// somebody may have to answer for. The recorder's thread calls it, beside
// the readings' rows.

#include "board/alarmevent.h"
#include "record/csvrow.h"

#include <QString>

#include <optional>

namespace varnix {

// The reason the row could not be kept, in words, or nothing when it was.
std::optional<QString> AppendAlarmRow(const QString &recordingPath, CsvStyle style, const std::string &decimalSeparator,
                                      const AlarmEvent &event);

} // namespace varnix
