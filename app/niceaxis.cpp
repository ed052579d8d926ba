#include "app/niceaxis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnix {

namespace {

// The whole computation is done in long double, whose range holds the span
// of any two doubles and a tenth of the smallest one.
using Wide = long double;

// Ticks closer than this, relative to the values, would print alike and
// might not even advance when Qt adds the step to a double tick.
constexpr Wide MinRelativeSpan = 1e-9L;
// Past these, plain labels grow long: the axis counts in powers of ten.
constexpr int MostPlainDigits = 7;
constexpr int MostPlainDecimals = 6;

Wide Pow10(int power)
{
    return std::pow(Wide(10), Wide(power));
}

Wide FiniteOrNearest(double value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp<Wide>(value, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
}

} // namespace

double NiceAxis::Plotted(double value) const
{
    return exponent == 0 ? value : static_cast<double>(Wide(value) / Pow10(exponent));
}

NiceAxis NiceAxisFor(double lowValue, double highValue, int maxIntervals)
{
    Wide low = FiniteOrNearest(lowValue), high = FiniteOrNearest(highValue);
    if (low > high)
        std::swap(low, high);
    Wide magnitude = std::max(std::fabs(low), std::fabs(high));
    if (!(high > low)) {
        const Wide half = magnitude > 0 ? magnitude * 0.05L : 0.5L;
        low -= half;
        high += half;
        magnitude += half;
    }
    if (high - low < magnitude * MinRelativeSpan) {
        const Wide middle = (low + high) / 2, half = magnitude * MinRelativeSpan / 2;
        low = middle - half;
        high = middle + half;
    }

    // The smallest step of 1, 2 or 5 times a power of ten whose ticks, the
    // ends rounded out to it, make at most maxIntervals intervals.
    maxIntervals = std::max(maxIntervals, 1);
    int power = static_cast<int>(std::floor(std::log10((high - low) / maxIntervals)));
    int mantissa = 1;
    Wide step = 0, first = 0, last = 0;
    for (;;) {
        step = mantissa * Pow10(power);
        first = std::floor(low / step + 1e-9L);
        last = std::max(std::ceil(high / step - 1e-9L), first + 1);
        if (last - first <= maxIntervals)
            break;
        mantissa = mantissa == 1 ? 2 : mantissa == 2 ? 5 : 1;
        if (mantissa == 1)
            ++power;
    }

    NiceAxis axis;
    // The power of ten of the farthest tick, counted in digits: a logarithm
    // of the product may fall just short of a whole power.
    const auto farthest = static_cast<unsigned long long>(std::max(std::fabs(first), std::fabs(last))) * mantissa;
    int topPower = power;
    for (unsigned long long rest = farthest; rest >= 10; rest /= 10)
        ++topPower;
    if (topPower + 1 > MostPlainDigits || power < -MostPlainDecimals)
        axis.exponent = topPower;
    const Wide plottedStep = mantissa * Pow10(power - axis.exponent);
    axis.step = static_cast<double>(plottedStep);
    axis.ticks.clear();
    // Adding 0.0 turns a tick at -0 into 0, which is printed without a sign.
    for (Wide k = first; k <= last; ++k)
        axis.ticks.push_back(static_cast<double>(k * plottedStep) + 0.0);
    axis.low = axis.ticks.front();
    axis.high = axis.ticks.back();
    axis.decimals = std::max(0, axis.exponent - power);
    return axis;
}

QStringList TickLabels(const NiceAxis &axis, const QLocale &locale)
{
    // Written as Qt writes its own exponents, whatever the locale's symbol.
    const QString exponent = axis.exponent == 0 ? QString() : QString::asprintf("e%+03d", axis.exponent);
    QStringList labels;
    for (double tick : axis.ticks)
        labels << locale.toString(tick, 'f', axis.decimals) + exponent;
    return labels;
}

} // namespace varnix
