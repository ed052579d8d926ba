/*
 * Keeps the chart's visible time range as a mode plus either a span to follow or a fixed range.
 * Shown works the range out on demand from the series' current first and last reading times, which
 * every method takes as arguments because the view holds no series. Zoom, Pan and ZoomTo each
 * compute a start and a span and hand them to Fix. Fix rounds them, applies the minimum span,
 * clamps them into the series and goes back to the whole series when the span covers it.
 */
#include "app/timeview.h"

#include <algorithm>
#include <cmath>

namespace varnix {

TimeRange TimeView::Shown(std::int64_t firstMs, std::int64_t lastMs) const
{
    switch (mode_) {
    case Mode::Whole:
        return {firstMs, lastMs};
    case Mode::Following:
        // Example: with spanMs_ 60000 and readings from 0 to 100000, the view shows 40000 to
        // 100000; while the series is still shorter than the span, all of it is shown.
        return {lastMs - firstMs > spanMs_ ? lastMs - spanMs_ : firstMs, lastMs};
    case Mode::Fixed:
        break;
    }
    return fixed_;
}

void TimeView::Follow(std::int64_t firstMs, std::int64_t lastMs)
{
    if (mode_ != Mode::Fixed)
        return;
    spanMs_ = fixed_.toMs - fixed_.fromMs;
    // A held range that covers the whole series becomes Whole, rather than following a span longer
    // than the data.
    mode_ = spanMs_ >= lastMs - firstMs ? Mode::Whole : Mode::Following;
}

void TimeView::Hold(std::int64_t firstMs, std::int64_t lastMs)
{
    fixed_ = Shown(firstMs, lastMs);
    mode_ = Mode::Fixed;
}

void TimeView::Zoom(double factor, std::int64_t atMs, std::int64_t firstMs, std::int64_t lastMs)
{
    const TimeRange now = Shown(firstMs, lastMs);
    // long double keeps the difference of two far-apart 64-bit times from overflowing.
    const long double span = static_cast<long double>(now.toMs) - now.fromMs;
    const long double newSpan = std::max<long double>(span * factor, MinimumSpanMs);
    const long double scale = span > 0 ? newSpan / span : 1;
    // Keeps atMs at the same fraction of the axis: from 0..10000 with atMs 2000 and factor 0.5,
    // the start is 2000 − 2000 × 0.5 = 1000 and the span 5000, so atMs stays at 20% of the axis.
    Fix(atMs - (static_cast<long double>(atMs) - now.fromMs) * scale, newSpan, firstMs, lastMs);
}

void TimeView::Pan(std::int64_t deltaMs, std::int64_t firstMs, std::int64_t lastMs)
{
    const TimeRange now = Shown(firstMs, lastMs);
    Fix(static_cast<long double>(now.fromMs) + deltaMs, static_cast<long double>(now.toMs) - now.fromMs, firstMs,
        lastMs);
}

void TimeView::ZoomTo(std::int64_t aMs, std::int64_t bMs, std::int64_t firstMs, std::int64_t lastMs)
{
    // The two ends may come in either order.
    const long double from = std::min(aMs, bMs), span = static_cast<long double>(std::max(aMs, bMs)) - from;
    if (span >= MinimumSpanMs)
        Fix(from, span, firstMs, lastMs);
    else
        Fix(from + span / 2 - MinimumSpanMs / 2, MinimumSpanMs, firstMs, lastMs);
}

void TimeView::Fix(long double fromMs, long double spanMs, std::int64_t firstMs, std::int64_t lastMs)
{
    const long double extent = static_cast<long double>(lastMs) - firstMs;
    spanMs = std::max<long double>(std::round(spanMs), MinimumSpanMs);
    // A span that reaches the series' extent shows the whole series.
    if (spanMs >= extent) {
        mode_ = Mode::Whole;
        return;
    }
    // The clamp keeps the whole range inside the series; its upper bound is above firstMs here
    // because spanMs is below the extent.
    fromMs = std::clamp<long double>(std::round(fromMs), firstMs, lastMs - spanMs);
    fixed_ = {static_cast<std::int64_t>(fromMs), static_cast<std::int64_t>(fromMs + spanMs)};
    mode_ = Mode::Fixed;
}

} // namespace varnix
