// The cost of one reading in the pure decoding and formatting layer.

#include "board/reading.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

const varnix::NumberFormat Format{",", "."};

// Every frame of channels 1 and 2 across the whole count range, so that the
// work is not folded into a constant and the digit strings vary.
struct Frames {
    // 2048 two-byte frames: counts 0..1023 for each of two channel codes.
    std::array<std::array<std::uint8_t, 2>, 2048> bytes;
    Frames()
    {
        for (unsigned i = 0; i < bytes.size(); ++i) {
            // For i = 1500: count 476 and channel code 1, so the bytes are 476 & 0xFF = 220 and (1
            // << 4) | (476 >> 8) = 17.
            const unsigned count = i % 1024;
            const unsigned channel = i / 1024;
            bytes[i] = {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>((channel << 4) | (count >> 8))};
        }
    }
};

const Frames AllFrames;

void BM_DecodeFrame(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps by modulo, cycling through every frame in turn.
        const auto &frame = AllFrames.bytes[i++ % AllFrames.bytes.size()];
        benchmark::DoNotOptimize(varnix::DecodeFrame(frame[0], frame[1]));
    }
    // Counts one frame per iteration, so the report gives frames per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFrame);

// The ratio is passed as text and differs per captured run; "0,001" is written with a comma, as in
// `Format`.
void BM_FormatReading(benchmark::State &state, const char *ratio)
{
    std::size_t i = 0;
    for (auto _ : state) {
        const auto &frame = AllFrames.bytes[i++ % AllFrames.bytes.size()];
        const varnix::Reading reading = varnix::DecodeFrame(frame[0], frame[1]);
        benchmark::DoNotOptimize(varnix::FormatReading(reading, 3, ratio, "V", Format));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_FormatReading, ratio_1, "1");
BENCHMARK_CAPTURE(BM_FormatReading, ratio_0_001, "0,001");

void BM_ReadCluster(benchmark::State &state)
{
    // Every channel gets the same fields whatever its number.
    const auto fields = [](unsigned) { return varnix::ChannelFields{3, "1", "V"}; };
    std::size_t i = 0;
    for (auto _ : state) {
        const auto &frame = AllFrames.bytes[i++ % AllFrames.bytes.size()];
        // Views the frame's two bytes as a two-character cluster. The view does not own them, and
        // the frames live for the whole program.
        const std::string_view cluster(reinterpret_cast<const char *>(frame.data()), frame.size());
        benchmark::DoNotOptimize(varnix::ReadCluster(cluster, fields, Format));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadCluster);

} // namespace

// Supplies main(), which runs every registered benchmark.
BENCHMARK_MAIN();
