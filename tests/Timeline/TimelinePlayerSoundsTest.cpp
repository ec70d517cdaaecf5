// The preview's click and key sounds on the fake sound output: one click
// sound per tick, never the same click twice until a seek, key sounds for
// every enabled key press at their velocity factor on the voices in turn,
// the packs a session chose made active when it opens, and the bundled click
// in place of a click pack that is missing, unreadable or too long.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Assets/AssetCatalogServices.h"
#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "ExportTestSupport.h"
#include "Platform/Audio/FakeSoundEffectOutput.h"
#include "SessionPlayerTest.h"
#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// Swaps in two real pack catalogs over a test folder and a fake output that records what is
// played. The tests then call the player's sound methods with a time window, as a tick would, and
// count the recorded plays.
class TimelinePlayerSoundsTest : public SessionPlayerTest {
protected:
    TimelinePlayerServices services() override
    {
        TimelinePlayerServices s = fakes.services();
        s.soundPacks = &soundPacks;
        s.clickSoundPacks = &clickPacks;
        // The player owns the output; the fixture keeps a bare pointer, noted before ownership
        // passes on. Such a pointer is valid only as long as its player, so a test that opens
        // several players has to clear the list between them.
        s.makeSoundEffectOutput = [this] {
            auto output = std::make_unique<FakeSoundEffectOutput>();
            outputs.push_back(output.get());
            return output;
        };
        // A seeded source: "key" and "key2" take turns.
        s.keySoundCoin = [this] { return coin = !coin; };
        return s;
    }
    // A playing player on a new session of `spec`.
    std::unique_ptr<TimelinePlayer> open(const SessionSpec& spec)
    {
        // Hides the base class's open so that the player counts as playing at once, since a paused
        // one makes no sound. The flag is set directly, without starting playback.
        auto player = SessionPlayerTest::open(spec);
        TimelinePlayerTestAccess::setIsPlaying(*player, true);
        return player;
    }
    // The output with `voices` voices (the click's has one, the keys' four).
    FakeSoundEffectOutput* output(int voices) const
    {
        // The outputs are told apart by their voice count alone. Closed ones are skipped, so after
        // a reload the one still in use is found; if none fits, the result is null.
        for (FakeSoundEffectOutput* o : outputs)
            if (o->isOpen() && o->voiceCount() == voices)
                return o;
        return nullptr;
    }
    std::vector<FakeSoundEffectOutput::Event> plays(int voices) const
    {
        const FakeSoundEffectOutput* o = output(voices);
        return o ? o->plays() : std::vector<FakeSoundEffectOutput::Event> {};
    }
    // Builds the folder under the same root that the catalogs are given. A pack that never went
    // through here has no folder, which the click pack test uses for id 9.
    fs::path packFolder(const char* kind, int id) const
    {
        const fs::path folder = fs::path(cacheRoot.toStdString()) / kind / std::to_string(id);
        fs::create_directories(folder);
        return folder;
    }
    static SessionSpec withClicks()
    {
        SessionSpec spec;
        spec.edits = editsWithRegions({ region(0, 30) });
        // The first two clicks are 20 ms apart, close enough to share a tick. The move between the
        // clicks makes the click at 2.0 the event at index 3.
        spec.cursorEvents
            = R"([{"type": "click", "t": 1.0, "x": 1, "y": 1}, {"type": "click", "t": 1.02, "x": 1, "y": 1},
            {"type": "move", "t": 1.5, "x": 2, "y": 2}, {"type": "click", "t": 2.0, "x": 1, "y": 1}])";
        return spec;
    }

    // The order of these members matters: they are initialised as declared, and both catalogs take
    // the address of the settings and the cache root.
    SettingsStore settings { home.filePath("Norvella.conf") };
    QString cacheRoot = home.filePath("data/Norvella");
    SoundPackCatalog soundPacks { AssetCatalogServices { &settings, cacheRoot, {}, nullptr } };
    ClickSoundPackCatalog clickPacks { AssetCatalogServices { &settings, cacheRoot, {}, nullptr } };
    std::vector<FakeSoundEffectOutput*> outputs; // owned by the players
    // Flipped before it is returned, so the first toss gives true, which picks "key2", and the
    // second gives "key".
    bool coin = false;
};

TEST_F(TimelinePlayerSoundsTest, EachTickPlaysAtMostOneClickAndNeverTheSameClickTwiceUntilASeek)
{
    auto player = open(withClicks());
    TimelinePlayerTestAccess::setShowClickIndicators(*player, true);
    struct Tick {
        const char* name;
        double from, to;
        int sounds; // click sounds so far
    };
    // The rows run in order on one player, and the counts add up. A window leaves out `from` and
    // includes `to`: the click at 2.0 sounds in 1.9 to 2.0 and not again in 2.0 to 2.05. The step
    // back to 0.99 covers the click at 1.0 once more, but it has already been played.
    const Tick ticks[] = {
        { "before the clicks", 0.0, 0.95, 0 },
        { "two clicks in one tick", 0.95, 1.05, 1 },
        { "a click at `from` is not in the window", 1.0, 1.01, 1 },
        { "stepping back without a seek", 0.99, 1.01, 1 },
        { "a click exactly at `to`", 1.9, 2.0, 2 },
        { "the next window starts after it", 2.0, 2.05, 2 },
    };
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.name);
        player->playClickSounds(tick.from, tick.to);
        EXPECT_EQ(int(plays(1).size()), tick.sounds);
    }
    // The seek forgets which clicks have been played. The window up to 1.01 then holds just the
    // click at 1.0, which brings the count from 2 to 3.
    player->seek(0.5);
    player->playClickSounds(0.5, 1.01);
    EXPECT_EQ(plays(1).size(), 3u) << "after a seek back it sounds again";
    for (const auto& play : plays(1)) {
        EXPECT_EQ(play.start, SoundEffectOutput::Start::now) << "a click still sounding starts over";
        EXPECT_EQ(play.volume, 0.5f) << "clickVolume";
    }
}

TEST_F(TimelinePlayerSoundsTest, NoClickSoundWithoutIndicatorsWhilePausedOrForASwitchedOffClick)
{
    auto player = open(withClicks());
    // The window from 0 to 3 holds all the clicks, so silence here comes from the indicator flag
    // and further down from the pause.
    player->playClickSounds(0, 3);
    EXPECT_TRUE(plays(1).empty()) << "indicators off";
    TimelinePlayerTestAccess::setShowClickIndicators(*player, true);
    TimelinePlayerTestAccess::setIsPlaying(*player, false);
    player->playClickSounds(0, 3);
    EXPECT_TRUE(plays(1).empty()) << "paused";
    TimelinePlayerTestAccess::setIsPlaying(*player, true);
    const Uuid second = player->cursorEvents().at(3).id;
    player->toggleClickEnabled(second);
    EXPECT_TRUE(player->undoStack().empty()) << "not undoable";
    player->playClickSounds(1.5, 3);
    EXPECT_TRUE(plays(1).empty()) << "switched off";
    player->toggleClickEnabled(second);
    // The same window sounds now without a seek in between: the silent passes before did not use
    // up the click.
    player->playClickSounds(1.5, 3);
    EXPECT_EQ(plays(1).size(), 1u);
}

TEST_F(TimelinePlayerSoundsTest, KeySoundsPlayAtTheirVelocityFactorOnTheVoicesInTurn)
{
    // The pack has no "space" sound, and its "enter" has another sample rate. 0.1 s at 48 kHz is
    // 4800 frames, which become 4410 once converted to 44.1 kHz.
    fs::path pack = packFolder("sound-packs", 3);
    exporttest::writeLevelWav(pack / "key.wav", 44100, 1, 0.05, 0.5);
    exporttest::writeLevelWav(pack / "key2.wav", 44100, 1, 0.05, 0.25);
    exporttest::writeLevelWav(pack / "enter.wav", 48000, 1, 0.1, 0.5);
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    spec.edits->soundPackId = 3;
    spec.edits->keystrokeSoundsEnabled = true;
    spec.keystrokeEvents = R"([
        {"id": "00000000-0000-4000-8000-000000000001", "t": 1.00, "keyCode": 0, "keyType": "key", "displayString": "A", "velocity": 1},
        {"id": "00000000-0000-4000-8000-000000000002", "t": 1.01, "keyCode": 1, "keyType": "key", "displayString": "S", "velocity": 0.1},
        {"id": "00000000-0000-4000-8000-000000000003", "t": 1.02, "keyCode": 36, "keyType": "enter", "displayString": "Return", "velocity": 0.5},
        {"id": "00000000-0000-4000-8000-000000000004", "t": 1.03, "keyCode": 49, "keyType": "space", "displayString": "Space", "velocity": 1},
        {"id": "00000000-0000-4000-8000-000000000005", "t": 1.04, "keyCode": 2, "keyType": "key", "displayString": "D", "velocity": 1},
        {"id": "00000000-0000-4000-8000-000000000006", "t": 1.05, "keyCode": 3, "keyType": "key", "displayString": "F", "velocity": 1}])";
    auto player = open(spec);
    EXPECT_EQ(soundPacks.activePackId(), 3) << "the session's pack became the active one";
    ASSERT_NE(player->keystrokeSoundPlayer(), nullptr);
    EXPECT_EQ(player->keystrokeSoundPlayer()->buffers().at("enter")->frameCount(), 4410) << "48 kHz held to 44.1";
    // Switches off the sixth press, so five of the six in the window are left to sound.
    player->toggleKeystrokeEnabled(player->keystrokeEvents().at(5).id);

    player->playKeystrokeSounds(0.5, 1.1);
    const auto keys = plays(4);
    ASSERT_EQ(keys.size(), 5u) << "every enabled key press of the tick";
    const auto& buffers = player->keystrokeSoundPlayer()->buffers();
    struct Expected {
        int voice;
        const char* sound;
        float volume; // keystrokeVolume 0.5 x ((1 - 0.7) + velocity x 0.7)
    };
    // The voices go round from 0 to 3 and back to 0. At velocity 0.1 the volume is 0.5 x (0.3 +
    // 0.07) = 0.185. Tosses are made for A, S and D only and give key2, key, key2; a toss spent on
    // "enter" or "space" would change what D plays.
    const Expected expected[] = {
        { 0, "key2", 0.5f },
        { 1, "key", 0.185f },
        { 2, "enter", 0.325f },
        { 3, "key", 0.5f }, // "space" has no sound in this pack: the key sound, no toss
        { 0, "key2", 0.5f },
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].voice, expected[i].voice);
        EXPECT_EQ(keys[i].buffer, buffers.at(expected[i].sound));
        EXPECT_NEAR(keys[i].volume, expected[i].volume, 1e-6);
        EXPECT_EQ(keys[i].start, SoundEffectOutput::Start::queued);
    }

    // This drops the sound player, and with it the buffers that `buffers` refers to, so the
    // comparisons have to come before it.
    soundPacks.setActivePackId(std::nullopt);
    player->loadKeystrokeSoundPack();
    EXPECT_EQ(player->keystrokeSoundPlayer(), nullptr) << "no active pack: no key sounds";
    player->playKeystrokeSounds(0.5, 1.1);
}

TEST_F(TimelinePlayerSoundsTest, TheClickPackPlaysItsClickElseTheBundledOne)
{
    const fs::path good = packFolder("click-sound-packs", 7);
    exporttest::writeLevelWav(good / "click.wav", 44100, 2, 0.05, 0.5);
    const fs::path tooLong = packFolder("click-sound-packs", 8);
    // 6 s is over the limit of 5 s. The file itself can be read, so its length is what rules it
    // out.
    exporttest::writeLevelWav(tooLong / "click.wav", 8000, 1, 6, 0.5);
    struct Case {
        const char* name;
        std::optional<std::int64_t> packId;
        bool packClick;
    };
    const Case cases[] = {
        { "the pack's click", 7, true },
        { "a click over 5 s", 8, false },
        { "a pack without its files", 9, false },
        { "no pack", std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The catalog is shared by all the cases, so the choice of the case before would otherwise
        // still be active and could pass for this one's.
        clickPacks.setActivePackId(std::nullopt);
        SessionSpec spec = withClicks();
        spec.edits->clickSoundPackId = c.packId;
        // The player of the last round is gone, and its output with it. The lookup would otherwise
        // call into destroyed objects.
        outputs.clear();
        auto player = open(spec);
        // The chosen id becomes active even when its click cannot be used. The fallback replaces
        // the sound, not the choice.
        EXPECT_EQ(clickPacks.activePackId(), c.packId);
        TimelinePlayerTestAccess::setShowClickIndicators(*player, true);
        player->playClickSounds(0, 1.5);
        const auto clicks = plays(1);
        ASSERT_EQ(clicks.size(), 1u);
        // The bundled click is short and mono-doubled; the pack's is 0.05 s at 0.5.
        const float first = clicks[0].buffer->samples.at(0);
        // The pack's click is known by two things together: a first sample of 0.5 and 0.05 s at
        // 44.1 kHz, which is 2205 frames. For the other cases this combination must not appear.
        EXPECT_EQ(std::abs(first - 0.5f) < 1e-3 && clicks[0].buffer->frameCount() == 2205, c.packClick);
    }
}

TEST_F(TimelinePlayerSoundsTest, PackChoicesAreSavedWithoutAnUndoStep)
{
    auto player = open(withClicks());
    // Neither pack has files here; the choice is stored all the same.
    player->setSoundPackId(4);
    player->setClickSoundPackId(5);
    player->waitForSaves();
    EXPECT_TRUE(player->undoStack().empty());
    TimelinePlayer reopened(services());
    // Loading is a coroutine, and waitFor runs the event loop until it is done. Without it the
    // checks below would read a player that has not loaded yet.
    QCoro::waitFor(reopened.loadSession(player->sessionInfo()->folderURL));
    EXPECT_EQ(reopened.sessionInfo()->editState.soundPackId, 4);
    EXPECT_EQ(reopened.sessionInfo()->editState.clickSoundPackId, 5);
    EXPECT_EQ(clickPacks.activePackId(), 5) << "and made active again when it opens";
}

} // namespace
