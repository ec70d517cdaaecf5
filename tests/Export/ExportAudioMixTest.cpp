/*
 * Checks how the exporter turns session edits and mix settings into per-track volume changes,
 * without rendering any audio. A session built from kept regions and volume keyframes goes into an
 * exporter, and makeAudioMix then combines it with a composition of empty tracks and the settings.
 * The resulting parameters are looked up by track id and their planned ramps compared with
 * hand-computed times and gains. Expected times are on the exported timeline, after cuts and speed
 * changes, and expected volumes are linear gains rather than the levels stored in keyframes.
 */
#include <gtest/gtest.h>

#include "Export/EffectsExporter.h"
#include "Model/VolumeGain.h"
#include "Platform/System/Clock.h"

namespace {

VolumeKeyframe keyframe(double t, float volume, std::optional<EasingCurve> curve = std::nullopt)
{
    return VolumeKeyframe { Uuid::random(), t, volume, curve };
}

SessionInfo sessionWith(std::vector<TimeRegion> regions, std::map<TrackID, std::vector<VolumeKeyframe>> keyframes = {})
{
    SessionInfo session;
    // The duration stays 100 even for a case whose region runs to 5000, so the expected times
    // there depend on the regions, not on this value.
    session.duration = 100;
    session.editState.regions = std::move(regions);
    // With no keyframes given, the edit state keeps its default value instead of holding an empty
    // map.
    if (!keyframes.empty())
        session.editState.volumeKeyframes = std::move(keyframes);
    return session;
}

TimeRegion region(double start, double end)
{
    return TimeRegion { Uuid::random(), start, end };
}

// A composition with four empty audio tracks: ids 1 (system), 2 (mic), 3 (click), 4 (keys).
struct Fixture {
    Composition composition;
    EffectsExporter::AudioMixTracks tracks;
    Fixture()
    {
        for (int i = 0; i < 4; ++i)
            composition.addTrack(MediaType::Audio);
        // The ids follow the order in which the constructor adds the tracks, so the position in
        // this list decides which role each track plays.
        tracks = { 1, 2, 3, 4 };
    }
};

using Change = AudioMixInputParameters::VolumeChange;

// Times may differ by a millisecond and gains by 1e-4. A fixed volume appears as a change whose
// start and end coincide.
void expectChange(const Change& c, double start, double end, float from, float to)
{
    EXPECT_NEAR(c.startSeconds, start, 1e-3);
    EXPECT_NEAR(c.endSeconds, end, 1e-3);
    EXPECT_NEAR(c.startVolume, from, 1e-4);
    EXPECT_NEAR(c.endVolume, to, 1e-4);
}

} // namespace

TEST(ExportAudioMixTest, Gains)
{
    // These points fit a decibel scale: level 1 is 0 dB, 0.5 is -15 dB (0.1778) and 2 is +20 dB
    // (10). Just above zero the level sits near -30 dB (0.0316), while zero and below drop
    // straight to silence.
    EXPECT_FLOAT_EQ(volumeGain(1.0f), 1.0f);
    EXPECT_NEAR(volumeGain(0.5f), 0.1778f, 1e-4);
    EXPECT_NEAR(volumeGain(0.0001f), 0.0316f, 1e-4);
    EXPECT_FLOAT_EQ(volumeGain(2.0f), 10.0f);
    EXPECT_EQ(volumeGain(0.0f), 0.0f);
    EXPECT_EQ(volumeGain(-1.0f), 0.0f);
}

TEST(ExportAudioMixTest, NoMixWithoutKnownTracks)
{
    EffectsExporter exporter(sessionWith({ region(0, 100) }), Clock::system());
    Composition empty;
    EXPECT_FALSE(exporter.makeAudioMix(empty, { 1, 2, 3, 4 }, {}));
    Composition video;
    video.addTrack(MediaType::Video);
    EXPECT_FALSE(exporter.makeAudioMix(video, { 1, 2, 3, 4 }, {}));
    Fixture f;
    // The composition does have audio tracks here, but 7 and 9 match none of them, so there is
    // still no mix.
    EXPECT_FALSE(exporter.makeAudioMix(f.composition, { 7, std::nullopt, 9, std::nullopt }, {}));
}

TEST(ExportAudioMixTest, FixedVolumesAndTrackGains)
{
    EffectsExporter exporter(sessionWith({ region(0, 100) }), Clock::system());
    Fixture f;
    EffectsExporter::AudioMixSettings settings;
    settings.clickVolume = 0.5f; // linear, not a level
    settings.keystrokeVolume = 0.25f;
    settings.systemAudioVolume = 1.0f;
    settings.micVolume = 0.0f;
    const std::optional<AudioMix> mix = exporter.makeAudioMix(f.composition, f.tracks, settings);
    ASSERT_TRUE(mix);
    ASSERT_EQ(mix->inputParameters.size(), 4u);
    // Indexed by track id minus one. The click gain stays 0.5; read as a level it would have
    // become 0.1778.
    const float expected[] = { 1.0f, 0.0f, 0.5f, 0.25f };
    for (int id = 1; id <= 4; ++id) {
        const AudioMixInputParameters* p = mix->parameters(id);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->volumeChanges().size(), 1u) << id;
        expectChange(p->volumeChanges()[0], 0, 0, expected[id - 1], expected[id - 1]);
        EXPECT_EQ(p->timePitchAlgorithm(), TimePitchAlgorithm::Spectral);
    }
    // Tracks without an id keep no parameters; order follows the composition.
    settings.preservePitch = false;
    const auto partial = exporter.makeAudioMix(f.composition, { std::nullopt, 2, std::nullopt, 4 }, settings);
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->inputParameters.size(), 2u);
    EXPECT_EQ(partial->inputParameters[0].trackID(), 2);
    EXPECT_EQ(partial->inputParameters[1].trackID(), 4);
    for (const auto& p : partial->inputParameters)
        EXPECT_EQ(p.timePitchAlgorithm(), TimePitchAlgorithm::Varispeed);
}

TEST(ExportAudioMixTest, KeyframeRamps)
{
    // The keyframes go on the microphone track. Each expected list opens with a zero-length change
    // at time 0 that sets the level held until the first keyframe, followed by one ramp per
    // remaining segment.
    struct Case {
        const char* name;
        std::vector<TimeRegion> regions;
        std::vector<VolumeKeyframe> keyframes;
        float trackVolume;
        double playbackSpeed;
        std::vector<TimelineSpeedRange> speedRanges;
        std::vector<Change> expected; // single-ramp plans
    };
    const EasingCurve linear { 0, 0, 1, 1 };
    // Times are mapped through the cuts, then the speed ranges, then the global speed. In the cut
    // case source 6 s lies after a 2 s gap and lands at 4 s. In the last case 6 s becomes 4 / 2 +
    // 2 = 4 s through the range, then 2 s at global speed 2. At speed 1.0005, 4000 s moves by
    // about 2 s, far beyond the tolerance, so a speed that close to 1 must not be treated as 1.
    const std::vector<Case> cases = {
        { "one keyframe holds", { region(0, 100) }, { keyframe(3, 0.5f) }, 1.0f, 1.0, {},
            { { 0, 0, 0.17783f, 0.17783f } } },
        { "fade out", { region(0, 100) }, { keyframe(2, 1.0f), keyframe(4, 0.0f) }, 1.0f, 1.0, {},
            { { 0, 0, 1, 1 }, { 2, 4, 1, 0 } } },
        { "unsorted keyframes", { region(0, 100) }, { keyframe(4, 0.0f), keyframe(2, 1.0f) }, 1.0f, 1.0, {},
            { { 0, 0, 1, 1 }, { 2, 4, 1, 0 } } },
        { "near-linear curve is one ramp", { region(0, 100) },
            { keyframe(2, 1.0f, EasingCurve { 0.0005, 0, 1, 0.9995 }), keyframe(4, 0.0f) }, 1.0f, 1.0, {},
            { { 0, 0, 1, 1 }, { 2, 4, 1, 0 } } },
        { "track volume 0 ignores keyframes", { region(0, 100) }, { keyframe(2, 1.0f), keyframe(4, 2.0f) }, 0.0f, 1.0,
            {}, { { 0, 0, 0, 0 } } },
        { "keyframes ignore the track gain", { region(0, 100) }, { keyframe(2, 1.0f), keyframe(4, 1.0f) }, 2.0f, 1.0,
            {}, { { 0, 0, 1, 1 }, { 2, 4, 1, 1 } } },
        { "cut keyframe dropped", { region(0, 3), region(5, 10) },
            { keyframe(2, 1.0f), keyframe(4, 0.2f), keyframe(6, 0.0f) }, 1.0f, 1.0, {},
            { { 0, 0, 1, 1 }, { 2, 4, 1, 0 } } },
        { "global speed 2 halves", { region(0, 100) }, { keyframe(2, 1.0f, linear), keyframe(4, 0.0f) }, 1.0f, 2.0, {},
            { { 0, 0, 1, 1 }, { 1, 2, 1, 0 } } },
        { "speed 0 leaves times", { region(0, 100) }, { keyframe(2, 1.0f), keyframe(4, 0.0f) }, 1.0f, 0.0, {},
            { { 0, 0, 1, 1 }, { 2, 4, 1, 0 } } },
        { "speed 1.0005 still divides", { region(0, 5000) }, { keyframe(2, 1.0f), keyframe(4000, 0.0f) }, 1.0f, 1.0005,
            {}, { { 0, 0, 1, 1 }, { 2 / 1.0005, 4000 / 1.0005, 1, 0 } } },
        { "speed range then global speed", { region(0, 100) }, { keyframe(1, 1.0f), keyframe(6, 0.0f) }, 1.0f, 2.0,
            { TimelineSpeedRange { Uuid::random(), 0, 4, 2.0, true } }, { { 0, 0, 1, 1 }, { 0.25, 2, 1, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectsExporter exporter(sessionWith(c.regions, { { TrackID::mic, c.keyframes } }), Clock::system());
        Fixture f;
        EffectsExporter::AudioMixSettings settings;
        settings.micVolume = c.trackVolume;
        settings.playbackSpeed = c.playbackSpeed;
        settings.speedRanges = c.speedRanges;
        const auto mix = exporter.makeAudioMix(f.composition, f.tracks, settings);
        ASSERT_TRUE(mix);
        const AudioMixInputParameters* mic = mix->parameters(2);
        ASSERT_TRUE(mic);
        // Fatal on a mismatch, since the loop below indexes both lists by the expected size.
        ASSERT_EQ(mic->volumeChanges().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const Change& e = c.expected[i];
            expectChange(mic->volumeChanges()[i], e.startSeconds, e.endSeconds, e.startVolume, e.endVolume);
        }
        // System audio has no keyframes: its plain gain.
        ASSERT_EQ(mix->parameters(1)->volumeChanges().size(), 1u);
    }
}

TEST(ExportAudioMixTest, EasedSegmentIsSixteenRamps)
{
    const EasingCurve easeIn { 0.42, 0, 1, 1 };
    EffectsExporter exporter(
        sessionWith({ region(0, 100) }, { { TrackID::systemAudio, { keyframe(2, 1.0f, easeIn), keyframe(4, 0.0f) } } }),
        Clock::system());
    Fixture f;
    // Default settings must leave the system audio volume above zero, because a track volume of 0
    // makes the keyframes count for nothing.
    const auto mix = exporter.makeAudioMix(f.composition, f.tracks, {});
    ASSERT_TRUE(mix);
    const auto& changes = mix->parameters(1)->volumeChanges();
    // One opening change that holds the first level, plus sixteen ramps of 2 s / 16 = 0.125 s
    // each. Ramp j is therefore found at index j + 1.
    ASSERT_EQ(changes.size(), 17u);
    double previousDrop = 0;
    for (int j = 0; j < 16; ++j) {
        const Change& c = changes[j + 1];
        EXPECT_NEAR(c.startSeconds, 2 + 0.125 * j, 1e-3);
        EXPECT_NEAR(c.endSeconds - c.startSeconds, 0.125, 2e-3);
        const double drop = c.startVolume - c.endVolume;
        EXPECT_GT(drop, 0);
        // Strict growth of the drop is required only in the first half; later ramps just have to
        // keep falling.
        if (j > 0 && j < 8) {
            EXPECT_GT(drop, previousDrop) << "ease-in falls faster and faster";
        }
        previousDrop = drop;
        if (j > 0) {
            EXPECT_NEAR(c.startVolume, changes[j].endVolume, 1e-6) << "ramps join";
        }
    }
    EXPECT_NEAR(changes[1].startVolume, 1.0, 1e-6);
    EXPECT_NEAR(changes[16].endVolume, 0.0, 1e-6);
    // Easing the gain itself drops about 0.007 over the first sixteenth. Easing the level and
    // converting afterwards would drop about 0.024 and exceed this bound.
    EXPECT_LT(changes[1].startVolume - changes[1].endVolume, 0.02) << "the first ramp falls least";
    EXPECT_NEAR(mix->parameters(1)->volumeAt(10), 0.0, 1e-6) << "the last level holds";
}
