// Placing a live source's sound on the host clock: a second of 48 kHz stereo
// read in 10 ms pieces, from a source whose clock is right (the sound passes
// through) and from one 0.2 % fast (resampled onto the host clock).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/Media/CaptureTimeline.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

void placeSeconds(benchmark::State& state, double skew)
{
    const std::vector<float> piece(size_t(kRate / 100) * kChannels, 0.25f);
    CaptureTimeline timeline(kRate, kChannels, kRate / 100);
    int64_t readNs = 1'000'000'000;
    // Each piece of the source's 480 frames is heard in 480 / (1 + skew)
    // frames of the host clock.
    const auto pieceNs = int64_t(10'000'000 / (1 + skew));
    int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            readNs += pieceNs;
            timeline.add(piece, MediaTime(readNs, 1'000'000'000), 0);
            for (const AudioSampleBuffer& buffer : timeline.takePlaced(MediaTime(readNs, 1'000'000'000)))
                frames += buffer.frameCount();
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetItemsProcessed(state.iterations() * kRate);
}

void BM_PlaceASecond_ClockRight(benchmark::State& state)
{
    placeSeconds(state, 0);
}
void BM_PlaceASecond_Clock02PercentFast(benchmark::State& state)
{
    placeSeconds(state, 0.002);
}

} // namespace

BENCHMARK(BM_PlaceASecond_ClockRight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaceASecond_Clock02PercentFast)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
