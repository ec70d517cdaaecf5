/*
 * Plays constant-level buffers through the fake output and reads the mix it renders, so a sample's
 * value shows which voices sounded and at what volume. Each render carries on where the last one
 * stopped, so the frame counts of earlier calls decide what later ones hear.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Platform/Audio/FakeSoundEffectOutput.h"

namespace {
SharedSoundBuffer level(float value, int64_t frames)
{
    auto buffer = std::make_shared<SoundEffectBuffer>();
    // Two interleaved samples a frame, so frame 10 starts at index 20.
    buffer->samples.assign(size_t(frames) * 2, value);
    return buffer;
}
} // namespace

TEST(SoundEffectMixer, QueuedSoundsFollowEachOtherAndNowCutsOff)
{
    FakeSoundEffectOutput output;
    ASSERT_TRUE(output.open(2));
    output.play(0, level(0.1f, 100), SoundEffectOutput::Start::queued);
    output.play(0, level(0.2f, 100), SoundEffectOutput::Start::queued);
    output.play(1, level(0.4f, 50), SoundEffectOutput::Start::queued);
    std::vector<float> mix = output.render(250);
    EXPECT_FLOAT_EQ(mix[2 * 10], 0.5f); // voices 0 and 1 together
    EXPECT_FLOAT_EQ(mix[2 * 60], 0.1f);
    EXPECT_FLOAT_EQ(mix[2 * 150 + 1], 0.2f); // the queued one, right after
    EXPECT_FLOAT_EQ(mix[2 * 210], 0.0f);

    // The 250 frames rendered outlast the 200 queued, so voice 0 is idle again here.
    output.play(0, level(0.1f, 100), SoundEffectOutput::Start::queued);
    output.render(50);
    output.play(0, level(0.3f, 100), SoundEffectOutput::Start::now); // a restart
    mix = output.render(100);
    EXPECT_FLOAT_EQ(mix[0], 0.3f);
    EXPECT_FLOAT_EQ(mix[2 * 99], 0.3f);
    EXPECT_FALSE(output.mixer().isVoiceBusy(0));
}

TEST(SoundEffectMixer, VolumeActsOnWhatStillPlaysWithoutAJump)
{
    FakeSoundEffectOutput output;
    ASSERT_TRUE(output.open(1));
    output.setVolume(0, 0.5f);
    output.play(0, level(1.0f, 2000), SoundEffectOutput::Start::queued);
    std::vector<float> mix = output.render(500);
    EXPECT_FLOAT_EQ(mix[0], 0.5f); // an idle voice starts at its volume
    output.setVolume(0, 1.5f); // clamped to 1
    mix = output.render(1000);
    // Compares one channel from frame to frame: at 1/200 a frame, the rise from 0.5 to 1 takes at
    // least 100 of the 1000 frames.
    for (size_t i = 2; i < mix.size(); i += 2)
        ASSERT_LE(mix[i] - mix[i - 2], 1.0f / 200) << "a step at frame " << i / 2;
    EXPECT_FLOAT_EQ(mix[2 * 999], 1.0f);
    output.setVolume(0, std::nanf(""));
    // 1500 of the 2000 frames are gone and 400 more follow, so the zero comes from the volume and
    // not from the sound's end.
    mix = output.render(400);
    EXPECT_FLOAT_EQ(mix[2 * 399], 0.0f);

    // Out-of-range voices, empty buffers and a closed output are ignored.
    output.play(3, level(1.0f, 10), SoundEffectOutput::Start::now);
    output.play(0, level(1.0f, 0), SoundEffectOutput::Start::now);
    output.close();
    output.play(0, level(1.0f, 10), SoundEffectOutput::Start::now);
    EXPECT_EQ(output.plays().size(), 1u);
}
