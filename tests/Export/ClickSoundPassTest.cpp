/*
 * Runs EffectsExporter::addClickSounds over a 10-s composition and reads back the audio track it
 * built. Where a pack matters, the test first writes a file at that pack's path, then makes an
 * exporter from session(), passes click() events and inspects the segments through placed(). The
 * tests keep three outcomes apart: an error, a success without a track, and a success holding the
 * track's ID, hence the double dereference.
 */
#include <fstream>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Export/EffectsExporter.h"
#include "ExportTestSupport.h"
#include "Platform/System/Clock.h"
#include "Support/TestHome.h"

namespace {

TimelineCursorEvent click(double time, bool enabled = true, const char* type = "click")
{
    TimelineCursorEvent e;
    e.id = Uuid::random();
    e.type = type;
    e.time = time;
    e.enabled = enabled;
    return e;
}

SessionInfo session(std::optional<std::int64_t> packId)
{
    SessionInfo s;
    s.editState = EditState::defaultState(100);
    s.editState.clickSoundPackId = packId;
    return s;
}

// (target start, source start, file name) of each non-empty segment.
struct Placed {
    double at;
    // Zero when the sound plays from its beginning, above zero for the tail of a sound that a
    // later insertion split.
    double from;
    std::string file;
};
// The track must exist, as the pointer is used unchecked. Only the file name is kept, so equal
// names from different folders look alike here.
std::vector<Placed> placed(const Composition& composition, int trackID)
{
    std::vector<Placed> out;
    for (const CompositionTrackSegment& s : composition.track(trackID)->segments())
        if (!s.isEmpty())
            out.push_back({ s.target.start.seconds(), s.source.start.seconds(),
                std::filesystem::path(s.asset->path()).filename().string() });
    return out;
}

struct ClickSoundPassTest : ::testing::Test {
    TestHome home;
    QTemporaryDir work;
    std::filesystem::path workFolder() const { return work.path().toStdString(); }
    const MediaTime duration { 10, 1 };
};

} // namespace

TEST_F(ClickSoundPassTest, NothingWithoutEnabledClicks)
{
    EffectsExporter exporter(session(std::nullopt), Clock::system());
    Composition composition;
    // The second list holds a disabled click and an enabled event of another type, so each reason
    // for skipping an event is tested by itself.
    for (const auto& events :
        { std::vector<TimelineCursorEvent> {}, std::vector { click(1, false), click(2, true, "move") } }) {
        auto result = exporter.addClickSounds(composition, duration, events, workFolder());
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_TRUE(composition.tracks().empty());
    }
    EXPECT_TRUE(QDir(work.path()).isEmpty()) << "nothing was loaded";
}

TEST_F(ClickSoundPassTest, SoundSources)
{
    const std::filesystem::path pack7 = EffectsExporter::clickSoundPackFile(7);
    exporttest::writeLevelWav(pack7, 48000, 1, 0.1, 0.5);
    EXPECT_EQ(pack7,
        std::filesystem::path(home.path().toStdString()) / ".local/share/Norvella/click-sound-packs/7/click.wav");

    struct Case {
        std::optional<std::int64_t> pack;
        const char* file;
    };
    // No pack gives a click.wav from elsewhere, pack 7 its own file of the same name, and pack 8,
    // for which nothing was written, the fallback.
    for (const Case& c :
        { Case { std::nullopt, "click.wav" }, Case { 7, "click.wav" }, Case { 8, "fallback-click.wav" } }) {
        SCOPED_TRACE(c.pack ? *c.pack : -1);
        EffectsExporter exporter(session(c.pack), Clock::system());
        Composition composition;
        auto result = exporter.addClickSounds(composition, duration, { click(2) }, workFolder());
        ASSERT_TRUE(result);
        ASSERT_TRUE(*result);
        const auto clicks = placed(composition, **result);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].file, c.file);
        const bool fromPack = c.pack == 7;
        // The name cannot tell pack 7's sound from the default one, so the path must equal pack7
        // exactly when pack 7 was chosen; in the other two cases both sides are false.
        EXPECT_EQ(clicks[0].file == "click.wav" && fromPack,
            composition.track(**result)->segments().back().asset->path() == pack7.string());
    }
}

TEST_F(ClickSoundPassTest, Placement)
{
    exporttest::writeLevelWav(EffectsExporter::clickSoundPackFile(3), 48000, 1, 0.1, 0.5);
    EffectsExporter exporter(session(3), Clock::system());
    Composition composition;
    auto result = exporter.addClickSounds(composition, duration,
        { click(-0.5), click(1.0), click(1.02), click(5, false), click(9.9), click(9.95) }, workFolder());
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    // 1.0 and 1.02 overlap: both start at their own time (the first one's
    // tail follows the second, as insertion does); 9.9 ends exactly at the
    // end; 9.95 would not fit and -0.5 is before the start.
    std::vector<double> onsets;
    // The sound at 1.0 is cut at 1.02 and its tail resumes 0.02 s into the source, so counting
    // only segments that start at source 0 gives one entry per placed click.
    for (const Placed& p : placed(composition, **result))
        if (p.from == 0)
            onsets.push_back(p.at);
    ASSERT_EQ(onsets.size(), 3u);
    EXPECT_DOUBLE_EQ(onsets[0], 1.0);
    EXPECT_DOUBLE_EQ(onsets[1], 1.02);
    EXPECT_DOUBLE_EQ(onsets[2], 9.9);
}

TEST_F(ClickSoundPassTest, TrackRemovedWhenNoClickFits)
{
    exporttest::writeLevelWav(EffectsExporter::clickSoundPackFile(3), 48000, 1, 0.1, 0.5);
    EffectsExporter exporter(session(3), Clock::system());
    Composition composition;
    composition.addTrack(MediaType::Video);
    // With a 0.1-s sound, 9.95 would run to 10.05, past the end at 10, and 12 starts after it.
    auto result = exporter.addClickSounds(composition, duration, { click(9.95), click(12) }, workFolder());
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(composition.tracks(MediaType::Audio).empty());
}

// A pack file that exists but cannot be read as sound is an error, unlike the missing file of pack
// 8, which gets the fallback.
TEST_F(ClickSoundPassTest, UnreadablePackFileEndsThePass)
{
    const std::filesystem::path pack = EffectsExporter::clickSoundPackFile(4);
    std::filesystem::create_directories(pack.parent_path());
    std::ofstream(pack) << "not a sound";
    EffectsExporter exporter(session(4), Clock::system());
    Composition composition;
    auto result = exporter.addClickSounds(composition, duration, { click(1) }, workFolder());
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().exportError());
}
