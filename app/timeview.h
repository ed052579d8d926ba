#pragma once

// Which stretch of time the chart shows of a series running from its first
// to its last reading: all of it (growing with a live record), the newest
// stretch of a chosen length (following the live record), or a fixed
// stretch that the user zoomed or panned to. A fixed stretch stays within
// the series and is never shorter than MinimumSpanMs; zoomed out to the
// whole series, it is the whole series again.

#include <cstdint>

namespace varnix {

struct TimeRange {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    bool operator==(const TimeRange &) const = default;
};

class TimeView {
public:
    static constexpr std::int64_t MinimumSpanMs = 1000;
    enum class Mode { Whole, Following, Fixed };

    Mode Shows() const { return mode_; }
    // Whole and following both keep up with the newest reading.
    bool Following() const { return mode_ != Mode::Fixed; }
    TimeRange Shown(std::int64_t firstMs, std::int64_t lastMs) const;

    void ShowWhole() { mode_ = Mode::Whole; }
    // The span now shown, ending at the newest reading from now on.
    void Follow(std::int64_t firstMs, std::int64_t lastMs);
    // What is shown now, held there.
    void Hold(std::int64_t firstMs, std::int64_t lastMs);
    // factor < 1 zooms in; the moment atMs stays where it is on the axis.
    void Zoom(double factor, std::int64_t atMs, std::int64_t firstMs, std::int64_t lastMs);
    // By deltaMs later (or earlier, negative).
    void Pan(std::int64_t deltaMs, std::int64_t firstMs, std::int64_t lastMs);
    void ZoomTo(std::int64_t aMs, std::int64_t bMs, std::int64_t firstMs, std::int64_t lastMs);

private:
    void Fix(long double fromMs, long double spanMs, std::int64_t firstMs, std::int64_t lastMs);

    Mode mode_ = Mode::Whole;
    std::int64_t spanMs_ = 0;
    TimeRange fixed_;
};

} // namespace varnix
