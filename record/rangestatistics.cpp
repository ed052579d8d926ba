/*
 * Computes each series line's count, low, high, mean and sample deviation over a time range, edges
 * included. StatisticsOf walks the index: whole blocks contribute their precomputed summaries, and
 * each edge reading becomes a one-reading summary. Take merges summaries into groups keyed by
 * settings index, so counts scaled by different ratios never mix. Finish scales each group's
 * integer low, high and sums through the history's ratio and combines the groups.
 * StatisticsTextsOf formats the results.
 */
#include "record/rangestatistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnix {

namespace {

// The readings of one line in the range, one summary per settings: a line
// whose ratio changed within the range has values of more than one scale.
using Groups = std::vector<CountSummary>;

void Take(Groups &groups, const CountSummary &s)
{
    // Summaries with an equal settings index merge; a new index starts a new group.
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const CountSummary &g) { return g.settings == s.settings; });
    if (it == groups.end())
        groups.push_back(s);
    else
        it->Merge(s);
}

RangeStatistics Finish(const Groups &groups, const ReadingHistory &history)
{
    RangeStatistics result;
    long double weighted = 0;
    for (const CountSummary &g : groups) {
        // Both scaled ends are re-ordered, in case the scaling reverses the order of the counts.
        const long double a = history.ValueOf(g.lowCount, g.settings), b = history.ValueOf(g.highCount, g.settings);
        const long double low = std::min(a, b), high = std::max(a, b);
        // While result.count is still 0, the first group seeds low and high.
        if (result.count == 0 || low < result.low)
            result.low = low;
        if (result.count == 0 || high > result.high)
            result.high = high;
        result.count += g.count;
        // ValueOf(1, ...) serves as the group's per-count factor, turning its sum of counts into a
        // sum of values.
        weighted += history.ValueOf(1, g.settings) * static_cast<long double>(g.sum);
    }
    if (result.count == 0)
        return result;
    // With one group, the mean comes straight from the integer sum through VoltsPerCount and the
    // ratio; with several, the weighted value sum is divided by the total count.
    if (groups.size() == 1) {
        const CountSummary &g = groups.front();
        result.mean = g.sum * VoltsPerCount / history.Settings(g.settings).ratio / g.count;
    } else {
        result.mean = weighted / result.count;
    }
    if (result.count < 2)
        return result;
    // Each group's squared deviations from its own mean come exactly from the
    // integer sums; the spread of the groups' means is added in Chan's way.
    long double squares = 0;
    for (const CountSummary &g : groups) {
        const unsigned __int128 n = g.count;
        // n·Σx² − (Σx)² is n times the group's squared deviations in counts, kept in 128-bit
        // integers. For counts 2 and 4: 2·20 − 36 = 4, and 4/2 = 2 = 1² + 1².
        const unsigned __int128 spread = n * g.sumSquares - static_cast<unsigned __int128>(g.sum) * g.sum;
        const long double k = history.ValueOf(1, g.settings);
        // Scaling by k² and dividing by the count gives the group's squared deviations in values.
        squares += k * k * static_cast<long double>(spread) / g.count;
        const long double groupMean = k * g.sum / g.count;
        // This adds the spread between groups: each group's count times its mean's squared
        // distance from the overall mean.
        squares += g.count * (groupMean - result.mean) * (groupMean - result.mean);
    }
    // Dividing by count − 1 gives the sample deviation.
    result.deviation = std::sqrt(squares / (result.count - 1));
    return result;
}

} // namespace

std::array<RangeStatistics, SeriesLineCount> StatisticsOf(const SeriesIndex &index, std::int64_t fromMs,
                                                          std::int64_t toMs)
{
    std::array<RangeStatistics, SeriesLineCount> result{};
    // Without a history, or with from after to, every line keeps all-zero statistics.
    if (index.History() == nullptr || fromMs > toMs)
        return result;
    std::array<Groups, SeriesLineCount> groups;
    index.Visit(
        fromMs, toMs,
        [&](const SeriesIndex::Block &b) {
            for (const CountSummary &s : b.summaries)
                Take(groups[s.line], s);
            return true;
        },
        [&](const RecordedReading &r) {
            CountSummary s;
            // A reading at an edge becomes a one-reading summary in its own line's group.
            s.line = static_cast<std::uint8_t>(SeriesLineOf(r));
            s.settings = r.settings;
            s.Add(r);
            Take(groups[s.line], s);
        });
    for (int line = 0; line < SeriesLineCount; ++line)
        result[line] = Finish(groups[line], *index.History());
    return result;
}

StatisticsTexts StatisticsTextsOf(const RangeStatistics &s, int precision, const std::string &unit,
                                  const NumberFormat &format)
{
    StatisticsTexts texts;
    texts.count = std::to_string(s.count);
    const auto value = [&](long double v) { return FormatFixed(v, precision, format) + " " + unit; };
    // With no readings the value texts are dashes; the deviation needs at least two readings.
    texts.low = s.count > 0 ? value(s.low) : NoStatistic;
    texts.high = s.count > 0 ? value(s.high) : NoStatistic;
    texts.mean = s.count > 0 ? value(s.mean) : NoStatistic;
    texts.deviation = s.count > 1 ? value(s.deviation) : NoStatistic;
    return texts;
}

} // namespace varnix
