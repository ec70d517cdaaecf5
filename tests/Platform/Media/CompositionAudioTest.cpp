// Audio through the composition reader: the mix of several tracks with gaps,
// volume ramps read back as an RMS envelope, and the two time-pitch choices
// on a segment played twice as fast.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Platform/Media/CompositionReader.h"
#include "Platform/Media/TimeStretch.h"

namespace {

MediaTime sec(double s)
{
    // At 600 ticks a second, the fractional edit points used here fall on whole ticks: 2.5 s is
    // tick 1500.
    return MediaTime::fromSeconds(s, 600);
}
MediaTimeRange range(double start, double end)
{
    return MediaTimeRange::fromStartEnd(sec(start), sec(end));
}
constexpr int kRate = CompositionReader::kAudioSampleRate;

class CompositionAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The files must outlive the assets opened from them, so the directory lives for the whole
        // suite and is deleted only after both asset pointers are reset.
        s_dir = new QTemporaryDir;
        const std::string tone = s_dir->filePath("tone.m4a").toStdString();
        const std::string low = s_dir->filePath("low.m4a").toStdString();
        ASSERT_EQ(fixtures::writeSine(tone, 4.0, 440.0, 0.5), "");
        ASSERT_EQ(fixtures::writeSine(low, 1.0, 220.0, 0.25), "");
        s_tone = *MediaAsset::open(tone);
        s_low = *MediaAsset::open(low);
    }
    static void TearDownTestSuite()
    {
        s_tone.reset();
        s_low.reset();
        delete s_dir;
    }
    static int trackOf(const std::shared_ptr<const MediaAsset>& asset)
    {
        return asset->firstTrack(MediaType::Audio)->trackID;
    }
    // Everything the reader gives sequentially over its range.
    static std::vector<float> readAll(CompositionReader& reader)
    {
        // Samples are interleaved stereo, so half the vector's size is the number of frames
        // gathered so far. Each buffer must start exactly there, offset by the start of the
        // reader's range: after 1000 frames, the next one is due at 1000 / kRate. A hole or an
        // overlap between buffers fails the time check.
        std::vector<float> all;
        while (auto buffer = reader.nextAudioBuffer()) {
            EXPECT_EQ(buffer->sampleRate(), kRate);
            EXPECT_EQ(buffer->channelCount(), 2);
            EXPECT_EQ(buffer->presentationTime(), MediaTime(int64_t(all.size() / 2), kRate) + reader.timeRange().start);
            all.insert(all.end(), buffer->floatSamples().begin(), buffer->floatSamples().end());
        }
        // An empty buffer ends the loop whatever the cause, so the status has to confirm that the
        // reader ran to its end.
        EXPECT_EQ(reader.status(), MediaReaderStatus::Completed);
        return all;
    }
    static double rmsOver(const std::vector<float>& samples, double from, double to)
    {
        // Offsets are in frames: the pointer moves by two floats per frame, while the count passed
        // on stays in frames. Nothing is clamped, so the window must lie inside the samples.
        const auto a = static_cast<int64_t>(from * kRate), b = static_cast<int64_t>(to * kRate);
        return fixtures::rms(samples.data() + a * 2, b - a);
    }

    static QTemporaryDir* s_dir;
    static std::shared_ptr<const MediaAsset> s_tone;
    static std::shared_ptr<const MediaAsset> s_low;
};
QTemporaryDir* CompositionAudioTest::s_dir = nullptr;
std::shared_ptr<const MediaAsset> CompositionAudioTest::s_tone;
std::shared_ptr<const MediaAsset> CompositionAudioTest::s_low;

TEST_F(CompositionAudioTest, TracksMixWithSilenceWhereNothingPlays)
{
    Composition composition;
    const int aID = composition.addTrack(MediaType::Audio)->trackID();
    const int bID = composition.addTrack(MediaType::Audio)->trackID();
    // Both tracks are added before either pointer is looked up by ID, so no pointer is held across
    // an addTrack call.
    CompositionTrack* a = composition.track(aID);
    CompositionTrack* b = composition.track(bID);
    ASSERT_TRUE(a->insertTimeRange(range(0, 1), s_tone, trackOf(s_tone), sec(0)));
    ASSERT_TRUE(a->insertTimeRange(range(2, 3), s_tone, trackOf(s_tone), sec(2))); // a gap [1, 2)
    // The low tone covers [2.5, 3.5), overlapping the first track until 3 s and then playing
    // alone, which makes the mix 3.5 s long.
    ASSERT_TRUE(b->insertTimeRange(range(0, 1), s_low, trackOf(s_low), sec(2.5)));
    auto reader = *CompositionReader::create(composition);
    const std::vector<float> all = readAll(*reader);
    ASSERT_EQ(all.size(), size_t(3.5 * kRate) * 2);
    // A sine's RMS is its amplitude over the square root of 2: about 0.354 for the tone and 0.177
    // for the low one. Together they give about 0.395. Windows stop 0.05 s or more short of each
    // edit, to keep edge effects out.
    EXPECT_NEAR(rmsOver(all, 0.1, 0.9), 0.5 / std::sqrt(2), 0.01);
    EXPECT_LT(rmsOver(all, 1.05, 1.95), 1e-4);
    EXPECT_NEAR(rmsOver(all, 2.05, 2.45), 0.5 / std::sqrt(2), 0.01);
    // Two unrelated tones add up: their powers add.
    EXPECT_NEAR(rmsOver(all, 2.55, 2.95), std::sqrt(0.125 + 0.03125), 0.01);
    EXPECT_NEAR(rmsOver(all, 3.05, 3.45), 0.25 / std::sqrt(2), 0.01);
    EXPECT_NEAR(fixtures::frequency(all.data() + size_t(0.1 * kRate) * 2, kRate / 2, kRate), 440, 2);

    // Random access over a segment boundary gives the same samples.
    auto piece = reader->readAudio(MediaTime(2 * kRate - 1000, kRate), 2000);
    ASSERT_TRUE(piece);
    // The piece starts 1000 frames before 2 s, so its first half lies in the gap and its second
    // half in the tone. The odd step of 97 floats makes the checks alternate between left and
    // right.
    for (int i = 0; i < 4000; i += 97)
        EXPECT_NEAR(piece->floatSamples()[size_t(i)], all[size_t(2 * kRate - 1000) * 2 + size_t(i)], 1e-5) << i;
}

TEST_F(CompositionAudioTest, VolumeRampsGiveTheirEnvelope)
{
    Composition composition;
    CompositionTrack* track = composition.addTrack(MediaType::Audio);
    ASSERT_TRUE(track->insertTimeRange(range(0, 4), s_tone, trackOf(s_tone), sec(0)));
    // Full until 1 s, down to silence by 2 s, then a ramp up to 0.5 over [2.5, 3.5).
    AudioMixInputParameters p(track->trackID());
    p.setVolume(1.0f, sec(0));
    p.setVolumeRamp(1.0f, 0.0f, range(1, 2));
    p.setVolumeRamp(0.0f, 0.5f, range(2.5, 3.5));
    AudioMix mix;
    mix.inputParameters.push_back(p);
    auto reader = *CompositionReader::create(composition, std::nullopt, mix);
    const std::vector<float> all = readAll(*reader);
    const double full = 0.5 / std::sqrt(2);
    struct Window {
        double from, to, gain;
    };
    // On a ramp, the expected gain is the one at the window's centre: 1.25 s is a quarter of the
    // way down, giving 0.75, and 3.0 s is half-way up to 0.5, giving 0.25. The windows at 2.1 and
    // 3.6 check that a ramp's final value holds after it ends.
    const Window windows[] = { { 0.2, 0.8, 1.0 }, { 1.2, 1.3, 0.75 }, { 1.45, 1.55, 0.5 }, { 1.7, 1.8, 0.25 },
        { 2.1, 2.4, 0.0 }, { 2.95, 3.05, 0.25 }, { 3.6, 3.9, 0.5 } };
    for (const Window& w : windows)
        EXPECT_NEAR(rmsOver(all, w.from, w.to), full * w.gain, 0.012) << w.from;
}

TEST_F(CompositionAudioTest, SpectralKeepsThePitchAndVarispeedRaisesIt)
{
    struct Case {
        TimePitchAlgorithm algorithm;
        double hz;
    };
    // Playing twice as fast doubles 440 Hz to 880 Hz unless the algorithm keeps the pitch.
    for (const Case c : { Case { TimePitchAlgorithm::Spectral, 440 }, Case { TimePitchAlgorithm::Varispeed, 880 } }) {
        SCOPED_TRACE(c.hz);
        Composition composition;
        CompositionTrack* track = composition.addTrack(MediaType::Audio);
        ASSERT_TRUE(track->insertTimeRange(range(0, 4), s_tone, trackOf(s_tone), sec(0)));
        // The two seconds shrink to one, and the untouched [3, 4) moves up to [2, 3), so the total
        // is 4 - 2 + 1 = 3 s.
        composition.scaleTimeRange(range(1, 3), sec(1)); // [1, 3) twice as fast
        ASSERT_EQ(composition.duration(), sec(3));
        AudioMixInputParameters p(track->trackID());
        p.setTimePitchAlgorithm(c.algorithm);
        AudioMix mix;
        mix.inputParameters.push_back(p);
        auto reader = *CompositionReader::create(composition, std::nullopt, mix);
        const std::vector<float> all = readAll(*reader);
        ASSERT_EQ(all.size(), size_t(3 * kRate) * 2);
        const auto at = [&](double t) { return all.data() + size_t(t * kRate) * 2; };
        EXPECT_NEAR(fixtures::frequency(at(0.2), kRate / 2, kRate), 440, 3);
        // This half-second window, 1.25 to 1.75 s, lies wholly in the scaled part; the checks
        // before and after it show that its neighbours keep their pitch.
        EXPECT_NEAR(fixtures::frequency(at(1.25), kRate / 2, kRate), c.hz, c.hz * 0.01);
        EXPECT_NEAR(fixtures::frequency(at(2.2), kRate / 2, kRate), 440, 3);
        EXPECT_NEAR(rmsOver(all, 1.2, 1.8), 0.5 / std::sqrt(2), 0.05);
    }
}

TEST_F(CompositionAudioTest, TimeStretchOutputLinesUpWithItsInput)
{
    // Half speed, pitch kept: one second in, two seconds out, no start delay.
    TimeStretch stretch(TimePitchAlgorithm::Spectral, kRate, 2, 2.0);
    std::vector<float> in(size_t(kRate) * 2, 0.0f);
    for (int i = kRate / 2; i < kRate; ++i)
        in[size_t(i) * 2] = in[size_t(i) * 2 + 1] = 0.5f * float(std::sin(2 * M_PI * 440 * i / kRate));
    stretch.push(in.data(), kRate);
    // Input ends here, before available() is read, so that the output buffer is sized for the
    // stretched tail too.
    stretch.finish();
    std::vector<float> out(size_t(stretch.available()) * 2);
    stretch.pull(out.data(), stretch.available());
    EXPECT_NEAR(double(out.size() / 2), 2.0 * kRate, 0.02 * kRate);
    // The tone starts half-way in: silence before about 1 s, tone after.
    EXPECT_LT(fixtures::rms(out.data() + size_t(0.5 * kRate) * 2, kRate / 4), 0.01);
    // The onset at 0.5 s of input belongs at 1.0 s of output. The two windows, 0.5 to 0.75 s and
    // 1.3 to 1.55 s, leave room around it for smearing, and a steady tone would measure about
    // 0.354.
    EXPECT_GT(fixtures::rms(out.data() + size_t(1.3 * kRate) * 2, kRate / 4), 0.3);
}

} // namespace
