#pragma once

// A value axis that ticks on round numbers: steps of 1, 2 or 5 times a power
// of ten, the ends on multiples of the step.

namespace varnix {

struct NiceAxis {
    double low;
    double high;
    double step;
    int decimals; // enough to show every tick exactly
};

// About `ticks` intervals over [low, high]; a range without width is widened.
NiceAxis NiceAxisFor(double low, double high, int ticks = 5);

} // namespace varnix
