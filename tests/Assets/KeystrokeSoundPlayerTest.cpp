/*
 * Checks how key sounds are loaded, chosen, scaled and handed to voices, without any audio device.
 * Tests write small WAV files into a temporary folder, have the player load them, and then read
 * what it sent to a fake output that records events and can mix them into samples. Loading must
 * come before playing, because that is when the output is made. The level of a buffer serves as
 * its name tag, and the injected coin makes the random choice between two sounds repeatable.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Assets/KeystrokeSoundPlayer.h"
#include "Assets/SoundEffectFile.h"
#include "AssetsTestSupport.h"
#include "ExportTestSupport.h"
#include "Platform/Audio/FakeSoundEffectOutput.h"

namespace {
namespace fs = std::filesystem;

// A pack folder with the named sounds, each a constant level of its own so a
// played buffer tells which file it came from.
class PackFolder {
public:
    fs::path path() const { return m_dir.path().toStdString(); }
    QString qpath() const { return m_dir.path(); }
    // The default length of 0.05 s gives 2,205 frames at 44,100 Hz, short enough to write and
    // decode quickly.
    void addSound(const std::string& name, double level, int rate = 44100, int channels = 2, double seconds = 0.05)
    {
        exporttest::writeLevelWav(path() / (name + ".wav"), rate, channels, seconds, level);
    }

private:
    QTemporaryDir m_dir;
};

// Supplies the player's output factory and coin and keeps count of their use. Both callbacks hold
// a pointer to this object, so it must neither move nor die before the player; declare it first in
// a test.
struct Harness {
    std::vector<FakeSoundEffectOutput*> outputs; // owned by the player; only the last may be alive
    std::optional<std::string> openFailure;
    int closes = 0; // the player deletes an output it has closed
    int tosses = 0;
    std::function<bool()> coin = [] { return false; };

    KeystrokeSoundPlayer make()
    {
        return KeystrokeSoundPlayer(
            [this] {
                // The failure text is read when an output is made, not when the player is, so a
                // test can let one load succeed and the next one fail.
                auto output = std::make_unique<FakeSoundEffectOutput>(openFailure);
                output->onClose = [this] { ++closes; };
                // The plain pointer is noted before ownership passes to the player, since
                // afterwards there is no other way to reach the fake.
                outputs.push_back(output.get());
                return output;
            },
            [this] {
                ++tosses;
                return coin();
            });
    }
    // Gives the newest output. At least one must have been made, so call it only after a load that
    // found a sound.
    FakeSoundEffectOutput& output() { return *outputs.back(); }
};

// One sample stands for the whole file because the level is constant; the middle one lies well
// away from both ends.
float levelOf(const SharedSoundBuffer& buffer)
{
    return buffer->samples.at(buffer->samples.size() / 2);
}
} // namespace

TEST(KeystrokeSoundPlayer, PicksTheSoundByKeyClassWithTheFallbacks)
{
    {
        SCOPED_TRACE("only key: every class plays it, and key never alternates");
        PackFolder pack;
        pack.addSound("key", 0.1);
        Harness harness;
        // The coin always says yes here, so a player that asked it without having a key2 sound
        // would be caught, by the count of tosses below if not by the level.
        harness.coin = [] { return true; };
        KeystrokeSoundPlayer player = harness.make();
        player.loadSounds(pack.qpath());
        for (const char* name : { "key", "enter", "delete", "space", "key2", "unknown" })
            player.play(name, 1.0, 1.0f);
        const auto plays = harness.output().plays();
        ASSERT_EQ(plays.size(), 6u);
        for (const auto& play : plays)
            EXPECT_NEAR(levelOf(play.buffer), 0.1, 1e-3);
        EXPECT_EQ(harness.tosses, 0);
    }
    {
        SCOPED_TRACE("enter without key: enter plays, space plays nothing");
        PackFolder pack;
        pack.addSound("enter", 0.3);
        Harness harness;
        KeystrokeSoundPlayer player = harness.make();
        player.loadSounds(pack.qpath());
        player.play("enter", 1.0, 1.0f);
        player.play("space", 1.0, 1.0f);
        const auto plays = harness.output().plays();
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_NEAR(levelOf(plays[0].buffer), 0.3, 1e-3);
        // The counter has moved once for two calls: a key without a sound must not use up a voice.
        EXPECT_EQ(player.nodeIndex(), 1);
    }
}

TEST(KeystrokeSoundPlayer, KeyAlternatesWithKey2OnTheCoinAndKey2StaysKey2)
{
    PackFolder pack;
    pack.addSound("key", 0.1);
    pack.addSound("key2", 0.2);
    Harness harness;
    // A fixed seed makes the sequence of tosses the same on every run, so the bounds below cannot
    // fail by chance now and then.
    std::mt19937 seeded(7);
    harness.coin = [&] { return std::bernoulli_distribution(0.5)(seeded); };
    KeystrokeSoundPlayer player = harness.make();
    player.loadSounds(pack.qpath());
    for (int i = 0; i < 400; ++i)
        player.play("key", 1.0, 1.0f);
    for (int i = 0; i < 20; ++i)
        player.play("key2", 1.0, 1.0f);
    int second = 0;
    const auto plays = harness.output().plays();
    ASSERT_EQ(plays.size(), 420u);
    // The threshold 0.15 lies halfway between the two levels, so each play above it was key2.
    for (size_t i = 0; i < 400; ++i)
        second += levelOf(plays[i].buffer) > 0.15f;
    // Of 400 fair tosses about 200 should land on key2, with a standard deviation of 10. The
    // bounds of 160 and 240 are therefore four deviations away on either side.
    EXPECT_GT(second, 160);
    EXPECT_LT(second, 240);
    for (size_t i = 400; i < 420; ++i)
        EXPECT_NEAR(levelOf(plays[i].buffer), 0.2, 1e-3);
    // The 20 direct requests for key2 toss nothing, so the count is 400 and not 420.
    EXPECT_EQ(harness.tosses, 400);
}

TEST(KeystrokeSoundPlayer, VoiceVolumeIsVolumeTimesVelocityClamped)
{
    PackFolder pack;
    pack.addSound("key", 0.1);
    Harness harness;
    KeystrokeSoundPlayer player = harness.make();
    player.loadSounds(pack.qpath());
    // The products are 1.2, cut to 1; 0.25, kept; and -0.15, raised to 0. NaN needs care of its
    // own, because comparisons with it are false and an ordinary clamp would let it through; it
    // must come out as silence.
    const struct {
        float volume;
        double velocity;
        float expected;
    } cases[] = { { 0.8f, 1.5, 1.0f }, { 0.5f, 0.5, 0.25f }, { 0.5f, -0.3, 0.0f }, { 0.5f, std::nan(""), 0.0f } };
    for (const auto& c : cases) {
        player.play("key", c.velocity, c.volume);
        // A play leaves two events, first the volume of the voice and then the play itself. The
        // second to last is thus the volume, set before the sound starts so that it never begins
        // at the previous loudness.
        const auto& volume = harness.output().events().at(harness.output().events().size() - 2);
        ASSERT_EQ(volume.kind, FakeSoundEffectOutput::Event::Kind::volume);
        EXPECT_FLOAT_EQ(volume.volume, c.expected) << c.volume << " x " << c.velocity;
        EXPECT_FLOAT_EQ(harness.output().events().back().volume, c.expected);
    }
}

TEST(KeystrokeSoundPlayer, ConvertsToStereo44100WithTheCapacityRuleAndUsesNativeFilesAsRead)
{
    PackFolder pack;
    // 4,800 frames at 48,000 Hz last 0.1 s, which is 4,410 frames at 44,100 Hz. The source is
    // mono, so after conversion left and right must be equal in every frame.
    exporttest::writeWav(
        pack.path() / "key.wav", 48000, 1, 4800, [](std::int64_t i) { return 0.5 * std::sin(i * 0.05); });
    // A sawtooth that climbs to 0.495 at frame 99 and drops to 0 at frame 100. Any resampling
    // would smear that jump, so finding both values intact shows that a file already in the right
    // format is taken as it is.
    exporttest::writeWav(pack.path() / "enter.wav", 44100, 2, 1000, [](std::int64_t i) { return (i % 100) / 200.0; });
    auto key = decodeSoundEffectFile(pack.qpath() + "/key.wav");
    ASSERT_TRUE(key.has_value()) << key.error().description;
    EXPECT_EQ((*key)->frameCount(), 4410);
    for (int64_t f = 0; f < (*key)->frameCount(); ++f)
        ASSERT_EQ((*key)->samples[2 * f], (*key)->samples[2 * f + 1]);

    auto enter = decodeSoundEffectFile(pack.qpath() + "/enter.wav");
    ASSERT_TRUE(enter.has_value());
    ASSERT_EQ((*enter)->frameCount(), 1000);
    // Samples are interleaved, so the left channel of frame f sits at 2 * f. The tolerance leaves
    // room for rounding in the stored samples.
    EXPECT_NEAR((*enter)->samples[2 * 99], 99 / 200.0, 1e-4);
    EXPECT_NEAR((*enter)->samples[2 * 100], 0.0, 1e-4);

    // A resource path that names nothing cannot be opened.
    EXPECT_EQ(decodeSoundEffectFile(":/no/such.wav").error().kind, SoundEffectFileError::Kind::cannotOpen);
}

TEST(KeystrokeSoundPlayer, SkipsMissingQuietlyAndBadOrOverlongFilesWithTheReadLine)
{
    PackFolder pack;
    pack.addSound("key", 0.1);
    pack.addSound("enter", 0.2, 44100, 1, 5.5); // over the 5 s a key sound may last
    std::ofstream(pack.path() / "space.wav") << "not a sound";
    LogCapture log;
    Harness harness;
    KeystrokeSoundPlayer player = harness.make();
    player.loadSounds(pack.qpath());
    EXPECT_EQ(player.buffers().size(), 1u);
    EXPECT_TRUE(player.buffers().contains("key"));
    const auto lines = exportErrors(log);
    ASSERT_EQ(lines.size(), 1u);
    // Searching from position 0 and expecting 0 tests the beginning of the line. The reason after
    // the colon is left open.
    EXPECT_EQ(lines[0].rfind("Failed to read WAV enter: ", 0), 0u) << lines[0];
    // One usable sound is enough: a rejected file drops out by itself and does not stop the rest
    // from loading.
    EXPECT_TRUE(player.isLoaded());
}

TEST(KeystrokeSoundPlayer, AnEmptyFolderOpensNothingLogsNothingAndPlaysNothing)
{
    PackFolder pack;
    LogCapture log;
    Harness harness;
    KeystrokeSoundPlayer player = harness.make();
    player.loadSounds(pack.qpath());
    player.play("key", 1.0, 1.0f);
    // With no sound to play there is no reason to open an output, so the factory must not even be
    // called.
    EXPECT_TRUE(harness.outputs.empty());
    EXPECT_TRUE(player.buffers().empty());
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.nodeIndex(), 0);
    EXPECT_TRUE(exportErrors(log).empty());
}

TEST(KeystrokeSoundPlayer, FivePlaysGoRoundTheFourVoicesAndTheFifthWaitsForTheFirst)
{
    PackFolder pack;
    // The length matters below: each render of 4,410 frames covers exactly one sound.
    pack.addSound("key", 0.1, 44100, 2, 0.1); // 4,410 frames
    Harness harness;
    KeystrokeSoundPlayer player = harness.make();
    player.loadSounds(pack.qpath());
    ASSERT_EQ(harness.output().voiceCount(), 4);
    for (int i = 0; i < 5; ++i)
        player.play("key", 1.0, 0.5f);
    std::vector<int> voices;
    for (const auto& play : harness.output().plays()) {
        voices.push_back(play.voice);
        EXPECT_EQ(play.start, SoundEffectOutput::Start::queued);
    }
    // The voice is the play counter taken round four, so the fifth play comes back to voice 0 and
    // queues there instead of cutting off the first.
    EXPECT_EQ(voices, (std::vector<int> { 0, 1, 2, 3, 0 }));

    // Four sound together; the fifth follows the first on voice 0.
    const std::vector<float> first = harness.output().render(4410);
    // Index 200 is the left channel of frame 100. Four voices at volume 0.5 and level 0.1 add up
    // to 0.2; a fifth sounding at the same time would make it 0.25.
    EXPECT_NEAR(first[2 * 100], 4 * 0.5 * 0.1, 1e-3);
    // Voice 0 still has the queued fifth sound, while voice 1 has used up its only one.
    EXPECT_TRUE(harness.output().mixer().isVoiceBusy(0));
    EXPECT_FALSE(harness.output().mixer().isVoiceBusy(1));
    const std::vector<float> second = harness.output().render(4410);
    EXPECT_NEAR(second[2 * 100], 0.5 * 0.1, 1e-3);
    EXPECT_FALSE(harness.output().mixer().isVoiceBusy(0));
}

TEST(KeystrokeSoundPlayer, StopKeepsTheSoundsAndTheCounterAndAFailedOutputStaysSilent)
{
    PackFolder pack;
    pack.addSound("key", 0.1);
    Harness harness;
    KeystrokeSoundPlayer player = harness.make();
    player.loadSounds(pack.qpath());
    player.play("key", 1.0, 1.0f);
    player.play("key", 1.0, 1.0f);
    player.stop();
    EXPECT_EQ(harness.closes, 1);
    player.play("key", 1.0, 1.0f);
    // The play after stop() is dropped without moving the counter, so it stays at the 2 reached
    // before.
    EXPECT_EQ(player.nodeIndex(), 2);
    EXPECT_EQ(player.buffers().size(), 1u);
    EXPECT_FALSE(player.isLoaded());

    player.loadSounds(pack.qpath());
    player.play("key", 1.0, 1.0f);
    ASSERT_EQ(harness.outputs.size(), 2u);
    ASSERT_EQ(harness.output().plays().size(), 1u);
    // The counter outlives the output: two earlier plays used voices 0 and 1, so the first play on
    // the new output takes voice 2.
    EXPECT_EQ(harness.output().plays()[0].voice, 2);

    LogCapture log;
    // The sounds load as before and only the opening fails, so the buffers remain while the player
    // counts as not loaded.
    harness.openFailure = "Connection refused";
    player.loadSounds(pack.qpath());
    player.play("key", 1.0, 1.0f);
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.buffers().size(), 1u);
    // The output that failed to open was made, then dropped (deleted) unplayed.
    EXPECT_EQ(harness.outputs.size(), 3u);
    // The comparison is with the whole list, so the play after the failed opening must not have
    // added a line of its own.
    EXPECT_EQ(exportErrors(log), (std::vector<std::string> { "Failed to start audio engine: Connection refused" }));
}
