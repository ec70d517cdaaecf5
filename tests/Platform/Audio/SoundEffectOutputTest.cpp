#include <cmath>
#include <cstdlib>
#include <numbers>

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include "AudioTestSignals.h"
#include "Platform/Audio/PulseSoundEffectOutput.h"

namespace {
constexpr int kRate = SoundEffectBuffer::kSampleRate;

SharedSoundBuffer tone(double frequency, double seconds, float amplitude)
{
    auto buffer = std::make_shared<SoundEffectBuffer>();
    const auto frames = int64_t(seconds * kRate);
    for (int64_t i = 0; i < frames; ++i) {
        const auto s = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / kRate));
        buffer->samples.insert(buffer->samples.end(), { s, s });
    }
    return buffer;
}

// Records the null sink's monitor (what the sink plays) as stereo float.
class MonitorRecorder {
public:
    MonitorRecorder()
    {
        pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, uint32_t(kRate), 2 };
        pa_buffer_attr attributes { uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), 441 * 8 };
        m_simple = pa_simple_new(nullptr, "norvella-test", PA_STREAM_RECORD, "nsink.monitor", "monitor", &spec, nullptr,
            &attributes, nullptr);
    }
    ~MonitorRecorder()
    {
        if (m_simple)
            pa_simple_free(m_simple);
    }
    bool ok() const { return m_simple != nullptr; }
    // `seconds` of what plays, left channel.
    std::vector<float> record(double seconds)
    {
        std::vector<float> stereo(size_t(seconds * kRate) * 2);
        if (pa_simple_read(m_simple, stereo.data(), stereo.size() * sizeof(float), nullptr) < 0)
            return {};
        std::vector<float> left;
        for (size_t i = 0; i < stereo.size(); i += 2)
            left.push_back(stereo[i]);
        return left;
    }

private:
    pa_simple* m_simple = nullptr;
};

std::vector<double> windowLevels(const std::vector<float>& samples, int window)
{
    std::vector<double> levels;
    for (size_t i = 0; i + size_t(window) <= samples.size(); i += size_t(window))
        levels.push_back(rootMeanSquare(std::span(samples).subspan(i, size_t(window))));
    return levels;
}
} // namespace

TEST(PulseSoundEffectOutput, WithoutASoundServerOpeningFailsWithTheEngineMessage)
{
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string previous = saved ? saved : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/norvella-pulse", 1);
    PulseSoundEffectOutput output;
    auto opened = output.open(4);
    if (saved)
        setenv("PULSE_SERVER", previous.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message().rfind("Failed to start audio engine: ", 0), 0u);
    EXPECT_GT(opened.error().message().size(), std::string("Failed to start audio engine: ").size());
    EXPECT_FALSE(output.isOpen());
    output.play(0, tone(1000, 0.1, 0.5f), SoundEffectOutput::Start::now); // ignored, no crash
}

TEST(PulseSoundEffectOutput, MixedVoicesAreHeardOnTheSinkAndVolumeActsOnThePlayingSound)
{
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.ok());
    PulseSoundEffectOutput output("nsink");
    ASSERT_TRUE(output.open(2).has_value());
    EXPECT_EQ(output.voiceCount(), 2);
    monitor.record(0.1); // drain what came before

    // Two tones on two voices, the second quieter; then the first turned down
    // while it still plays.
    output.play(0, tone(1000, 0.6, 0.4f), SoundEffectOutput::Start::queued);
    output.setVolume(1, 0.5f);
    output.play(1, tone(1000, 0.3, 0.4f), SoundEffectOutput::Start::queued);
    std::vector<float> heard = monitor.record(0.35);
    output.setVolume(0, 0.25f);
    const std::vector<float> later = monitor.record(0.9);
    heard.insert(heard.end(), later.begin(), later.end());

    const std::vector<double> levels = windowLevels(heard, kRate / 50); // 20 ms windows
    // Loudest while both sound (in phase: 0.6 amplitude), then 0.1.
    const double both = 0.6 / std::sqrt(2.0), quiet = 0.1 / std::sqrt(2.0);
    auto count = [&](double target) {
        return std::count_if(levels.begin(), levels.end(), [&](double l) { return std::abs(l - target) < 0.02; });
    };
    EXPECT_GE(count(both), 5) << "both voices together";
    EXPECT_GE(count(quiet), 3) << "the first voice turned down while playing";
    EXPECT_LT(levels.back(), 0.01) << "silence once the sounds have ended";
}
