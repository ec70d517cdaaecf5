// Building a session's composition: which tracks, where each stem's frames
// land (read back by colour), clamping to the screen stem, speed ranges (also
// overlapping ones) in the composition and in the config's event times alike,
// pointer events mapped before the build, mutes, the render size, errors, and
// builds that must not write.
#include <filesystem>
#include <fstream>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Compositor/CompositionBuilder.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Platform/Media/CompositionReader.h"

namespace {

namespace fs = std::filesystem;
using Options = CompositionBuilder::BuildOptions;
// Rate of the "full" stems and the base of frameAt; the "hd" movie has its own rate of 2.
constexpr double kFps = 30;

// At 600 units per second a frame at 30 fps is exactly 20 units, so the region and frame edges
// used here are exact and times can be compared with ==.
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s, 600);
}

// Each region gets a fresh id, which lets the clamping test tell which input region an output one
// came from.
TimeRegion region(double start, double end)
{
    return TimeRegion { Uuid::random(), start, end };
}

SpeedRange speed(double start, double end, double rate, bool enabled = true)
{
    return SpeedRange { Uuid::random(), start, end, rate, enabled };
}

// The events differ in time alone, the one field the builder is expected to rewrite here.
TimelineKeystrokeEvent keystroke(double time)
{
    TimelineKeystrokeEvent e;
    e.id = Uuid::random();
    e.time = time;
    e.keyType = "key";
    e.displayString = "K";
    return e;
}

// Shares one set of stem files among the tests. Writing them takes real encoding, so it happens
// once per suite; tests only read the files and vary the SessionInfo, which session() returns as a
// fresh value each time.
class CompositionBuilderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const fs::path full = folder("full");
        fs::create_directories(full);
        // 300 frames at 30 fps are the 10 s that session() claims. The camera and its mask have
        // 120, so they run out at 4 s, and later times show what a track does after its stem has
        // ended.
        ASSERT_EQ(fixtures::writeIndexedMovie((full / "screen.mov").string(), 160, 90, kFps, 300), ""); // 10 s
        ASSERT_EQ(fixtures::writeIndexedMovie((full / "camera.mov").string(), 64, 64, kFps, 120), ""); // 4 s
        ASSERT_EQ(fixtures::writeIndexedMovie((full / "camera_mask.mov").string(), 64, 64, kFps, 120), "");
        ASSERT_EQ(fixtures::writeSine((full / "system_audio.m4a").string(), 10, 440), "");
        ASSERT_EQ(fixtures::writeSine((full / "mic.m4a").string(), 10, 220), "");
        const fs::path hd = folder("hd");
        fs::create_directories(hd);
        // Four frames at 2 fps last 2 s; a test that uses this folder must set its edit state to
        // that length or its region is clamped.
        ASSERT_EQ(fixtures::writeIndexedMovie((hd / "screen.mov").string(), 1920, 1080, 2, 4), "");
        // The folder exists but holds no stems, so a failure there is about the file and not the
        // folder.
        fs::create_directories(folder("empty"));
        // A good screen and camera beside stems that are no media at all.
        const fs::path broken = folder("broken");
        fs::create_directories(broken);
        for (const char* stem : { "screen.mov", "camera.mov" })
            fs::copy_file(full / stem, broken / stem);
        // Three ways of not being media: no bytes at all, text of another kind, and a file that
        // begins like a QuickTime header and then stops.
        std::ofstream(broken / "system_audio.m4a").flush();
        std::ofstream(broken / "mic.m4a") << "<html>Not Found</html>";
        std::ofstream(broken / "camera_mask.mov") << "....ftypqt  cut short";
    }
    // Deleting the QTemporaryDir also removes the folder and its movies from disk, so nothing may
    // read the stems after this.
    static void TearDownTestSuite() { delete s_dir; }
    // Builds a path without creating it; it needs s_dir, so it can be called only after
    // SetUpTestSuite has set that.
    static fs::path folder(const std::string& name) { return fs::path(s_dir->path().toStdString()) / name; }

    // Every stem present, one region over the whole recording.
    static SessionInfo session(const std::string& name = "full")
    {
        SessionInfo s;
        s.folderURL = folder(name);
        s.duration = 10;
        // The flags are claims and are not checked against the folder. For "broken" and "empty"
        // they stay true, which is what makes the builder meet files that fail to open or do not
        // exist.
        s.hasScreen = s.hasSystemAudio = s.hasMic = s.hasCamera = s.hasCameraMask = true;
        s.screenSize = { 160, 90 };
        s.editState = EditState::defaultState(10);
        return s;
    }
    static std::unique_ptr<CompositionReader> reader(const CompositionBuilder::CompositionResult& r)
    {
        return std::move(*CompositionReader::create(r.composition));
    }
    // Frame index of a track at composition time t (-1: nothing there).
    static int indexAt(CompositionReader& reader, int trackID, double t)
    {
        auto frames = reader.sourceFrames(sec(t), { trackID });
        EXPECT_TRUE(frames) << (frames ? "" : frames.error().message);
        // A failed read gives -2, not -1, so it can never pass for the expected gap after the
        // camera's end.
        return frames ? fixtures::indexAtCentre(frames->front().second) : -2;
    }
    // The small addition absorbs rounding: 4.1 * 30 comes out just under 123 in doubles and would
    // otherwise floor to 122, one frame too early.
    static int frameAt(double sourceSeconds) { return int(std::floor(sourceSeconds * kFps + 1e-6)); }
    static const ZoomClickCompositorInstruction& instruction(const CompositionBuilder::CompositionResult& r)
    {
        // The cast to a reference throws if the builder put in another type of instruction, and
        // at(0) throws if there is none, so either ends the test. Keep the result alive while the
        // returned reference is in use.
        return dynamic_cast<const ZoomClickCompositorInstruction&>(*r.videoComposition.instructions.at(0));
    }

    // Static because GoogleTest makes a new fixture object for each test, while the folder must
    // outlast them all.
    static QTemporaryDir* s_dir;
};
QTemporaryDir* CompositionBuilderTest::s_dir = nullptr;

TEST_F(CompositionBuilderTest, AllStemsBecomeTracksInOrder)
{
    auto result = CompositionBuilder::build(session(), Options {});
    ASSERT_TRUE(result) << result.error().debugDescription();
    // Ids count up from 1 in the order screen, camera, mask, system audio, mic.
    EXPECT_EQ(result->screenTrackID, 1);
    EXPECT_EQ(result->cameraTrackID, 2);
    EXPECT_EQ(result->maskTrackID, 3);
    EXPECT_EQ(result->systemAudioTrackID, 4);
    EXPECT_EQ(result->micTrackID, 5);
    EXPECT_FALSE(result->clampedRegions);
    EXPECT_EQ(result->composition.duration(), sec(10));
    // Every track spans the composition, the 4 s camera included.
    for (const CompositionTrack& track : result->composition.tracks())
        EXPECT_EQ(track.timeRange().end(), sec(10)) << track.trackID();

    const auto& i = instruction(*result);
    // Only the picture tracks are requested for a frame; the audio tracks 4 and 5 must not be in
    // the list.
    EXPECT_EQ(i.requiredSourceTrackIDs, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(i.timeRange, MediaTimeRange(MediaTime::zero(), sec(10)));
    EXPECT_TRUE(i.renderEditOverlays);
    // As real ids start at 1, 0 stands for no track: every frame is composed and none is passed
    // through.
    EXPECT_EQ(i.passthroughTrackID, 0);
    // The output runs at 60 frames per second although the stems have 30.
    EXPECT_EQ(result->videoComposition.frameDuration, MediaTime(1, 60));
    EXPECT_EQ(result->videoComposition.sourceTrackIDForFrameTiming, 1);
    EXPECT_EQ(result->videoComposition.renderSize, QSizeF(160, 90));
    // The pointers must be equal: the video composition and the caller share one config object, so
    // a later change through either is seen by both.
    EXPECT_EQ(result->videoComposition.compositorConfig.get(), result->config.get());
    ASSERT_TRUE(result->config);
}

TEST_F(CompositionBuilderTest, RegionsAreClampedToTheScreenStem)
{
    struct Case {
        std::vector<TimeRegion> regions;
        std::vector<std::pair<double, double>> clamped; // empty: no clamping
        double duration;
    };
    // The stem lasts 10 s. In the first case [8, 12) loses its last 2 s and 5 + 2 = 7 remain; in
    // the second and third only [0, 5) is left. In the last, a region ending exactly at 10 does
    // not count as reaching past.
    const Case cases[] = {
        { { region(0, 5), region(8, 12) }, { { 0, 5 }, { 8, 10 } }, 7 },
        { { region(0, 5), region(11, 12) }, { { 0, 5 } }, 5 }, // wholly after the end: dropped
        { { region(0, 5), region(9.995, 12) }, { { 0, 5 } }, 5 }, // 0.005 s left: dropped
        { { region(1, 4), region(6, 10) }, {}, 7 }, // nothing reaches past: unchanged
    };
    for (const Case& c : cases) {
        SessionInfo s = session();
        s.editState.regions = c.regions;
        auto result = CompositionBuilder::build(s, Options {});
        ASSERT_TRUE(result);
        SCOPED_TRACE(c.duration);
        // When nothing was cut the list is absent altogether, which is how a caller knows that its
        // own regions still hold.
        if (c.clamped.empty()) {
            EXPECT_FALSE(result->clampedRegions);
        } else {
            ASSERT_TRUE(result->clampedRegions);
            ASSERT_EQ(result->clampedRegions->size(), c.clamped.size());
            for (size_t k = 0; k < c.clamped.size(); ++k) {
                // A clamped region keeps its id. Comparing by the same index works only because
                // the dropped regions in the table come last; one dropped earlier would shift
                // those after it.
                EXPECT_EQ((*result->clampedRegions)[k].id, c.regions[k].id);
                EXPECT_DOUBLE_EQ((*result->clampedRegions)[k].sourceStart, c.clamped[k].first);
                EXPECT_DOUBLE_EQ((*result->clampedRegions)[k].sourceEnd, c.clamped[k].second);
            }
        }
        // Every track is cut with the clamped list.
        for (const CompositionTrack& track : result->composition.tracks())
            EXPECT_EQ(track.timeRange().end(), sec(c.duration)) << track.trackID();
    }
}

TEST_F(CompositionBuilderTest, PointerEventsMappedBeforeAreTakenOnlyWhereTheyStandForTheBuild)
{
    // A move every second; the cut [5, 8) moves those after it.
    std::vector<TimelineCursorEvent> moves;
    // The moves are at 0.5, 1.5 up to 9.5. Keeping [0, 5) and [8, 10) leaves the first five and
    // the last two.
    for (int t = 0; t < 10; ++t) {
        TimelineCursorEvent move;
        move.id = Uuid::random();
        move.type = "move";
        move.time = t + 0.5;
        moves.push_back(move);
    }
    // Whether a mapping fits is decided by storage identity, not by equal contents: the last case
    // wraps the same moves in a new list and must be refused.
    const SharedList<TimelineCursorEvent> recorded(moves);
    struct Case {
        const char* what;
        std::vector<TimeRegion> regions; // built
        std::vector<std::pair<double, double>> mappedThrough; // the list given was mapped through these
        SharedList<TimelineCursorEvent> mappedFrom; // and from this list
        bool taken;
    };
    // The second case is refused although no move lies past 10 s and the mapped times would come
    // out the same, since the regions it was mapped through are not those played. In the third, an
    // extra second from 7 would put the move at 8.5 at 6.5 and add one at 5.5.
    const Case cases[] = {
        { "the regions built", { region(0, 5), region(8, 10) }, { { 0, 5 }, { 8, 10 } }, recorded, true },
        { "regions the build clamps to the stem", { region(0, 5), region(8, 12) }, { { 0, 5 }, { 8, 12 } }, recorded,
            false },
        { "other regions", { region(0, 5), region(8, 10) }, { { 0, 5 }, { 7, 10 } }, recorded, false },
        { "another recording's list", { region(0, 5), region(8, 10) }, { { 0, 5 }, { 8, 10 } },
            SharedList<TimelineCursorEvent>(moves), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionInfo s = session();
        s.cursorEvents = recorded;
        s.editState.regions = c.regions;
        Options options;
        // The derived value carries both the mapped events and the moves to draw made from them,
        // so the two checks of storage below must agree.
        options.timelineCursorEvents = TimelineCursorEvents::derive(c.mappedFrom, c.mappedThrough);
        auto result = CompositionBuilder::build(s, options);
        ASSERT_TRUE(result);
        const CompositorSnapshot snapshot = result->config->snapshot();
        const SharedList<TimelineCursorEvent> built = snapshot.cursorEvents;
        // A refused list is no error: the build goes on and maps the recorded events itself.
        EXPECT_EQ(built.sharesStorageWith(options.timelineCursorEvents->events), c.taken);
        // Taken, the moves drawn are those made beside the mapping, not split
        // and copied again; made here, they are what the split rule gives.
        EXPECT_EQ(snapshot.moveEvents.sharesStorageWith(options.timelineCursorEvents->drawn.moves), c.taken);
        EXPECT_EQ(snapshot.moveEvents.items(), ZoomClickCompositorConfig::smoothCursorTypes(built.items()));
        // Taken or mapped here, they are the recording's through the regions
        // played (the clamped ones where the build clamped them).
        EditState played;
        played.regions = result->clampedRegions.value_or(c.regions);
        EXPECT_EQ(built.items(), played.timelineCursorEvents(recorded));
        ASSERT_EQ(built.size(), 7u);
        // The first five moves fill indices 0 to 4. Index 5 is the one recorded at 8.5, half a
        // second into the second region, which starts at 5: 5 + 0.5.
        EXPECT_DOUBLE_EQ(built[5].time, 5.5) << "the move at 8.5 s follows the cut";
    }
}

TEST_F(CompositionBuilderTest, FramesOfEveryStemLandWhereTheirRegionsPlay)
{
    // Kept [1, 2) and [3.5, 6): the camera stem (4 s) ends inside the second.
    SessionInfo s = session();
    s.editState.regions = { region(1, 2), region(3.5, 6) };
    auto result = CompositionBuilder::build(s, Options {});
    ASSERT_TRUE(result);
    // One second from the first region and 2.5 from the second.
    EXPECT_EQ(result->composition.duration(), sec(3.5));
    auto r = reader(*result);
    struct Case {
        double t;
        double source;
        bool camera;
    };
    // From 1.0 on, source time is 3.5 + (t - 1). So 1.4 shows 3.9, still within the camera's 4 s,
    // and 1.6 shows 4.1, where the screen goes on but camera and mask have no picture. At exactly
    // 1.0 the second region already plays.
    const Case cases[] = { { 0.0, 1.0, true }, { 0.5, 1.5, true }, { 0.99, 1.99, true }, { 1.0, 3.5, true },
        { 1.4, 3.9, true }, { 1.6, 4.1, false }, { 3.4, 5.9, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(indexAt(*r, result->screenTrackID, c.t), frameAt(c.source));
        EXPECT_EQ(indexAt(*r, *result->cameraTrackID, c.t), c.camera ? frameAt(c.source) : -1);
        EXPECT_EQ(indexAt(*r, *result->maskTrackID, c.t), c.camera ? frameAt(c.source) : -1);
    }
    // The camera's end does not shorten the composition or its camera track.
    EXPECT_EQ(result->composition.track(*result->cameraTrackID)->timeRange().end(), sec(3.5));
}

TEST_F(CompositionBuilderTest, SpeedRangesRetimeTheCompositionAndTheEventsAlike)
{
    struct Case {
        std::string name;
        std::vector<SpeedRange> ranges;
        double duration;
        // (timeline time of an event, its composition time)
        std::vector<std::pair<double, double>> events;
    };
    // In the first case [2, 4) shrinks to 1 s and [6, 8) grows to 4 s, so 10 becomes 11. The
    // moment 7 is one second into the slow range, which starts at 5 and plays that second in 2 s,
    // giving 7. In the third, the range that starts first covers [3, 4) whole, so only rate 2
    // applies: 3.5 plays at 2 + 1.5 / 2 = 2.75.
    const Case cases[] = {
        { "example", { speed(2, 4, 2), speed(6, 8, 0.5) }, 11,
            { { 1, 1 }, { 3, 2.5 }, { 5, 4 }, { 7, 7 }, { 9, 10 } } },
        // Overlapping: [2, 6) at 2 keeps [4, 6); [4, 8) at 0.5 plays from 6.
        { "overlap", { speed(4, 8, 0.5), speed(2, 6, 2) }, 10, { { 1, 1 }, { 5, 3.5 }, { 7, 6 }, { 9, 9 } } },
        { "contained", { speed(2, 8, 2), speed(3, 4, 0.25) }, 7, { { 3.5, 2.75 }, { 9, 6 } } },
        { "ignored", { speed(2, 4, 2, false), speed(5, 6, 0), speed(7, 6, 2), speed(8, 9, -1) }, 10, { { 5, 5 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionInfo s = session();
        s.editState.speedRanges = c.ranges;
        for (const auto& [t, played] : c.events)
            s.keystrokeEvents.push_back(keystroke(t));
        auto result = CompositionBuilder::build(s, Options {});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->composition.duration(), sec(c.duration));
        EXPECT_EQ(instruction(*result).timeRange.duration, sec(c.duration));
        // The list is a reference into the config, so the lock object has to live as long as it is
        // read.
        auto locked = result->config->lock();
        const std::vector<TimelineKeystrokeEvent>& written = locked->keystrokeEvents();
        ASSERT_EQ(written.size(), c.events.size());
        auto r = reader(*result);
        for (size_t k = 0; k < c.events.size(); ++k) {
            const auto [timeline, played] = c.events[k];
            // The extra 0.001 below steps off the frame edge, since moments such as 3 s fall
            // exactly between two frames. At rate 2 it moves the source by 0.002, far less than a
            // frame of 1/30 s, so both sides still name the same frame.
            SCOPED_TRACE(timeline);
            // The config says the event happens at `played`...
            EXPECT_NEAR(written[k].time, played, 1e-9);
            // ...and that is where the composition shows its source moment.
            EXPECT_EQ(indexAt(*r, result->screenTrackID, played + 0.001), frameAt(timeline + 0.001));
        }
    }
}

TEST_F(CompositionBuilderTest, MutesAndMissingStemsLeaveTracksOut)
{
    {
        Options o;
        o.isCameraMuted = true;
        auto result = CompositionBuilder::build(session(), o);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->cameraTrackID);
        EXPECT_FALSE(result->maskTrackID);
        // Muting the camera must also drop the mask and both ids from the request, or the
        // compositor would wait on tracks that do not exist.
        EXPECT_EQ(instruction(*result).requiredSourceTrackIDs, std::vector<int> { result->screenTrackID });
        EXPECT_TRUE(result->config->lock()->hasCamera); // the session still has a camera
    }
    {
        SessionInfo s = session();
        s.hasCamera = false; // a mask alone is never used
        auto result = CompositionBuilder::build(s, Options {});
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->cameraTrackID);
        EXPECT_FALSE(result->maskTrackID);
    }
    {
        Options o;
        o.includeAudio = false;
        auto result = CompositionBuilder::build(session(), o);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->systemAudioTrackID);
        EXPECT_FALSE(result->micTrackID);
        EXPECT_TRUE(result->composition.tracks(MediaType::Audio).empty());
    }
    {
        Options o;
        o.isSystemAudioMuted = true;
        auto result = CompositionBuilder::build(session(), o);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->systemAudioTrackID);
        // The mic moves up from 5 to 4 when system audio is muted. Ids go to the tracks that are
        // made, without gaps, so always take them from the result and never assume a fixed number.
        EXPECT_EQ(result->micTrackID, 4);
    }
    {
        SessionInfo s = session();
        // An edit that keeps nothing is a valid build of length zero, not an error.
        s.editState.regions.clear(); // nothing kept: tracks exist but are empty
        auto result = CompositionBuilder::build(s, Options {});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->composition.tracks().size(), 5u);
        EXPECT_EQ(result->composition.duration(), MediaTime::zero());
        EXPECT_EQ(instruction(*result).timeRange.duration, MediaTime::zero());
    }
}

TEST_F(CompositionBuilderTest, StemsThatCannotBeOpenedAreLeftOutLikeMissingOnes)
{
    auto result = CompositionBuilder::build(session("broken"), Options {});
    ASSERT_TRUE(result) << result.error().localizedDescription();
    // The camera survives without its mask, so one bad stem costs only itself.
    EXPECT_TRUE(result->cameraTrackID);
    EXPECT_FALSE(result->maskTrackID);
    EXPECT_FALSE(result->systemAudioTrackID);
    EXPECT_FALSE(result->micTrackID);
    EXPECT_TRUE(result->composition.tracks(MediaType::Audio).empty());
    // The mask is left out too but has no entry here: the list names the two audio stems alone.
    ASSERT_EQ(result->unusableStems.size(), 2u);
    EXPECT_EQ(result->unusableStems[0].track, TrackID::systemAudio);
    // Searching backwards from position 0 tests the start of the text only. What follows the colon
    // is the reason for the failure and is left unchecked.
    EXPECT_EQ(result->unusableStems[0].reason.rfind("\u201Csystem_audio.m4a\u201D can\u2019t be opened: ", 0), 0u)
        << result->unusableStems[0].reason;
    EXPECT_EQ(result->unusableStems[1].track, TrackID::mic);
    EXPECT_EQ(result->unusableStems[1].reason.find(folder("broken").string()), std::string::npos)
        << "the row names the file; the folder is left out: " << result->unusableStems[1].reason;

    // A muted stem is not even looked at.
    Options muted;
    muted.isMicMuted = true;
    muted.isSystemAudioMuted = true;
    // The camera is on and its mask is still unusable, yet the list is empty, in line with the two
    // entries above.
    EXPECT_TRUE(CompositionBuilder::build(session("broken"), muted)->unusableStems.empty());
}

TEST_F(CompositionBuilderTest, AMissingScreenFailsWithoutTouchingTheConfig)
{
    auto config = std::make_shared<ZoomClickCompositorConfig>();
    SessionInfo s = session("empty");
    // The event and the session's screen size would both show in the config if the build wrote to
    // it, which gives the two checks on the empty config their meaning.
    s.keystrokeEvents.push_back(keystroke(1));
    auto result = CompositionBuilder::build(s, Options {}, { config, {}, {} });
    ASSERT_FALSE(result);
    // The screen differs from the other stems: when the session claims one, its missing file stops
    // the build.
    EXPECT_EQ(result.error().kind, CompositionError::Kind::missingFile);
    EXPECT_EQ(result.error().localizedDescription(), "Missing required file: screen.mov");
    EXPECT_TRUE(config->lock()->keystrokeEvents().empty());
    EXPECT_EQ(config->lock()->outputSize, Size {});

    // No screen at all still builds, with nothing to size the frame by.
    s.hasScreen = false;
    auto without = CompositionBuilder::build(s, Options {});
    ASSERT_TRUE(without);
    EXPECT_EQ(without->screenTrackID, 0);
    // The session still says 160 x 90, but that value alone does not give a render size.
    EXPECT_EQ(without->videoComposition.renderSize, QSizeF(0, 0));
}

TEST_F(CompositionBuilderTest, RenderSizeFollowsTheStyling)
{
    SessionInfo s = session("hd");
    s.hasSystemAudio = s.hasMic = s.hasCamera = s.hasCameraMask = false;
    // Two seconds is the real length of this movie. The screen size in the session stays at 160 x
    // 90, so the 1920 x 1080 expected below can only come from the stem itself.
    s.editState = EditState::defaultState(2);
    auto plain = CompositionBuilder::build(s, Options {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->videoComposition.renderSize, QSizeF(1920, 1080));
    s.styling.paddingPercent = 10;
    auto padded = CompositionBuilder::build(s, Options {});
    ASSERT_TRUE(padded);
    // The padding is 10 percent of the width, 192, on all four sides: 1920 + 384 = 2304 and 1080 +
    // 384 = 1464.
    EXPECT_EQ(padded->videoComposition.renderSize, QSizeF(2304, 1464));
    EXPECT_EQ(padded->config->lock()->outputSize, (Size { 2304, 1464 }));
}

TEST_F(CompositionBuilderTest, ASupersededOrCancelledBuildNeverWritesTheConfig)
{
    auto config = std::make_shared<ZoomClickCompositorConfig>();
    SessionInfo older = session();
    // Padding gives the older build a canvas of 192 x 122 against the newer one's 160 x 90, so the
    // size in the config tells which of them wrote last.
    older.styling.paddingPercent = 10;
    SessionInfo newer = session();

    // The older build reaches its write only after a newer one has finished.
    std::optional<std::expected<CompositionBuilder::CompositionResult, CompositionError>> newerResult;
    // The third member is called inside the older build, before its write. Running the whole newer
    // build there fixes the order on one thread, with no need for timing.
    CompositionBuilder::BuildContext olderContext { config, {},
        [&] {
            newerResult = CompositionBuilder::build(newer, Options {}, { config, {}, {} });
        } };
    auto olderResult = CompositionBuilder::build(older, Options {}, olderContext);
    // The optional is tested before the result in it: the first fails if the callback never ran,
    // the second if the newer build failed.
    ASSERT_TRUE(newerResult && *newerResult);
    ASSERT_FALSE(olderResult);
    // Being overtaken is reported as cancelled, the same kind as a requested stop, so callers
    // handle both in one way.
    EXPECT_EQ(olderResult.error().kind, CompositionError::Kind::cancelled);
    EXPECT_EQ(config->lock()->outputSize, (Size { 160, 90 })); // the newer build's canvas

    // A build whose stop was requested writes nothing either.
    std::stop_source stop;
    // The stop is requested from the callback, when the build is already under way, so a check of
    // the token at the start alone would miss it.
    CompositionBuilder::BuildContext cancelledContext { config, stop.get_token(), [&] { stop.request_stop(); } };
    auto cancelled = CompositionBuilder::build(older, Options {}, cancelledContext);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, CompositionError::Kind::cancelled);
    // Still the newer build's size: had the stopped build written, its padded 192 x 122 would be
    // here.
    EXPECT_EQ(config->lock()->outputSize, (Size { 160, 90 }));

    // Builds on their own configs never meet.
    auto a = CompositionBuilder::build(older, Options {});
    auto b = CompositionBuilder::build(newer, Options {});
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->config.get(), b->config.get());
    // 10 percent of 160 is 16 on every side: 160 + 32 and 90 + 32.
    EXPECT_EQ(a->config->lock()->outputSize, (Size { 192, 122 }));
}

} // namespace
