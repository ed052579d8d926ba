/*
 * Tests TimeView, which keeps the zoom and pan state of a chart and answers which range of a
 * series is shown, in one of three modes: Whole, Fixed or Following. The series ends are passed to
 * every call, so one view can answer for a series that keeps growing.
 */
#include "app/timeview.h"

#include <gtest/gtest.h>

#include <functional>

using varnix::TimeRange;
using varnix::TimeView;

namespace {

// A series from 0 to 100 s.
constexpr std::int64_t First = 0, Last = 100'000;

TEST(TimeView, ZoomPanAndWholeStayWithinTheSeries)
{
    using Step = std::function<void(TimeView &)>;
    // The helpers turn calls into steps with their arguments captured, so each case is a list of
    // operations on one view.
    const auto zoom = [](double f, std::int64_t at) { return Step([=](TimeView &v) { v.Zoom(f, at, First, Last); }); };
    const auto pan = [](std::int64_t d) { return Step([=](TimeView &v) { v.Pan(d, First, Last); }); };
    const auto to = [](std::int64_t a, std::int64_t b) { return Step([=](TimeView &v) { v.ZoomTo(a, b, First, Last); }); };
    // Zooming to half at 80'000, which is 80% of the span, keeps the pointer at 80%: the new
    // 50'000 span starts at 80'000 - 0.8 * 50'000 = 40'000.
    const struct {
        const char *name;
        std::vector<Step> steps;
        TimeRange shown;
        TimeView::Mode mode;
    } cases[] = {
        {"whole at first", {}, {0, 100'000}, TimeView::Mode::Whole},
        {"halved around the centre", {zoom(0.5, 50'000)}, {25'000, 75'000}, TimeView::Mode::Fixed},
        {"the pointer stays put", {zoom(0.5, 80'000)}, {40'000, 90'000}, TimeView::Mode::Fixed},
        {"zoomed in at the end, kept inside", {zoom(0.1, 100'000), pan(5000)}, {90'000, 100'000}, TimeView::Mode::Fixed},
        {"panned before the start", {zoom(0.5, 50'000), pan(-40'000)}, {0, 50'000}, TimeView::Mode::Fixed},
        {"zoomed out again is whole", {zoom(0.5, 50'000), zoom(2, 50'000)}, {0, 100'000}, TimeView::Mode::Whole},
        {"never shorter than a second", {zoom(1e-9, 50'000)}, {49'500, 50'500}, TimeView::Mode::Fixed},
        {"a marked stretch", {to(70'000, 20'000)}, {20'000, 70'000}, TimeView::Mode::Fixed},
        {"a marked instant widens", {to(30'000, 30'000)}, {29'500, 30'500}, TimeView::Mode::Fixed},
        {"whole again", {zoom(0.5, 50'000), [](TimeView &v) { v.ShowWhole(); }}, {0, 100'000}, TimeView::Mode::Whole},
        {"following keeps the span at the end",
         {zoom(0.2, 10'000), [](TimeView &v) { v.Follow(First, Last); }},
         {80'000, 100'000},
         TimeView::Mode::Following},
        {"held where it was", {[](TimeView &v) { v.Hold(First, Last); }}, {0, 100'000}, TimeView::Mode::Fixed},
    };
    // Each case starts from a fresh view, which shows the whole series.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TimeView view;
        for (const Step &step : c.steps)
            step(view);
        EXPECT_EQ(view.Shows(), c.mode);
        const TimeRange shown = view.Shown(First, Last);
        EXPECT_EQ(shown.fromMs, c.shown.fromMs);
        EXPECT_EQ(shown.toMs, c.shown.toMs);
    }
}

// New readings move a following view and a whole one, never a fixed one.
TEST(TimeView, OnlyAFixedViewStaysWhileTheSeriesGrows)
{
    TimeView following;
    following.Zoom(0.5, 100'000, First, Last);
    following.Follow(First, Last);
    // The following view keeps its 50'000 span against the new end, giving 110'000 to 160'000,
    // while the whole view grows and the fixed one stays at 50'000 to 100'000.
    EXPECT_EQ(following.Shown(First, 160'000), (TimeRange{110'000, 160'000}));
    TimeView whole;
    EXPECT_EQ(whole.Shown(First, 160'000), (TimeRange{0, 160'000}));
    TimeView fixed;
    fixed.Zoom(0.5, 100'000, First, Last);
    EXPECT_FALSE(fixed.Following());
    EXPECT_EQ(fixed.Shown(First, 160'000), (TimeRange{50'000, 100'000}));
}

} // namespace
