#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "AudioTestSignals.h"
#include "Platform/Audio/EchoCanceller.h"

namespace {
// A far end that never repeats (noise under a slow envelope, as speech
// comes and goes): its echo is cancelled only against the far end of the
// right moment, where a tone would match itself a period away.
std::vector<float> farEndSignal(int frames)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.15f);
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / EchoCanceller::kSampleRate;
        out[size_t(i)] = float(0.6 + 0.4 * std::sin(2 * std::numbers::pi * 1.5 * t)) * noise(random);
    }
    return out;
}
} // namespace

// The microphone hears what is played 30 ms later. Each near-end frame is
// cleaned with the far end captured at its moment, once that has arrived
// (hasFarEndUntil()), also when the microphone starts delivering seconds
// after the far end began (the canceller holds the seconds before) or
// hands its sound over later than the far end.
TEST(EchoCanceller, RemovesDelayedCopyOfFarEndPairedByCaptureTime)
{
    struct Case {
        const char* name;
        int nearFromFrame; // the first 10 ms frame the microphone delivers
        int nearBehindFrames; // how many frames the microphone's delivery trails the far end's
    };
    const Case cases[] = { { "together", 0, 0 }, { "microphone from 2 s on", 200, 0 },
        { "microphone delivered 100 ms later", 0, 10 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto canceller = EchoCanceller::create();
        ASSERT_NE(canceller, nullptr);
        const int frame = EchoCanceller::kFrameSamples;
        const int seconds = 8;
        const std::vector<float> far = farEndSignal(EchoCanceller::kSampleRate * seconds);
        const int delay = 48 * 30; // 30 ms of "room"
        const int frames = int(far.size()) / frame;
        const auto at = [&](int index) { return MediaTime(int64_t(index) * frame, EchoCanceller::kSampleRate); };
        double inputEnergyTail = 0, outputEnergyTail = 0;
        std::vector<float> near(static_cast<size_t>(frame));
        int nextNear = c.nearFromFrame; // the next near-end frame to clean
        for (int k = 0; k < frames + c.nearBehindFrames; ++k) {
            if (k < frames)
                canceller->pushFarEnd(std::span<const float>(far.data() + size_t(k) * frame, size_t(frame)), at(k));
            const int delivered = k - c.nearBehindFrames; // near-end frames up to this one have come
            for (; nextNear <= delivered && (k >= frames || canceller->hasFarEndUntil(at(nextNear + 1))); ++nextNear) {
                for (int i = 0; i < frame; ++i) {
                    const int source = nextNear * frame + i - delay;
                    near[size_t(i)] = source >= 0 ? 0.5f * far[size_t(source)] : 0.f;
                }
                const double in = rootMeanSquare(near);
                ASSERT_TRUE(canceller->processNearEnd(near, at(nextNear)));
                if (nextNear * frame >= EchoCanceller::kSampleRate * (seconds - 2)) { // the last two seconds
                    inputEnergyTail += in * in;
                    outputEnergyTail += rootMeanSquare(near) * rootMeanSquare(near);
                }
            }
        }
        const double attenuationDb = 10 * std::log10(inputEnergyTail / std::max(outputEnergyTail, 1e-12));
        EXPECT_GT(attenuationDb, 15) << attenuationDb;
    }
}

TEST(EchoCanceller, RejectsFramesOfWrongLengthAndBoundsTheFarEndQueue)
{
    auto canceller = EchoCanceller::create();
    ASSERT_NE(canceller, nullptr);
    std::vector<float> shortFrame(100, 0.1f);
    EXPECT_FALSE(canceller->processNearEnd(shortFrame, MediaTime::zero()));
    EXPECT_FLOAT_EQ(shortFrame[0], 0.1f); // untouched
    const std::vector<float> fiveSeconds(size_t(EchoCanceller::kSampleRate) * 5, 0.f);
    canceller->pushFarEnd(fiveSeconds, MediaTime::zero());
    EXPECT_EQ(canceller->queuedFarEndSamples(), size_t(EchoCanceller::kSampleRate) * EchoCanceller::kFarEndKeptSeconds);
    // A frame ending just before the end of what came can be cleaned; one
    // ending with it waits for the far end a little beyond it.
    EXPECT_TRUE(canceller->hasFarEndUntil(MediaTime(49, 10)));
    EXPECT_FALSE(canceller->hasFarEndUntil(MediaTime(5, 1)));
}
