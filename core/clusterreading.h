#pragma once

// The turn from a received cluster to the reading the monitor shows: the
// frame decoded with the channel's live settings, stamped with the time it
// was shown and the title its display's label carries.

#include "board/shownreading.h"
#include "core/boardsettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace varnix {

// Nothing for a cluster that is no reading (see ReadCluster).
std::optional<ShownReading> ShownReadingOf(const QByteArray &cluster, const TBoardSettings &settings,
                                           const std::array<QString, 5> &shownTitles, const NumberFormat &format,
                                           const QDateTime &now);

} // namespace varnix
