// Looking into a recording of a million readings: the time of one zoom or pan
// step of the chart page (redraw and statistics table included), the time of
// the statistics of a range alone, and the memory the page's summaries add to
// the record's own.
//
//   chartzoom_bench [READINGS]   (default 1,000,000; offscreen)

#include "app/chartpage.h"
#include "bench/benchboard.h"
#include "record/rangestatistics.h"
#include "record/readinghistory.h"
#include "record/seriesindex.h"

#include <QAbstractScrollArea>
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Five channels in turn, a reading every 80 ms (each channel every 400 ms),
// a wave of counts with a spike now and then.
std::unique_ptr<varnix::ReadingHistory> Recording(std::size_t readings)
{
    auto history = std::make_unique<varnix::ReadingHistory>(readings);
    std::uint32_t settings[5];
    for (int c = 0; c < 5; ++c)
        settings[c] = history->Intern({"Canal " + std::to_string(c + 1), "V", 1, 3, -180});
    for (std::size_t i = 0; i < readings; ++i) {
        const auto channel = std::uint8_t(i % 5);
        const auto count = std::uint16_t(i % 99'991 == 0 ? 1023 : (i / 5 * 7 + channel * 150) % 900);
        history->Append({1'700'000'000'000LL + std::int64_t(i) * 80, settings[channel], count, channel});
    }
    return history;
}

struct Figures {
    double median, p99, max;
};

Figures Summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t readings = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;

    varnix::ReadingHistory live;
    TChartPage page(live);
    page.resize(535, 340);
    page.EnsureChart();
    page.show();
    QApplication::processEvents();
    auto *viewport = static_cast<QAbstractScrollArea *>(page.ChartWidget())->viewport();
    const long start = ResidentKiB();

    auto record = Recording(readings);
    const varnix::ReadingHistory &shown = *record;
    const long recorded = ResidentKiB();
    page.ShowRecord(std::move(record), QStringLiteral("bench.csv"));
    viewport->repaint();
    const long drawn = ResidentKiB();

    // Steps as a user takes them: in towards a moment, along, out, whole.
    std::mt19937 random(31);
    std::vector<double> steps;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 12; ++i) {
            const auto begin = Clock::now();
            switch (i) {
            case 0:
                page.ShowWhole();
                break;
            case 1: case 2: case 3: case 4: case 5:
                page.ZoomIn();
                break;
            case 6: case 7: case 8:
                page.Pan(random() % 2 ? 0.1 : -0.1);
                break;
            default:
                page.ZoomOut();
            }
            viewport->repaint();
            steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
    }

    // The statistics alone, over ranges of every length.
    varnix::SeriesIndex index;
    const auto indexBegin = Clock::now();
    index.Sync(shown);
    const double indexMs = std::chrono::duration<double, std::milli>(Clock::now() - indexBegin).count();
    const std::int64_t first = index.FirstMs(), last = index.LastMs();
    std::vector<double> statistics;
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t span = std::int64_t(double(last - first) * std::pow(10.0, -double(random() % 7000) / 1000));
        const std::int64_t from = first + std::int64_t(random() % std::uint64_t(last - first - span + 1));
        const auto begin = Clock::now();
        const auto s = varnix::StatisticsOf(index, from, from + span);
        statistics.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        if (s[0].count > readings)
            return 1;
    }

    const Figures step = Summary(steps), stat = Summary(statistics);
    const double recordMiB = (recorded - start) / 1024.0, pageMiB = (drawn - recorded) / 1024.0;
    std::printf("readings: %zu (5 channels)\n", shown.Size());
    std::printf("memory: record %.1f MiB; the page's summaries and drawing %.1f MiB more (%.2fx the record); "
                "summaries alone %.2f MiB\n",
                recordMiB, pageMiB, (recordMiB + pageMiB) / recordMiB, index.Bytes() / 1048576.0);
    std::printf("summarising the record: %.1f ms\n", indexMs);
    std::printf("zoom/pan step with redraw and table: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu steps)\n",
                step.median, step.p99, step.max, steps.size());
    std::printf("statistics of a range: median %.3f ms, p99 %.3f ms, max %.3f ms (%zu ranges)\n", stat.median,
                stat.p99, stat.max, statistics.size());
    return 0;
}
