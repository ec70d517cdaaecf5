// The sound-effect mixer's cost: five voices sounding at once (four keystroke
// voices and the click), mixed in the 10 ms blocks the PulseAudio output asks
// for. The "core %" counter is the share of one core that mixing in real time
// takes: CPU time per block over the block's 10 ms.
#include <cmath>

#include <benchmark/benchmark.h>

#include "Platform/Audio/SoundEffectMixer.h"

namespace {
SharedSoundBuffer noise(int64_t frames, unsigned seed)
{
    auto buffer = std::make_shared<SoundEffectBuffer>();
    buffer->samples.resize(size_t(frames) * 2);
    for (float& s : buffer->samples) {
        seed = seed * 1664525u + 1013904223u;
        s = float(seed >> 8) / float(1 << 24) - 0.5f;
    }
    return buffer;
}

void BM_MixFiveVoices(benchmark::State& state)
{
    constexpr int64_t kBlock = SoundEffectBuffer::kSampleRate / 100;
    const SharedSoundBuffer sound = noise(SoundEffectBuffer::kSampleRate / 5, 1); // a 200 ms key sound
    SoundEffectMixer mixer(5);
    std::vector<float> out(size_t(kBlock) * 2);
    int blocks = 0;
    for (auto _ : state) {
        // Every voice always sounds: a new sound queued as the last one ends,
        // and a volume change now and then (the glide costs most).
        for (int v = 0; v < 5; ++v) {
            if (!mixer.isVoiceBusy(v))
                mixer.play(v, sound, SoundEffectOutput::Start::queued);
            if (blocks % 7 == v)
                mixer.setVolume(v, 0.3f + 0.1f * float(v + blocks % 3));
        }
        mixer.render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        ++blocks;
    }
    // Elapsed time over the audio time mixed (10 ms per block), in percent.
    state.counters["core %"] = benchmark::Counter(
        double(state.iterations()) * 1e-4, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixFiveVoices);
} // namespace

BENCHMARK_MAIN();
