#pragma once

// What "Abrir registro…" tells of the rows of a record it skipped: how many,
// the first few with why, and how many more.

#include "record/csvload.h"

#include <QString>

namespace varnix {

// Empty when no row was skipped.
QString BadRowsMessage(const LoadedRecord &loaded, const QString &name);

} // namespace varnix
