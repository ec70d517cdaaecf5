#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "AudioTestSignals.h"
#include "Platform/Audio/EchoCanceller.h"

namespace {
// Speech-like far end: a few tones with a slow envelope and some noise, so
// the canceller has a broadband signal to adapt on.
std::vector<float> farEndSignal(int frames)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.02f);
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / EchoCanceller::kSampleRate;
        const double envelope = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 1.5 * t);
        out[size_t(i)]
            = float(envelope
                  * (0.2 * std::sin(2 * std::numbers::pi * 440 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1250 * t)))
            + noise(random);
    }
    return out;
}
} // namespace

TEST(EchoCanceller, RemovesDelayedCopyOfFarEnd)
{
    auto canceller = EchoCanceller::create();
    ASSERT_NE(canceller, nullptr);
    const int frame = EchoCanceller::kFrameSamples;
    const int seconds = 6;
    const std::vector<float> far = farEndSignal(EchoCanceller::kSampleRate * seconds);
    const int delay = 48 * 30; // 30 ms of "room"
    double inputEnergyTail = 0, outputEnergyTail = 0;
    std::vector<float> near(static_cast<size_t>(frame));
    for (int offset = 0; offset + frame <= int(far.size()); offset += frame) {
        canceller->pushFarEnd(std::span<const float>(far.data() + offset, size_t(frame)));
        for (int i = 0; i < frame; ++i) {
            const int source = offset + i - delay;
            near[size_t(i)] = source >= 0 ? 0.5f * far[size_t(source)] : 0.f;
        }
        const double in = rootMeanSquare(near);
        ASSERT_TRUE(canceller->processNearEnd(near));
        if (offset >= EchoCanceller::kSampleRate * (seconds - 2)) { // the last two seconds
            inputEnergyTail += in * in;
            outputEnergyTail += rootMeanSquare(near) * rootMeanSquare(near);
        }
    }
    const double attenuationDb = 10 * std::log10(inputEnergyTail / std::max(outputEnergyTail, 1e-12));
    EXPECT_GT(attenuationDb, 10) << attenuationDb;
}

TEST(EchoCanceller, RejectsFramesOfWrongLengthAndBoundsTheFarEndQueue)
{
    auto canceller = EchoCanceller::create();
    ASSERT_NE(canceller, nullptr);
    std::vector<float> shortFrame(100, 0.1f);
    EXPECT_FALSE(canceller->processNearEnd(shortFrame));
    EXPECT_FLOAT_EQ(shortFrame[0], 0.1f); // untouched
    const std::vector<float> twoSeconds(size_t(EchoCanceller::kSampleRate) * 2, 0.f);
    canceller->pushFarEnd(twoSeconds);
    EXPECT_EQ(canceller->queuedFarEndSamples(), size_t(EchoCanceller::kSampleRate));
}
