// Loading a recording of a million rows, as "Abrir registro…" does off the
// window's thread: the file is written first (in each style), then read back
// and timed. Goal: under 2 s.
//
//   csvload_bench [ROWS]    (default 1,000,000)

#include "record/csvexport.h"
#include "record/csvload.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// This thread's processor time, which a machine busy with other work does
// not inflate as it does the wall clock.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    using Clock = std::chrono::steady_clock;
    const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
    const varnix::NumberFormat ptBr{",", "."};
    varnix::ReadingHistory history(rows);
    const char *titles[] = {"Tensão da fonte", "Corrente", "Temperatura do forno", "Pressão", "Canal 5"};
    for (std::size_t i = 0; i < rows; ++i) {
        const unsigned channel = i % 5;
        const unsigned count = (i * 7) % 1024;
        history.Add(1797001201250 + std::int64_t(i) * 250, -180,
                    varnix::DecodeFrame(static_cast<std::uint8_t>(count), static_cast<std::uint8_t>((channel << 4) | (count >> 8))),
                    titles[channel], 3, channel == 1 ? 0.001L : 1, channel == 1 ? "mA" : "V");
    }
    QTemporaryDir dir;
    int status = 0;
    for (const auto style : {varnix::CsvStyle::Plain, varnix::CsvStyle::Locale}) {
        const QString path = dir.filePath("registro.csv");
        varnix::WriteCsvFile(path, history, style, ptBr);
        const auto start = Clock::now();
        const double cpuStart = CpuSeconds();
        const auto loaded = varnix::LoadCsvFile(path);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        if (!loaded || loaded->history->Size() != rows || loaded->badRows != 0) {
            std::printf("the file did not read back whole\n");
            return 1;
        }
        std::printf("%s: %zu rows, %.1f MB, loaded in %.3f s, %.3f s of processor time (goal < 2 s)\n",
                    style == varnix::CsvStyle::Plain ? "plain " : "locale", rows,
                    QFileInfo(path).size() / 1e6, seconds, cpu);
        if (seconds >= 2)
            status = 1;
    }
    return status;
}
