// The cost of recording to a file, per reading, on the window's thread (the
// row is formatted and queued) and on the recorder's thread (written, synced
// once a second), with readings coming as fast as they can.
//
//   recording_bench [READINGS]    (default 200,000)
//
// The display latency with and without recording: latency_bench --record.

#include "record/filerecording.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    using Clock = std::chrono::steady_clock;
    QCoreApplication app(argc, argv);
    const int readings = argc > 1 ? std::atoi(argv[1]) : 200'000;
    QTemporaryDir dir;
    const QString path = dir.filePath("gravacao.csv");

    varnix::TFileRecording recording(varnix::NumberFormat{",", "."});
    recording.Start(path, varnix::CsvStyle::Plain);
    varnix::ShownReading reading;
    reading.title = "Tensão da fonte";
    reading.unit = "V";
    reading.recordFlag = true;
    reading.utcOffsetMinutes = -180;

    const auto start = Clock::now();
    for (int i = 0; i < readings; ++i) {
        reading.timeMs = 1797001201250 + i;
        reading.shown = *varnix::FormatReading(varnix::DecodeFrame(static_cast<std::uint8_t>(i), 0x02), 3, "1", "V", {",", "."});
        recording.Take(reading);
    }
    const double takeNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / readings;
    while (recording.Rows() < std::uint64_t(readings) && recording.Active())
        QThread::msleep(1);
    const double allSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d readings: %.0f ns each on the window's thread (format and queue, FormatReading included)\n",
                readings, takeNs);
    std::printf("all in the file after %.3f s: %.0f rows/s, %.1f MB\n", allSeconds, readings / allSeconds,
                QFileInfo(path).size() / 1e6);
    return recording.Active() ? 0 : 1;
}
