#pragma once

// A value axis that ticks on round numbers: steps of 1, 2 or 5 times a power
// of ten, the ends on multiples of the step, for any finite values from the
// smallest subnormal to the largest double, of either sign.
//
// Where plain labels would run long (eight digits, seven decimals), the axis
// counts in units of 10^exponent: the chart plots value / 10^exponent and
// each label carries the exponent ("1,5e+308"). This also keeps the plotted
// span finite where the values' own span is not (-1e308 to 1e308).

#include <QLocale>
#include <QStringList>

#include <vector>

namespace varnix {

struct NiceAxis {
    // In plotted units, value / 10^exponent.
    double low = 0;
    double high = 5;
    double step = 1;
    // Each a multiple of the step, from low to high, each distinct as a
    // double.
    std::vector<double> ticks{0, 1, 2, 3, 4, 5};
    int decimals = 0; // enough to show every tick exactly
    int exponent = 0;

    double Plotted(double value) const;
};

// As many ticks over [low, high] as fit in at most `maxIntervals` intervals;
// a range without width is widened. Non-finite ends are taken as the
// nearest finite ones.
NiceAxis NiceAxisFor(double low, double high, int maxIntervals = 6);

// The ticks' labels in the locale's digits, each with the axis's exponent;
// zero is never signed.
QStringList TickLabels(const NiceAxis &axis, const QLocale &locale);

} // namespace varnix
