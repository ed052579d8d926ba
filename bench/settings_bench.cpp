// The real window on a huge settings file: the time to the shown window, the
// peak resident memory against the file's size, and the time of showing the
// pages that read the file ("Leitores" and "Gráfico").
//
//   settings_bench lines|ends [MEGABYTES]   (default 50; offscreen)
//
// "lines" appends short k=v lines to the settings, inside their last section;
// "ends" appends bare line ends. Run each kind in a process of its own, so
// that the peak memory is that kind's.

#include "app/formprincipal.h"
#include "bench/benchboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

long PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Written a piece at a time, so that the bench's own peak memory stays low.
bool AppendPadding(const QString &path, bool lines, qsizetype size)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    int key = 0;
    for (qsizetype written = 0; written < size;) {
        QByteArray piece;
        if (lines) {
            while (piece.size() < 65536)
                piece += "k" + QByteArray::number(key++ % 100) + "=v\n";
        } else {
            piece = QByteArray(65536, '\n');
        }
        if (file.write(piece) != piece.size())
            return false;
        written += piece.size();
    }
    return true;
}

struct Times {
    double median;
    double max;
};

Times ShowTimes(TFormPrincipal &form, int page, int rounds)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        form.PageControl1->setCurrentIndex(1);
        QElapsedTimer timer;
        timer.start();
        form.PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || (std::strcmp(argv[1], "lines") != 0 && std::strcmp(argv[1], "ends") != 0)) {
        std::fprintf(stderr, "usage: settings_bench lines|ends [MEGABYTES]\n");
        return 2;
    }
    const bool lines = std::strcmp(argv[1], "lines") == 0;
    const qsizetype megabytes = argc > 2 ? std::atol(argv[2]) : 50;

    BenchBoard board;
    if (!AppendPadding(board.SettingsPath(), lines, megabytes * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(board.SettingsPath()));
        return 1;
    }
    const double fileMiB = QFile(board.SettingsPath()).size() / 1048576.0;
    const long before = PeakResidentKiB();

    QElapsedTimer timer;
    timer.start();
    TFormPrincipal form(board.SettingsPath());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    const double startMs = timer.nsecsElapsed() / 1e6;
    const Times readings = ShowTimes(form, 0, 10);
    const Times chart = ShowTimes(form, 2, 10);
    const long peak = PeakResidentKiB();

    std::printf("file: %s, %.1f MiB\n", lines ? "short k=v lines" : "bare line ends", fileMiB);
    std::printf("window shown: %.0f ms\n", startMs);
    std::printf("peak resident memory: %.1f MiB above the start, %.2f times the file\n", (peak - before) / 1024.0,
                (peak - before) / 1024.0 / fileMiB);
    std::printf("\"Leitores\" shown: median %.1f ms, max %.1f ms\n", readings.median, readings.max);
    std::printf("\"Gráfico\" shown: median %.1f ms, max %.1f ms\n", chart.median, chart.max);
    return 0;
}
