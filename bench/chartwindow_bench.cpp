// The chart's window and pictures on a full record: the time to open the
// window ("Abrir em janela" until its chart is drawn), and to export what it
// shows as PNG, SVG and PDF, with each file's size. Targets: opening 300 ms,
// PNG 1 s, SVG and PDF 2 s each and under 1 MB.
//
//   chartwindow_bench [READINGS]   (default 1,000,000; offscreen)

#include "app/chartpage.h"
#include "app/chartwindow.h"
#include "record/readinghistory.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

double Ms(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir state;
    // The window's remembered size is the bench's own, not the user's.
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    QApplication app(argc, argv);
    const std::size_t readings = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;

    auto record = std::make_unique<varnix::ReadingHistory>(readings);
    std::array<std::uint32_t, 5> settings;
    for (std::uint8_t c = 0; c < 5; ++c)
        settings[c] = record->Intern({"Canal " + std::to_string(c + 1), "V", 1, 3, 0});
    for (std::size_t i = 0; i < readings; ++i) {
        const auto channel = std::uint8_t(i % 5);
        record->Append({1'700'000'000'000LL + std::int64_t(i) * 400, settings[channel],
                        std::uint16_t((i * 37 + channel * 200) % 1024), channel});
    }
    varnix::ReadingHistory live;
    TChartPage page(live);
    page.resize(535, 340);
    page.show();
    page.EnsureChart();
    page.ShowRecord(std::move(record), "milhao.csv");
    QApplication::processEvents();

    const double open = Ms([&] {
        page.OpenWindow();
        QApplication::processEvents();
        static_cast<QAbstractScrollArea *>(page.Window()->Chart().ChartWidget())->viewport()->repaint();
    });
    TChartPage &chart = page.Window()->Chart();
    page.Window()->resize(1200, 800);
    QApplication::processEvents();
    chart.Refresh();
    QApplication::processEvents();

    std::printf("readings: %zu, window %dx%d\n", readings, page.Window()->width(), page.Window()->height());
    std::printf("open window: %.0f ms\n", open);
    QTemporaryDir out;
    out.setAutoRemove(qEnvironmentVariableIsEmpty("VARNIX_BENCH_KEEP"));
    if (!out.autoRemove())
        std::printf("files kept in %s\n", qPrintable(out.path()));
    for (const char *name : {"grafico.png", "grafico.svg", "grafico.pdf"}) {
        const QString path = out.filePath(QString::fromLatin1(name));
        const double ms = Ms([&] { chart.ExportImage(path); });
        std::printf("export %s: %.0f ms, %.0f KiB\n", name, ms, double(QFileInfo(path).size()) / 1024.0);
    }
    return 0;
}
