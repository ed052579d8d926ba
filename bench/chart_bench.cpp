// The chart with a full record: memory per recorded reading, and the time to
// record one more reading and redraw the chart (median and p99).
//
//   chart_bench [READINGS]   (default 1,000,000; offscreen)

#include "app/chartpage.h"
#include "bench/benchboard.h"
#include "record/readinghistory.h"

#include <QAbstractScrollArea>
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Appends reading `i` as if decoded from a board frame, with stamps 400 ms apart. The low byte
// holds the count's low 8 bits, and the high byte holds the channel in bits 4..7 and the count's
// top 2 bits.
void Add(varnix::ReadingHistory &history, std::size_t i)
{
    const unsigned channel = i % 5;
    // The count stays within 0..1023. For i = 7: channel 2, count (259 + 400) % 1024 = 659, so the
    // frame bytes are 147 and (2 << 4) | 2 = 34.
    const unsigned count = (i * 37 + channel * 200) % 1024;
    history.Add(1'700'000'000'000LL + std::int64_t(i) * 400, -180,
                varnix::DecodeFrame(std::uint8_t(count & 0xFF), std::uint8_t((channel << 4) | (count >> 8))),
                "Canal", 3, 1, "V");
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs without a display unless the caller has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t readings = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;

    varnix::ReadingHistory history(readings);
    TChartPage page(history);
    page.resize(535, 340);
    // The chart is built, shown and drawn before `before` is taken, so the widget's own memory is
    // not counted as the record's.
    page.EnsureChart();
    page.show();
    QApplication::processEvents();
    const long before = ResidentKiB();

    for (std::size_t i = 0; i < readings; ++i)
        Add(history, i);
    // The rebuild and a synchronous repaint over the full record come before `after`, so memory
    // used for drawing it is counted too.
    page.Rebuild();
    static_cast<QAbstractScrollArea *>(page.ChartWidget())->viewport()->repaint();
    const long after = ResidentKiB();

    std::vector<double> ms;
    // Times 500 updates past the record. repaint() rather than update() makes the drawing happen
    // inside the timed span.
    for (std::size_t i = readings; i < readings + 500; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Add(history, i);
        page.ReadingRecorded();
        page.Refresh();
        static_cast<QAbstractScrollArea *>(page.ChartWidget())->viewport()->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorting gives the median and p99 by index: with 500 updates, ms[250] and ms[495].
    std::sort(ms.begin(), ms.end());
    std::printf("recorded readings: %zu\n", history.Size());
    // The KiB growth times 1024 gives bytes per reading. For example, 40,000 KiB over 1,000,000
    // readings is 40.96 bytes.
    std::printf("memory: %.1f MiB for the record, %.1f bytes per reading\n", (after - before) / 1024.0,
                (after - before) * 1024.0 / double(readings));
    std::printf("record + redraw: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu updates)\n", ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], ms.back(), ms.size());
    return 0;
}
