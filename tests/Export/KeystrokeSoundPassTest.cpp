/*
 * Runs EffectsExporter::addKeystrokeSounds on sound packs written on the spot and checks the mix
 * it adds to a composition. Each test writes a pack folder, builds an exporter whose session names
 * a pack, runs the pass into a temporary work folder and inspects what comes back. The result has
 * two layers: the outer one tells whether the pass failed, the inner one is empty when there was
 * nothing to mix and otherwise holds the ID of the added track. Because each sound is a flat
 * level, a single sample of the mix read back identifies what plays at that time.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Export/EffectsExporter.h"
#include "ExportTestSupport.h"
#include "Platform/System/Clock.h"
#include "Support/TestHome.h"

namespace {

TimelineKeystrokeEvent stroke(double time, const char* type = "key", bool enabled = true)
{
    TimelineKeystrokeEvent e;
    e.id = Uuid::random();
    e.time = time;
    e.keyType = type;
    e.enabled = enabled;
    return e;
}

// The 100 given to the edit state does not set the length of the mix. That follows the MediaTime
// handed to the pass, which is why a 5 s argument gives a 5 s mix below.
SessionInfo session(std::optional<std::int64_t> packId)
{
    SessionInfo s;
    s.editState = EditState::defaultState(100);
    s.editState.soundPackId = packId;
    return s;
}

// Each sound is a constant level, so the mix tells which one played where.
constexpr double kKey = 0.1, kKey2 = 0.2, kEnter = 0.3, kDelete = 0.4, kSpace = 0.05;

struct KeystrokeSoundPassTest : ::testing::Test {
    TestHome home;
    QTemporaryDir work;
    std::filesystem::path workFolder() const { return work.path().toStdString(); }

    // Writes into the folder the exporter itself looks in, so it has to run before the pass. A
    // name other than the five handled here writes nothing.
    void writePack(std::int64_t id, std::initializer_list<const char*> names)
    {
        const std::filesystem::path folder = EffectsExporter::keystrokeSoundPackFolder(id);
        for (const char* name : names) {
            const std::string n = name;
            if (n == "key")
                exporttest::writeLevelWav(folder / "key.wav", 44100, 2, 0.1, kKey);
            if (n == "key2")
                exporttest::writeLevelWav(folder / "key2.wav", 44100, 2, 0.1, kKey2);
            if (n == "enter")
                exporttest::writeLevelWav(folder / "enter.wav", 44100, 2, 0.1, kEnter);
            if (n == "delete")
                exporttest::writeLevelWav(folder / "delete.wav", 44100, 2, 0.1, kDelete);
            // Mono at 48 kHz: converted to the mix format.
            if (n == "space")
                exporttest::writeLevelWav(folder / "space.wav", 48000, 1, 0.1, kSpace);
        }
    }

    // The mix file of the added track, read back whole.
    std::vector<float> mixOf(const Composition& composition, int trackID)
    {
        // EXPECT rather than ASSERT in this helper, because gtest's ASSERT macros need a function
        // that returns void.
        const auto& segments = composition.track(trackID)->segments();
        EXPECT_EQ(segments.size(), 1u);
        int rate = 0, channels = 0;
        std::vector<float> samples = exporttest::readAllAudio(segments.front().asset->path(), &rate, &channels);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(channels, 2);
        return samples;
    }
    static float at(const std::vector<float>& mix, double seconds, int channel = 0)
    {
        // Cuts to a whole frame first and picks the channel after that: 0.5 s is frame 22050, so
        // index 44100 for channel 0 and 44101 for channel 1. vector::at throws for a time past the
        // end of the mix.
        return mix.at(std::size_t(seconds * 44100) * 2 + channel);
    }
};

} // namespace

TEST_F(KeystrokeSoundPassTest, NothingToMix)
{
    writePack(1, { "key" });
    writePack(2, { "key2", "enter" });
    struct Case {
        std::optional<std::int64_t> pack;
        std::vector<TimelineKeystrokeEvent> events;
    };
    const Case cases[] = {
        { 1, { stroke(1, "key", false) } }, // every keystroke switched off
        { std::nullopt, { stroke(1) } }, // no pack chosen
        { 2, { stroke(1) } }, // no "key" sound
        { 9, { stroke(1) } }, // pack never downloaded
        { 1, { stroke(10), stroke(11) } }, // all at or after the end
    };
    for (const Case& c : cases) {
        EffectsExporter exporter(session(c.pack), Clock::system());
        Composition composition;
        auto result = exporter.addKeystrokeSounds(composition, MediaTime(10, 1), c.events, workFolder());
        // Nothing to mix counts as success: the outer result holds a value, and that value is an
        // empty optional.
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_TRUE(composition.tracks().empty());
    }
    EXPECT_TRUE(QDir(work.path()).isEmpty()) << "no file is written";
}

TEST_F(KeystrokeSoundPassTest, AlternationAndPositions)
{
    writePack(5, { "key", "key2", "enter", "delete", "space" });
    EffectsExporter exporter(session(5), Clock::system());
    Composition composition;
    // Plain keys take turns between key and key2. The strokes at 0.5, 1.0, 2.0, 3.5, 3.51 and 4.98
    // therefore play key, key2, key, key2, key, key2. The switched-off stroke at 4.0 takes no
    // turn; if it did, 4.98 would play key.
    const std::vector<TimelineKeystrokeEvent> events = { stroke(0.5, "key"), stroke(1.0, "key"), stroke(1.5, "enter"),
        stroke(2.0, "key"), stroke(2.5, "delete"), stroke(3.0, "space"), stroke(3.5, "key"), stroke(3.51, "key"),
        stroke(4.0, "key", false), stroke(4.98, "key"), stroke(-1, "key") };
    auto result = exporter.addKeystrokeSounds(composition, MediaTime(5, 1), events, workFolder());
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    const std::vector<float> mix = mixOf(composition, **result);
    ASSERT_EQ(mix.size(), 5u * 44100 * 2);
    const double mid = 0.05; // inside a 0.1 s sound
    EXPECT_NEAR(at(mix, 0.5 + mid), kKey, 1e-3);
    EXPECT_NEAR(at(mix, 1.0 + mid, 1), kKey2, 1e-3);
    EXPECT_NEAR(at(mix, 1.5 + mid), kEnter, 1e-3);
    EXPECT_NEAR(at(mix, 2.0 + mid), kKey, 1e-3); // Enter did not move the toggle
    EXPECT_NEAR(at(mix, 2.5 + mid), kDelete, 1e-3);
    EXPECT_NEAR(at(mix, 3.0 + mid), kSpace, 2e-3); // mono 48 kHz, converted
    EXPECT_NEAR(at(mix, 3.505), kKey2, 1e-3); // 3.5 alone (key2) ...
    EXPECT_NEAR(at(mix, 3.55), kKey2 + kKey, 1e-3); // ... then 3.51 (key) adds on top
    EXPECT_NEAR(at(mix, 4.05), 0, 1e-6); // switched off
    // This sound would run on to 5.08 s, but the mix keeps its 5 s, as its size above shows.
    EXPECT_NEAR(at(mix, 4.99), kKey2, 1e-3); // cut off at the end, still mixed
    EXPECT_NEAR(at(mix, 0.3), 0, 1e-6);
    // Onsets land on the frame: silence just before, the sound just after.
    EXPECT_EQ(mix[(22050 - 1) * 2], 0.0f);
    EXPECT_NEAR(mix[22050 * 2], kKey, 1e-3);
}

TEST_F(KeystrokeSoundPassTest, OnlyKeySoundServesEveryKey)
{
    writePack(6, { "key" });
    EffectsExporter exporter(session(6), Clock::system());
    Composition composition;
    auto result = exporter.addKeystrokeSounds(composition, MediaTime(3, 1),
        { stroke(0.5, "enter"), stroke(1, "key"), stroke(1.5, "key"), stroke(2, "space") }, workFolder());
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    const std::vector<float> mix = mixOf(composition, **result);
    // Each time is the middle of a 0.1 s sound. Without key2 the second plain key, at 1.5 s,
    // repeats key, and Enter and Space fall back to it as well.
    for (double t : { 0.55, 1.05, 1.55, 2.05 })
        EXPECT_NEAR(at(mix, t), kKey, 1e-3) << t;
}

TEST_F(KeystrokeSoundPassTest, OverlongSoundIsRefused)
{
    const std::filesystem::path folder = EffectsExporter::keystrokeSoundPackFolder(7);
    // Two seconds over the limit. The pass does not fail on such a sound: it succeeds without
    // adding a track, as for a pack that has no key sound.
    exporttest::writeLevelWav(folder / "key.wav", 8000, 1, EffectsExporter::kMaxSoundSeconds + 2, 0.1);
    EffectsExporter exporter(session(7), Clock::system());
    Composition composition;
    auto result = exporter.addKeystrokeSounds(composition, MediaTime(3, 1), { stroke(1) }, workFolder());
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}
