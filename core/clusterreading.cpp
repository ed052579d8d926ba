/*
 * Turns one received cluster into a ShownReading. ReadCluster decodes it with the fields the live
 * settings give for its channel, and the result is stamped with the given time and that channel's
 * shown title, unit, ratio text and record flag.
 */
#include "core/clusterreading.h"

namespace varnix {

std::optional<ShownReading> ShownReadingOf(const QByteArray &cluster, const TBoardSettings &settings,
                                           const std::array<QString, 5> &shownTitles, const NumberFormat &format,
                                           const QDateTime &now)
{
    const auto shown = ReadCluster(std::string_view(cluster.constData(), cluster.size()),
                                   [&settings](unsigned channel) { return settings.Fields(int(channel)); }, format);
    if (!shown)
        return std::nullopt;
    // The decoded display number picks the channel, so shownTitles.at and the settings' at() throw
    // if it lies outside 1..5.
    const int channel = static_cast<int>(shown->display);
    ShownReading reading;
    reading.timeMs = now.toMSecsSinceEpoch();
    reading.utcOffsetMinutes = now.offsetFromUtc() / 60;
    reading.shown = *shown;
    reading.title = shownTitles.at(channel - 1).toStdString();
    reading.unit = settings.Unit(channel).toStdString();
    reading.ratioText = settings.Ratio(channel).toStdString();
    reading.recordFlag = settings.RecordFlag(channel);
    return reading;
}

} // namespace varnix
