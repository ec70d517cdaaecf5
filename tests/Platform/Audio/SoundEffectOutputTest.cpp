#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <span>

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

// The amplitude of the `frequency` part of `window` (a whole number of its
// periods long): another tone of a whole number of periods adds nothing.
double toneAmplitude(std::span<const float> window, double frequency)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < window.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * double(i) / kRate;
        re += window[i] * std::cos(phase);
        im += window[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(window.size());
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

    // Two tones on two voices, told apart by their frequencies: a long one
    // at full volume and a short one at half. Everything is measured in what
    // the sink played, window by window, so it does not matter how late this
    // thread reads it: the monitor keeps every sample until it is read.
    constexpr double kFirst = 1000, kSecond = 1500; // 20 and 30 periods a window
    constexpr int kWindow = kRate / 50; // 20 ms
    output.play(0, tone(kFirst, 3.0, 0.4f), SoundEffectOutput::Start::queued);
    output.setVolume(1, 0.5f);
    output.play(1, tone(kSecond, 0.6, 0.4f), SoundEffectOutput::Start::queued);
    const auto near = [](double level, double target) { return std::abs(level - target) < 0.03; };

    struct Window {
        double first = 0, second = 0, total = 0;
    };
    std::vector<Window> heard;
    std::vector<float> played; // everything the sink played, in order
    int loud = 0, quiet = 0, silent = 0;
    bool turnedDown = false, stopped = false;
    // Until the sounds have ended (at most 10 s of what the sink played):
    // once the first voice has been heard alone at full volume, it is turned
    // down while it still plays (it plays on for seconds after what was read);
    // once it is heard turned down, it is stopped.
    while (heard.size() < size_t(10 * 50) && silent < 10) {
        const std::vector<float> samples = monitor.record(double(kWindow) / kRate);
        ASSERT_EQ(samples.size(), size_t(kWindow));
        played.insert(played.end(), samples.begin(), samples.end());
        const Window w { toneAmplitude(samples, kFirst), toneAmplitude(samples, kSecond), rootMeanSquare(samples) };
        heard.push_back(w);
        if (near(w.first, 0.4) && w.second < 0.01)
            ++loud;
        if (turnedDown && near(w.first, 0.1))
            ++quiet;
        silent = stopped && w.total < 0.01 ? silent + 1 : 0;
        if (!turnedDown && loud >= 3) {
            output.setVolume(0, 0.25f);
            turnedDown = true;
        }
        if (!stopped && quiet >= 5) {
            output.stopVoice(0);
            stopped = true;
        }
    }

    // Both together: the first at full volume, the second at half.
    const auto together = std::count_if(
        heard.begin(), heard.end(), [&](const Window& w) { return near(w.first, 0.4) && near(w.second, 0.2); });
    EXPECT_GE(together, 10) << "both voices mixed, each at its volume (0.6 s together)";
    EXPECT_TRUE(turnedDown) << "the first voice was never heard at full volume";
    EXPECT_GE(quiet, 5) << "the first voice turned down while playing";
    // Nothing at the full volume after the turn, measured from the turn's
    // own place in what was played: period by period of the first tone (one
    // period of 1 kHz is 48 samples), the turn is the first period that is a
    // clean sine at the lower level throughout. A 20 ms window cannot tell
    // it: under load the stream can run dry for a moment (the server plays
    // silence until the next write), and a window of the full tone with such
    // a gap in it measures as low as the turned-down one. After the turn no
    // period holds more than the lower level, gaps or not.
    constexpr int kPeriod = kRate / 1000;
    struct Period {
        double level = 0;
        bool clean = false; // a sine of that level throughout
    };
    std::vector<Period> periods;
    for (size_t at = 0; at + kPeriod <= played.size(); at += kPeriod) {
        const std::span<const float> period(played.data() + at, kPeriod);
        const double level = toneAmplitude(period, kFirst);
        periods.push_back({ level, std::abs(rootMeanSquare(period) * std::numbers::sqrt2 - level) < 0.01 });
    }
    const auto turn
        = std::ranges::find_if(periods, [](const Period& p) { return p.clean && std::abs(p.level - 0.1) < 0.015; });
    ASSERT_NE(turn, periods.end()) << "the turned-down level was never heard clean for a period";
    const auto louder = std::ranges::find_if(turn, periods.end(), [](const Period& p) { return p.level > 0.15; });
    const auto dry = std::ranges::count_if(periods.begin(), turn, [](const Period& p) { return p.level < 0.01; });
    std::printf("turned down at %.3f s of what the sink played; %ld periods before it without the tone (the stream "
                "ran dry or the sound had not begun)\n",
        double(turn - periods.begin()) / 1000, long(dry));
    EXPECT_EQ(louder, periods.end()) << "the full level again " << double(louder - turn) << " ms after the turn ("
                                     << (louder == periods.end() ? 0.0 : louder->level) << ")";
    EXPECT_EQ(silent, 10) << "silence once the sounds have ended";
}
