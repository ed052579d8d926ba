#include "app/niceaxis.h"

#include <algorithm>
#include <cmath>

namespace varnix {

NiceAxis NiceAxisFor(double low, double high, int ticks)
{
    if (!(high > low)) {
        const double half = std::max(std::abs(high) * 0.05, 0.5);
        low -= half;
        high += half;
    }
    const double rough = (high - low) / std::max(ticks, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double norm = rough / magnitude;
    const double step = (norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10) * magnitude;
    NiceAxis axis;
    axis.step = step;
    axis.low = std::floor(low / step + 1e-9) * step;
    axis.high = std::ceil(high / step - 1e-9) * step;
    if (axis.high <= axis.low)
        axis.high = axis.low + step;
    // Round away the binary noise that floor(x) * step leaves ("-0.60000000000000009").
    axis.low = std::round(axis.low / step) * step;
    axis.high = std::round(axis.high / step) * step;
    if (axis.low == 0)
        axis.low = 0;
    axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    return axis;
}

} // namespace varnix
