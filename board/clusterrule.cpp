/*
 * Computes how long the link's worker may wait before its next pass.
 */
#include "board/clusterrule.h"

#include <algorithm>
#include <cmath>

namespace varnix {

int ClusterRule::WaitMs(std::size_t waiting, std::uint32_t elapsedMs)
{
    if (waiting == 0)
        return PassIntervalMs;
    // Floor plus one is the first whole millisecond past the budget, which ShouldTake needs to see
    // strictly exceeded.
    const double due = std::floor(BudgetMs(waiting)) + 1 - elapsedMs;
    return std::clamp(static_cast<int>(due), 0, PassIntervalMs);
}

} // namespace varnix
