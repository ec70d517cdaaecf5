// TimelinePlayer's logic against the fake player and a fake builder: loading,
// the preview's time mapping, redraws and rebuilds, undo and redo, the
// viewport, regions and trim, and saving.
#include <fstream>
#include <sstream>

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Model/EditStateEncoding.h"
#include "Model/PlayedTime.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are, so two reads can be compared for an untouched file. A
// file that can't be opened reads as an empty string rather than an error.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Goes back to the disk through SessionLoader instead of asking the player, so a test sees what
// was really saved. After an edit, call waitForSaves() first, or the file may still hold the
// document from before it.
EditState storedEdits(const fs::path& folder)
{
    return SessionLoader::loadEditState(folder, 0).editState;
}

// Each test gets its own temporary folder, analytics recorder and fake services. Players are
// locals of the test bodies, so they are destroyed before these members, which they may still use
// while closing down.
class TimelinePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capture client is global and is handed a pointer to a member of this fixture.
        // TearDown() has to clear it, because the recorder dies with the fixture; googletest runs
        // TearDown() even when SetUp() or the test body fails.
        setErrorCaptureClient(&analytics);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { setErrorCaptureClient(nullptr); }

    // Only builds the path and creates nothing. Different names let one test keep several sessions
    // side by side in the same temporary folder.
    fs::path folder(const std::string& name = "session") const { return fs::path(dir.path().toStdString()) / name; }

    // Loads `spec` into `player` and waits for loading to end.
    void load(TimelinePlayer& player, const SessionSpec& spec, const std::string& name = "session")
    {
        // The session has to be on disk before loadSession() starts. Draining the event loop and
        // the saves afterwards means that a test begins with no work left over from loading. A
        // failed ASSERT in here leaves only this helper, not the calling test.
        writeSession(folder(name), spec);
        QCoro::waitFor(player.loadSession(folder(name)));
        ASSERT_TRUE(processEventsUntilIdle());
        player.waitForSaves();
    }

    // Loads one kept region of `seconds` with the preview's surface shown,
    // and returns the player behind it.
    FakePlayer& loadShown(TimelinePlayer& player, double seconds)
    {
        // The region spans the whole recording, so timeline seconds equal source seconds and a
        // test can use one set of numbers for both.
        SessionSpec spec;
        spec.duration = seconds;
        spec.edits = editsWithRegions({ region(0, seconds) });
        load(player, spec);
        // Asking for playerLayer() is what puts the surface in place, and a rebuild then swaps the
        // item inside the running player instead of making a new one. It is an EXPECT because
        // ASSERT needs a function that returns void.
        EXPECT_NE(player.playerLayer(), nullptr);
        return *fakes.player();
    }

    TestHome home;
    // Removed together with its contents when the fixture is destroyed, so sessions don't leak
    // from one test into the next.
    QTemporaryDir dir;
    RecordingAnalytics analytics;
    TestServices fakes;
};

// ---- Loading ------------------------------------------------------------------------

TEST_F(TimelinePlayerTest, UnreadableFolderLeavesEverythingAtItsInitialValue)
{
    TimelinePlayer player(fakes.services());
    QSignalSpy anyChange(&player, &TimelinePlayer::sessionInfoChanged);
    // The folder exists but is empty, so loading fails on the missing session files and not on a
    // missing directory.
    fs::create_directories(folder());
    QCoro::waitFor(player.loadSession(folder()));
    EXPECT_FALSE(player.isLoaded());
    EXPECT_FALSE(player.sessionInfo());
    // The spy was attached before loading, so even a change that was published and then taken back
    // would be counted.
    EXPECT_EQ(anyChange.count(), 0);
    EXPECT_TRUE(fakes.builder->calls.empty());
}

TEST_F(TimelinePlayerTest, LoadsDefaultsForAnEditStateWithoutOptionalSettings)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.systemAudio = true;
    // Two kept regions with a gap from 10 to 15. The timeline leaves the gap out, so its length is
    // 10 + 15 = 25 s although the source runs to 30.
    spec.edits = editsWithRegions({ region(0, 10), region(15, 30) });
    spec.edits->keystrokeEvents = std::vector<KeystrokeEvent> {};
    load(player, spec);

    ASSERT_TRUE(player.isLoaded());
    EXPECT_EQ(player.playbackSpeed(), 1.0);
    EXPECT_TRUE(player.preservePitch());
    EXPECT_EQ(player.zoomParallaxAmount(), 0);
    EXPECT_EQ(player.keystrokeVolume(), 0.5f);
    EXPECT_EQ(player.keystrokeVelocitySensitivity(), 0.7f);
    EXPECT_FALSE(player.keystrokeSoundsEnabled());
    EXPECT_FALSE(player.keystrokeOverlayEnabled());
    EXPECT_EQ(player.clickIndicatorStyle(), 0);
    EXPECT_DOUBLE_EQ(player.duration(), 25);
    EXPECT_EQ(player.regions().size(), 2u);
    // One row for the screen and one for the system audio that the spec turned on; stems that the
    // session doesn't have get no row.
    ASSERT_EQ(player.tracks().size(), 2u);
    EXPECT_EQ(player.tracks()[1].id, TrackID::systemAudio);
    // The preview: one build with the player's own config, a paused player at 0.
    ASSERT_EQ(fakes.builder->calls.size(), 1u);
    // Compares the config objects themselves, not their values: the compositor has to read the
    // very object that the player later changes, or a redraw would show old settings.
    EXPECT_EQ(fakes.builder->calls[0]->context.config, player.compositorConfig());
    EXPECT_TRUE(fakes.builder->calls[0]->options.renderEditOverlays);
    ASSERT_NE(fakes.player(), nullptr);
    EXPECT_EQ(fakes.player()->rate(), 0);
    EXPECT_EQ(fakes.player()->currentItem(), player.playerItem());
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(TimelinePlayerTest, StoredOutOfRangeClickStyleLoadsAsTheDefault)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    // 2^40 doesn't fit the 32-bit style the player exposes, so the style falls back to 0. The two
    // settings below are valid and must still load: one bad value doesn't discard the rest of the
    // document.
    spec.edits->clickIndicatorStyle = std::int64_t(1) << 40;
    spec.edits->playbackSpeed = 1.5;
    spec.edits->preservePitch = false;
    load(player, spec);
    EXPECT_EQ(player.clickIndicatorStyle(), 0);
    EXPECT_EQ(player.playbackSpeed(), 1.5);
    EXPECT_FALSE(player.preservePitch());
    // The pitch setting has to reach the player item as well as the getter. Without pitch
    // preservation the item uses Varispeed, where the pitch moves with the speed.
    EXPECT_EQ(player.playerItem()->audioTimePitchAlgorithm(), TimePitchAlgorithm::Varispeed);
}

TEST_F(TimelinePlayerTest, CameraKeyframesExpandTheCameraLanesOnceAndStoredLanesWin)
{
    SessionSpec spec;
    spec.camera = true;
    // Two recorded camera positions become two keyframes. The first block has no stored edits, so
    // their presence expands the camera lanes, and that choice is written to the session at once.
    spec.cameraPiPEvents = R"([{"t": 1.0, "x": 0.9, "y": 0.9}, {"t": 5.0, "x": 0.2, "y": 0.2}])";
    {
        TimelinePlayer player(fakes.services());
        load(player, spec, "fresh");
        EXPECT_EQ(player.cameraPiPKeyframes().size(), 2u);
        EXPECT_TRUE(player.expandedLanes().camera);
        const EditState saved = storedEdits(folder("fresh"));
        ASSERT_TRUE(saved.expandedLanes);
        EXPECT_TRUE(saved.expandedLanes->camera);
    }
    {
        spec.edits = editsWithRegions({ region(0, 30) });
        // The same camera events are loaded again, now with a stored choice of lanes. It has to
        // come back unchanged, so that a lane the user closed isn't opened again at each load.
        spec.edits->expandedLanes = ExpandedLanes { false, false, true, false };
        TimelinePlayer player(fakes.services());
        load(player, spec, "stored");
        EXPECT_EQ(player.expandedLanes(), (ExpandedLanes { false, false, true, false }));
    }
}

TEST_F(TimelinePlayerTest, ClicksMakeZoomRangesAndExpandTheScreenLanes)
{
    SessionSpec spec;
    // One click at 4.0 s and no stored edits, so the player makes the zoom range itself. The range
    // begins 0.3 s before the click, at 3.7, to let the zoom start before the click happens.
    spec.cursorEvents = R"([{"type": "click", "t": 4.0, "x": 10, "y": 10, "button": "left", "cursorType": "arrow"}])";
    TimelinePlayer player(fakes.services());
    load(player, spec);
    ASSERT_EQ(player.zoomRanges().size(), 1u);
    EXPECT_NEAR(player.zoomRanges()[0].start, 3.7, 1e-9);
    EXPECT_TRUE(player.zoomToCursor());
    EXPECT_TRUE(player.expandedLanes().screen);
    // The generated range is saved during loading, so the next load finds it in the document.
    EXPECT_EQ(storedEdits(folder()).zoomRanges->size(), 1u);
    EXPECT_EQ(player.compositorConfig()->lock()->zoomRanges().size(), 0u) << "loading writes no ranges itself";
}

TEST_F(TimelinePlayerTest, CameraMaskThatCannotBeOpenedIsDroppedWithoutTouchingTheFiles)
{
    SessionSpec spec;
    spec.camera = true;
    spec.edits = editsWithRegions({ region(0, 30) });
    // The lanes are stored already, so loading has no first-time expansion to save. That matters
    // here, since the test demands that edits.json stays byte for byte the same.
    spec.edits->expandedLanes = ExpandedLanes {};
    writeSession(folder("broken"), spec);
    // The mask file is present, so a check for existence alone would accept it. It has to be
    // opened to find out that it isn't a movie.
    std::ofstream(folder("broken") / "camera_mask.mov") << "not a movie";
    const std::string manifestBefore = readFile(folder("broken") / "session.json");
    const std::string editsBefore = readFile(folder("broken") / "edits.json");
    {
        // The player lives in its own block, so the files are compared after it is gone and a
        // write made while it closes down would show up too.
        TimelinePlayer player(fakes.services());
        QCoro::waitFor(player.loadSession(folder("broken")));
        ASSERT_TRUE(player.sessionInfo());
        EXPECT_TRUE(player.sessionInfo()->hasCamera);
        EXPECT_FALSE(player.sessionInfo()->hasCameraMask);
        // Dropping the mask happens in memory before the build: the session handed to the builder
        // already lacks it, while the manifest on disk still stands as written.
        EXPECT_FALSE(fakes.builder->calls.back()->session.hasCameraMask) << "built without the mask";
    }
    EXPECT_EQ(readFile(folder("broken") / "session.json"), manifestBefore);
    EXPECT_EQ(readFile(folder("broken") / "edits.json"), editsBefore);

    // The counterpart with a mask that does open. It shows that the flag was cleared above because
    // of the broken file, not because masks are ignored altogether.
    writeSession(folder("good"), spec);
    ASSERT_EQ(fixtures::writeIndexedMovie((folder("good") / "camera_mask.mov").string(), 64, 64, 30, 3), "");
    TimelinePlayer player(fakes.services());
    QCoro::waitFor(player.loadSession(folder("good")));
    EXPECT_TRUE(player.sessionInfo()->hasCameraMask);
}

// Stems that are there but can't be opened are left out like missing ones:
// their rows are dimmed with the reason; a screen that can't be opened leaves
// the preview without a player and says why.
TEST_F(TimelinePlayerTest, StemsThatCannotBeOpenedDimTheirRowsAndABrokenScreenSaysWhy)
{
    // Passes the call on to CompositionBuilder::build, because this test needs the stems to be
    // opened for real, which the fake builder can't show. The parameters are taken by value, so
    // the coroutine frame holds its own copies.
    class RealBuilder final : public TimelineCompositionBuilder {
    public:
        QCoro::Task<CompositionBuildOutcome> build(SessionInfo session, CompositionBuilder::BuildOptions options,
            CompositionBuilder::BuildContext context) override
        {
            co_return CompositionBuilder::build(session, options, context);
        }
    };
    TimelinePlayerServices services = fakes.services();
    // Only the builder is replaced. The players still come from the fakes, so nothing is really
    // played.
    services.builder = std::make_shared<RealBuilder>();

    SessionSpec spec;
    spec.duration = 2;
    spec.systemAudio = spec.mic = spec.camera = true;
    spec.edits = editsWithRegions({ region(0, 2) });
    writeSession(folder(), spec);
    // The screen and the system audio are replaced with real media. The next two stems fail in
    // different ways: one is an empty file, the other holds text where a movie is expected. Both
    // have to end as a dimmed row.
    ASSERT_EQ(fixtures::writeIndexedMovie((folder() / "screen.mov").string(), 64, 36, 30, 60), "");
    ASSERT_EQ(fixtures::writeSine((folder() / "system_audio.m4a").string(), 2, 440), "");
    std::ofstream(folder() / "mic.m4a").flush(); // zero bytes
    std::ofstream(folder() / "camera.mov") << "<html>Not Found</html>";
    TimelinePlayer player(services);
    QCoro::waitFor(player.loadSession(folder()));
    ASSERT_TRUE(player.isLoaded());
    ASSERT_NE(player.videoPlayer(), nullptr) << player.previewError().toStdString();
    EXPECT_TRUE(player.previewError().isEmpty());
    ASSERT_EQ(player.tracks().size(), 4u);
    EXPECT_TRUE(player.tracks()[0].exists);
    EXPECT_TRUE(player.tracks()[1].exists);
    EXPECT_TRUE(player.tracks()[1].unavailableReason.empty());
    // The rows come in the order screen, system audio, microphone, camera, so 2 and 3 are the two
    // broken stems.
    for (const std::size_t row : { 2u, 3u }) {
        const TrackState& track = player.tracks()[row];
        EXPECT_FALSE(track.exists) << track.name;
        const std::string stem = row == 2 ? "mic.m4a" : "camera.mov";
        // A search from the back limited to position 0 finds the text only at the very start, so
        // this is a prefix test. What follows the colon comes from the media code and isn't pinned
        // down here.
        EXPECT_EQ(track.unavailableReason.rfind("\u201C" + stem + "\u201D can\u2019t be opened: ", 0), 0u)
            << track.unavailableReason;
    }
    // The composition was built without the broken stems: their track IDs stay unset, while the
    // working system audio has one.
    ASSERT_TRUE(player.compositionResult());
    EXPECT_TRUE(player.compositionResult()->systemAudioTrackID);
    EXPECT_FALSE(player.compositionResult()->micTrackID);
    EXPECT_FALSE(player.compositionResult()->cameraTrackID);

    // The same session with its screen overwritten. Every other stem can be missing, but without a
    // screen there is no picture to play, so loading ends with an error text and no player.
    writeSession(folder("broken"), spec);
    std::ofstream(folder("broken") / "screen.mov") << "<html>Not Found</html>";
    TimelinePlayer broken(services);
    QCoro::waitFor(broken.loadSession(folder("broken")));
    EXPECT_TRUE(broken.isLoaded());
    EXPECT_EQ(broken.videoPlayer(), nullptr);
    EXPECT_EQ(broken.previewError().toStdString().rfind("\u201Cscreen.mov\u201D can\u2019t be opened: ", 0), 0u)
        << broken.previewError().toStdString();
}

TEST_F(TimelinePlayerTest, SessionWithoutScreenLoadsWithoutPreview)
{
    SessionSpec spec;
    // Without a screen the builder isn't asked at all, unlike the case of a screen that is there
    // but can't be opened.
    spec.screen = false;
    spec.mic = true;
    TimelinePlayer player(fakes.services());
    load(player, spec);
    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(player.videoPlayer(), nullptr);
    EXPECT_TRUE(fakes.builder->calls.empty());
    // play() still switches the playing state although there is no video player behind it. Code
    // that reacts to isPlaying() therefore must not assume that videoPlayer() is set.
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.playerLayer(), nullptr);
}

TEST_F(TimelinePlayerTest, FailedSetUpIsReportedAndLoadingStillEnds)
{
    // With hold set, the fake keeps a build open until complete() is called, so the test decides
    // when it ends and with which result.
    fakes.builder->hold = true;
    TimelinePlayer player(fakes.services());
    writeSession(folder(), SessionSpec {});
    auto task = player.loadSession(folder());
    // Loading is suspended inside the build here. Waiting on the task before complete() would
    // never return, so the events are only pumped until the build has been requested.
    ASSERT_TRUE(processEventsUntil([&] { return !fakes.builder->calls.empty(); }));
    fakes.builder->complete(
        0, std::unexpected(CompositionError { CompositionError::Kind::missingFile, "screen.mov", {} }));
    QCoro::waitFor(task);
    // A failed preview doesn't fail the session: the player counts as loaded and can be edited, it
    // only has no video player, and the failure is reported once.
    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(player.videoPlayer(), nullptr);
    EXPECT_EQ(errorReports(analytics, QStringLiteral("setup_composited_player")).size(), 1u);
}

TEST_F(TimelinePlayerTest, ReloadAfterTearDownKeepsSelectionViewportPlayheadAndHistory)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    load(player, spec, "a");
    // Gives the undo stack one entry, so that the reload below has some history to keep.
    player.pushUndoSnapshot();
    // The ID belongs to no annotation in the session. The selection is kept as it stands, without
    // being looked up in the reloaded document.
    const Uuid selected = Uuid::random();
    player.select(TimelineSelection::annotation(selected));
    player.setTimelineViewport(3, player.visibleStartTime());
    player.seek(7);
    // The surface has to exist before tearDown(), or its absence afterwards would prove nothing.
    PlayerSurface* surface = player.playerLayer();
    ASSERT_NE(surface, nullptr);

    player.tearDown();
    EXPECT_EQ(player.videoPlayer(), nullptr);
    EXPECT_EQ(player.playerLayer(), nullptr);

    // The second session is shorter, 12 s instead of 30. The length must come from the new
    // document while the playhead at 7, still inside it, stays where it was.
    spec.edits = editsWithRegions({ region(0, 12) });
    load(player, spec, "b");
    EXPECT_DOUBLE_EQ(player.duration(), 12);
    EXPECT_EQ(player.selection(), TimelineSelection::annotation(selected));
    EXPECT_EQ(player.timelineZoomLevel(), 3);
    EXPECT_EQ(player.currentTime(), 7);
    EXPECT_EQ(player.undoStack().size(), 1u);
    EXPECT_EQ(player.sessionInfo()->folderURL, folder("b"));
}

// A preview asks for the surface whenever the player says it changed: it
// never gets one on the player being torn down, and after the reload it gets
// one on the new player, which starts at the kept playhead.
TEST_F(TimelinePlayerTest, APreviewFollowingSurfaceChangesEndsOnTheReloadedPlayerAtThePlayhead)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    load(player, spec, "a");
    player.seek(7);
    // A QPointer turns null when its object is deleted. The surfaces can be kept over tearDown()
    // and looked at later without touching a dead object.
    std::vector<QPointer<PlayerSurface>> asked;
    int compositionChanges = 0;
    // Context object for the connections. It is declared after the variables that the lambdas
    // capture and so is destroyed before them, which cuts the connections before a late signal
    // from the player could reach a dead local.
    QObject preview;
    QObject::connect(
        &player, &TimelinePlayer::playerLayerChanged, &preview, [&] { asked.emplace_back(player.playerLayer()); });
    QObject::connect(&player, &TimelinePlayer::compositionResultChanged, &preview, [&] { ++compositionChanges; });
    // Makes the first surface. What was collected up to this point is then cleared, so the list
    // holds only what the preview is given from tearDown() onwards.
    ASSERT_NE(player.playerLayer(), nullptr);
    asked.clear();

    player.tearDown();
    for (const auto& surface : asked)
        EXPECT_EQ(surface.data(), nullptr);
    // One change when the composition goes away and, further down, a second one when the reload
    // brings a new one. More would make a preview refresh for nothing.
    EXPECT_EQ(compositionChanges, 1);

    load(player, spec, "b");
    ASSERT_FALSE(asked.empty());
    ASSERT_NE(asked.back().data(), nullptr);
    EXPECT_EQ(asked.back()->player(), player.videoPlayer());
    EXPECT_EQ(compositionChanges, 2);
    FakePlayer& video = *fakes.player();
    ASSERT_FALSE(video.seeks().empty());
    // The new player starts at zero, so it has to be sent to the kept playhead. There are no speed
    // ranges here, so 7 s on the timeline is 7 s in the player as well.
    EXPECT_NEAR(video.seeks().back().time.seconds(), 7, 1e-9);
    EXPECT_EQ(player.currentTime(), 7);
}

// ---- Preview playback -------------------------------------------------------------------

TEST_F(TimelinePlayerTest, SpeedRangesMapBetweenThePlayheadAndThePlayer)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    // From 10 to 20 s the timeline runs at double speed, so those 10 s take only 5 s in the
    // player. Timeline 15 lies 5 s into the range and maps to 10 + 5 / 2 = 12.5.
    spec.edits->speedRanges = std::vector<SpeedRange> { SpeedRange { Uuid::random(), 10, 20, 2, true } };
    load(player, spec);
    FakePlayer& video = *fakes.player();

    player.seek(15);
    ASSERT_FALSE(video.seeks().empty());
    EXPECT_NEAR(video.seeks().back().time.seconds(), 12.5, 1e-9);
    EXPECT_EQ(player.currentTime(), 15);

    // The way back: the fake is moved directly, as if playback had got there, and the playhead
    // must follow to 10 + 2.5 * 2 = 15.
    video.seek(MediaTime::fromSeconds(12.5));
    ASSERT_TRUE(processEventsUntilIdle());
    EXPECT_NEAR(player.currentTime(), 15, 1e-9);
}

TEST_F(TimelinePlayerTest, PlayingTicksTheHeadAndStopsAtTheEnd)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.duration = 2;
    spec.edits = editsWithRegions({ region(0, 2) });
    load(player, spec);
    FakePlayer& video = *fakes.player();
    // The speed becomes the rate of the video player, so 0.1 s of playing moves the head by 0.2 s.
    TimelinePlayerTestAccess::setPlaybackSpeed(player, 2);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(video.rate(), 2);

    video.advance(0.1);
    ASSERT_TRUE(processEventsUntilIdle());
    EXPECT_NEAR(player.currentTime(), 0.2, 1e-9);

    // Far more than the 2 s timeline has left. The head must stop exactly at the end and the
    // playing state must go off by itself.
    video.advance(5);
    processEventsUntil([&] { return !player.isPlaying(); });
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), 2, 1e-9);
}

TEST_F(TimelinePlayerTest, PlayDoesNothingBeforeLoadingEnds)
{
    fakes.builder->hold = true;
    TimelinePlayer player(fakes.services());
    writeSession(folder(), SessionSpec {});
    auto task = player.loadSession(folder());
    ASSERT_TRUE(processEventsUntil([&] { return !fakes.builder->calls.empty(); }));
    // The build is still held, so loading hasn't ended and play() is ignored. It isn't remembered
    // for later either: the playing state stays off.
    player.play();
    EXPECT_FALSE(player.isPlaying());
    // Lets the load finish before the task and the player go out of scope.
    fakes.builder->complete(0);
    QCoro::waitFor(task);
}

TEST_F(TimelinePlayerTest, SelectionRedrawsOnlyForAnnotationsAndZoomRanges)
{
    TimelinePlayer player(fakes.services());
    load(player, SessionSpec {});
    FakePlayer& video = *fakes.player();
    // Puts the fake at 3 s without going through the player. A redraw of a paused preview shows up
    // as a seek to the time it is already at, so the recorded seeks count the redraws from here
    // on.
    video.seek(MediaTime(3, 1));
    video.clearSeeks();

    const Uuid annotation = Uuid::random();
    player.select(TimelineSelection::annotation(annotation));
    ASSERT_EQ(video.seeks().size(), 1u);
    EXPECT_EQ(video.seeks()[0].time, MediaTime(3, 1));
    EXPECT_EQ(player.compositorConfig()->lock()->selectedAnnotationId, annotation);

    QSignalSpy changed(&player, &TimelinePlayer::selectionChanged);
    // Selecting what is already selected is neither announced nor drawn again.
    player.select(TimelineSelection::annotation(annotation));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(video.seeks().size(), 1u);

    // A speed range has no outline in the preview, but the annotation selected before it does, so
    // this change needs one redraw. The next one goes from speed range to speed range and needs
    // none.
    player.select(TimelineSelection::speedRange(Uuid::random()));
    EXPECT_EQ(video.seeks().size(), 2u) << "leaving the annotation clears it";
    player.select(TimelineSelection::speedRange(Uuid::random()));
    EXPECT_EQ(video.seeks().size(), 2u) << "speed range to speed range touches nothing";
    EXPECT_FALSE(player.compositorConfig()->lock()->selectedAnnotationId);

    // Each of these getters answers only for its own kind of selection, so a selected volume
    // segment must leave all four empty.
    player.select(TimelineSelection::volumeSegment(TrackID::mic, Uuid::random(), Uuid::random()));
    EXPECT_FALSE(player.selectedVolumeKeyframeId());
    EXPECT_FALSE(player.selectedCameraPiPKeyframeId());
    EXPECT_FALSE(player.selectedZoomRangeId());
    EXPECT_FALSE(player.selectedSpeedRangeId());

    // While playing nothing is redrawn.
    player.play();
    player.select(TimelineSelection::zoomRange(Uuid::random()));
    EXPECT_EQ(video.seeks().size(), 2u);
}

TEST_F(TimelinePlayerTest, ParallaxNeedsTwoPercentPadding)
{
    // The limit itself counts as enough: 1.9 percent padding gives no parallax, 2.0 gives the
    // stored 0.4. The padding is part of the folder name, so the two sessions don't share files.
    for (const auto& [padding, expected] : std::vector<std::pair<double, double>> { { 1.9, 0 }, { 2.0, 0.4 } }) {
        TimelinePlayer player(fakes.services());
        SessionSpec spec;
        spec.edits = editsWithRegions({ region(0, 30) });
        ScreenStyling styling;
        styling.paddingPercent = padding;
        spec.edits->screenStyling = styling;
        spec.edits->zoomParallaxAmount = 0.4;
        load(player, spec, "padding" + std::to_string(padding));
        // Pushes the player's settings into the shared config, which is what the compositor reads
        // and what the next line checks.
        player.refreshCompositorSettings();
        EXPECT_EQ(player.compositorConfig()->lock()->parallaxAmount, expected) << padding;
    }
}

TEST_F(TimelinePlayerTest, TwoPlayersNeverShareTheirCompositorSettings)
{
    // A second set of fakes gives the other player its own builder and video player, so any seek
    // or setting that crosses over can be told apart.
    TestServices otherFakes;
    TimelinePlayer first(fakes.services());
    TimelinePlayer second(otherFakes.services());
    load(first, SessionSpec {}, "one");
    load(second, SessionSpec {}, "two");
    ASSERT_NE(first.compositorConfig(), second.compositorConfig());
    EXPECT_EQ(otherFakes.builder->calls.back()->context.config, second.compositorConfig());

    // Changes both a selection and a style on the first player. The second must keep its defaults,
    // which would fail if the config were shared between players.
    const Uuid annotation = Uuid::random();
    first.select(TimelineSelection::annotation(annotation));
    TimelinePlayerTestAccess::setShowClickIndicators(first, true);
    TimelinePlayerTestAccess::setClickIndicatorStyle(first, 3);
    first.refreshCompositorSettings();
    EXPECT_EQ(first.compositorConfig()->lock()->clickIndicatorStyle, 3);
    EXPECT_EQ(second.compositorConfig()->lock()->clickIndicatorStyle, 0);
    EXPECT_FALSE(second.compositorConfig()->lock()->selectedAnnotationId);
    EXPECT_TRUE(otherFakes.player()->seeks().empty()) << "the other window's preview is not redrawn";
}

TEST_F(TimelinePlayerTest, RebuildWithTheSurfaceShownSwapsTheItemAndClampsThePlayhead)
{
    TimelinePlayer player(fakes.services());
    FakePlayer& video = loadShown(player, 40);
    player.seek(30);
    player.play();
    video.clearSeeks();

    // The fake now answers with a shorter region than was asked for. The old playhead at 30 lies
    // past the new end at 20, so it moves to 19.99, just before the end, where there is still a
    // frame to show.
    fakes.builder->clampedRegions = std::vector<TimeRegion> { region(0, 20) };
    player.rebuildForStylingChange();
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    EXPECT_EQ(video.rateHistory(), (std::vector<float> { 1, 0, 1 })) << "paused for the swap, then playing again";

    EXPECT_EQ(fakes.players.size(), 1u) << "the running player is kept";
    // One item from loading and one from the rebuild, both put into the same player.
    EXPECT_EQ(video.itemReplacements(), 2);
    ASSERT_EQ(video.seeks().size(), 1u);
    EXPECT_NEAR(video.seeks()[0].time.seconds(), 19.99, 1.0 / 600);
    EXPECT_NEAR(player.currentTime(), 19.99, 1e-9);
    EXPECT_DOUBLE_EQ(player.duration(), 20);
    ASSERT_TRUE(player.waitForSaves());
    // Clamped regions are also written to the session, so the stored document agrees with what the
    // preview plays.
    EXPECT_EQ(storedEdits(folder()).regions.size(), 1u);
    EXPECT_DOUBLE_EQ(storedEdits(folder()).regions[0].sourceEnd, 20);
    EXPECT_TRUE(player.isPlaying()) << "playing again after the swap";
    EXPECT_TRUE(player.lastSavedAt().isValid());
}

TEST_F(TimelinePlayerTest, ASeekWhileARebuildRunsIsWhereThePlayheadStays)
{
    TimelinePlayer player(fakes.services());
    FakePlayer& video = loadShown(player, 40);
    player.seek(10);

    // While the build runs.
    fakes.builder->hold = true;
    player.rebuildForStylingChange();
    // Moves the head after the rebuild has started. The new item must take the position at the
    // moment of the swap, 25, and not the 10 that was current when the rebuild was requested.
    player.seek(25);
    video.clearSeeks();
    fakes.builder->complete(fakes.builder->calls.size() - 1);
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    ASSERT_EQ(video.seeks().size(), 1u);
    EXPECT_NEAR(video.seeks()[0].time.seconds(), 25, 1e-6);
    EXPECT_DOUBLE_EQ(player.currentTime(), 25);

    // While the rebuilt item seeks to the playhead.
    fakes.builder->hold = false;
    // Now the build ends at once and the swap is stopped at a later point: the seek on the new
    // item stays open until completeHeldSeeks().
    video.holdSeeks(true);
    player.rebuildForStylingChange();
    // One seek remains from the first rebuild; the second belongs to the item being swapped in.
    // Once both are there, the rebuild is waiting for that seek.
    ASSERT_TRUE(processEventsUntil([&] { return video.seeks().size() == 2u; }));
    ASSERT_TRUE(processEventsUntilIdle());
    // Collecting starts after the swap's own seek went out, so every time published from here on
    // must be the user's 5. A 25 among them would be a visible jump back.
    std::vector<double> published;
    QObject::connect(&player, &TimelinePlayer::currentTimeChanged, [&] { published.push_back(player.currentTime()); });
    player.seek(5);
    // Holding ends before the open seeks are completed, so a seek made in response to them goes
    // through instead of being held in turn.
    video.holdSeeks(false);
    video.completeHeldSeeks();
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    ASSERT_TRUE(processEventsUntilIdle());
    EXPECT_DOUBLE_EQ(player.currentTime(), 5);
    for (double t : published)
        EXPECT_DOUBLE_EQ(t, 5) << "the playhead never goes back to where the rebuild began";
    EXPECT_NEAR(video.currentTime().seconds(), 5, 1e-6);
}

TEST_F(TimelinePlayerTest, NewerRebuildSupersedesTheRunningOne)
{
    TimelinePlayer player(fakes.services());
    load(player, SessionSpec {});
    ASSERT_NE(player.playerLayer(), nullptr);
    FakePlayer& video = *fakes.player();
    const auto itemBefore = player.playerItem();

    fakes.builder->hold = true;
    player.rebuildForStylingChange();
    player.rebuildForStylingChange();
    // Call 0 came from loading, calls 1 and 2 from the two rebuilds. A newer rebuild asks the
    // older one to stop, but the fake leaves both open, so they can be finished in either order.
    ASSERT_EQ(fakes.builder->calls.size(), 3u);
    EXPECT_TRUE(fakes.builder->calls[1]->context.stopToken.stop_requested());
    EXPECT_FALSE(fakes.builder->calls[2]->context.stopToken.stop_requested());

    fakes.builder->complete(2);
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    const auto newest = player.playerItem();
    EXPECT_NE(newest, itemBefore);
    // The superseded build fails late: nothing is reported, nothing changes.
    fakes.builder->complete(1, std::unexpected(CompositionError { CompositionError::Kind::cancelled, {}, {} }));
    ASSERT_TRUE(processEventsUntilIdle());
    EXPECT_EQ(player.playerItem(), newest);
    EXPECT_EQ(video.currentItem(), newest);
    EXPECT_TRUE(errorReports(analytics, QStringLiteral("rebuild_for_styling_change")).empty());

    // A superseded build that succeeds late is dropped as well.
    player.rebuildForStylingChange();
    player.rebuildForStylingChange();
    fakes.builder->complete(4);
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    const auto latest = player.playerItem();
    fakes.builder->complete(3);
    ASSERT_TRUE(processEventsUntilIdle());
    EXPECT_EQ(player.playerItem(), latest);
}

TEST_F(TimelinePlayerTest, ARebuildThatGaveWayToALateSupersededBuildRunsAgain)
{
    TimelinePlayer player(fakes.services());
    load(player, SessionSpec {});
    fakes.builder->hold = true;
    // Counted after loading, so first and first + 1 are the two rebuilds below whatever loading
    // needed.
    const std::size_t first = fakes.builder->calls.size();
    player.rebuildForStylingChange();
    player.rebuildForStylingChange();
    ASSERT_EQ(fakes.builder->calls.size(), first + 2);
    // The superseded build took the config's turn late, so the newer one gave way.
    const CompositionError gaveWay { CompositionError::Kind::cancelled, {}, {} };
    // Here the newest rebuild is cancelled although nothing newer replaced it. Dropping it would
    // leave the preview without the latest styling, so the player has to build once more.
    fakes.builder->complete(first + 1, std::unexpected(gaveWay));
    ASSERT_TRUE(processEventsUntil([&] { return fakes.builder->calls.size() == first + 3; })) << "built again";
    fakes.builder->complete(first, std::unexpected(gaveWay));
    // The condition also does work: it finishes each build still open, however many retries there
    // are. The completed flag keeps it from finishing the same call twice.
    ASSERT_TRUE(processEventsUntil([&] {
        for (std::size_t i = first + 2; i < fakes.builder->calls.size(); ++i)
            if (!fakes.builder->calls[i]->completed)
                fakes.builder->complete(i);
        return !player.isRebuilding();
    }));
    EXPECT_TRUE(errorReports(analytics, QStringLiteral("rebuild_for_styling_change")).empty());
    EXPECT_NE(player.playerItem(), nullptr);
}

TEST_F(TimelinePlayerTest, FailedRebuildKeepsTheOldItemPausedWithOneReport)
{
    TimelinePlayer player(fakes.services());
    load(player, SessionSpec {});
    ASSERT_NE(player.playerLayer(), nullptr);
    const auto item = player.playerItem();
    player.play();
    fakes.builder->hold = true;
    player.rebuildForStylingChange();
    // A real failure, not a cancellation, so it is reported. The old item stays in place to leave
    // a picture on screen, but playback doesn't resume as it does after a successful swap.
    fakes.builder->complete(1, std::unexpected(CompositionError { CompositionError::Kind::noVideoTrack, {}, {} }));
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(fakes.player()->rate(), 0);
    EXPECT_EQ(player.playerItem(), item);
    EXPECT_EQ(errorReports(analytics, QStringLiteral("rebuild_for_styling_change")).size(), 1u);
}

TEST_F(TimelinePlayerTest, RebuildWithoutSurfaceMakesANewPlayer)
{
    TimelinePlayer player(fakes.services());
    load(player, SessionSpec {});
    // playerLayer() was not called in this test, so no surface is tied to the running player. The
    // rebuild may then replace the player as a whole, and the second one is the one in use.
    player.rebuildForStylingChange();
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    EXPECT_EQ(fakes.players.size(), 2u);
    EXPECT_EQ(player.videoPlayer(), fakes.player());
}

TEST_F(TimelinePlayerTest, CropEditingBuildsTheWholeScreenAndKeepsTheStoredCrop)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    ScreenStyling styling;
    // A crop to half the width and height, so the full rectangle expected while editing can't be
    // mistaken for it.
    styling.cropRect = Rect { { 0.1, 0.1 }, { 0.5, 0.5 } };
    spec.edits->screenStyling = styling;
    load(player, spec);

    player.setEditingCrop(true);
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    const SessionInfo& built = fakes.builder->calls.back()->session;
    // The whole screen is put both into the styling and into the edit state of the session handed
    // to the builder. The document on disk keeps the real crop, since the full view is only for
    // editing.
    EXPECT_EQ(built.styling.cropRect, (Rect { { 0, 0 }, { 1, 1 } }));
    EXPECT_EQ(built.editState.screenStyling->cropRect, (Rect { { 0, 0 }, { 1, 1 } }));
    EXPECT_EQ(storedEdits(folder()).screenStyling->cropRect, styling.cropRect);

    const auto builds = fakes.builder->calls.size();
    player.setEditingCrop(true);
    EXPECT_EQ(fakes.builder->calls.size(), builds) << "an unchanged switch does not rebuild";
    player.setEditingCrop(false);
    ASSERT_TRUE(processEventsUntil([&] { return !player.isRebuilding(); }));
    EXPECT_EQ(fakes.builder->calls.back()->session.styling.cropRect, styling.cropRect);
}

// ---- Undo, redo and saving ------------------------------------------------------------------

TEST_F(TimelinePlayerTest, UndoKeepsFiftyStepsAndRedoIsLostAfterANewEdit)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.duration = 100;
    spec.edits = editsWithRegions({ region(0, 40), region(50, 100) });
    load(player, spec);

    // 60 boundary moves of 0.1 s each: only the 50 newest can be undone.
    for (int i = 1; i <= 60; ++i)
        player.moveRegionBoundary(0, 40 + 0.1 * i);
    EXPECT_EQ(player.undoStack().size(), 50u);
    for (int i = 0; i < 50; ++i)
        player.undo();
    EXPECT_NEAR(player.regions()[0].sourceEnd, 41, 1e-9) << "the state before the oldest kept edit";
    EXPECT_EQ(player.redoStack().size(), 50u);
    // Undo on an empty stack leaves the document alone.
    player.undo();
    EXPECT_NEAR(player.regions()[0].sourceEnd, 41, 1e-9);
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(storedEdits(folder()).regions[0].sourceEnd, player.regions()[0].sourceEnd);

    player.redo();
    player.redo();
    // Two steps forward from 41: first 41.1, then 41.2.
    EXPECT_NEAR(player.regions()[0].sourceEnd, 41.2, 1e-9);
    // An edit made after undoing starts a new line of history. The steps that could still be
    // redone belong to the old one, so they are thrown away and redo does nothing.
    player.moveRegionBoundary(0, 30);
    EXPECT_TRUE(player.redoStack().empty());
    player.redo();
    EXPECT_NEAR(player.regions()[0].sourceEnd, 30, 1e-9);
}

TEST_F(TimelinePlayerTest, SnapshotWithoutSessionChangesNoStack)
{
    TimelinePlayer player(fakes.services());
    // There is no document yet that a snapshot could hold, so all three calls must do nothing and
    // must not fail.
    player.pushUndoSnapshot();
    player.undo();
    player.redo();
    EXPECT_TRUE(player.undoStack().empty());
    EXPECT_TRUE(player.redoStack().empty());
}

TEST_F(TimelinePlayerTest, UndoRepublishesEverySettingOfTheDocument)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    load(player, spec);
    // applyEditState() is used with a snapshot taken by hand before it, so a single undo has this
    // state to go back to.
    player.pushUndoSnapshot();

    // What the editor shows and the preview draws, against the stored document.
    struct Shown {
        bool sounds, overlay;
        float volume, sensitivity;
        qint32 clickStyle;
        double speed, duration, overlayScale;
    };
    auto expectShown = [&](const Shown& shown, const char* when) {
        // Names the step in each failure message, since the same checks run three times. The
        // ASSERT below leaves only this lambda, not the test.
        SCOPED_TRACE(when);
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(storedEdits(folder()), player.sessionInfo()->editState);
        EXPECT_EQ(player.keystrokeSoundsEnabled(), shown.sounds);
        EXPECT_EQ(player.keystrokeOverlayEnabled(), shown.overlay);
        EXPECT_EQ(player.keystrokeVolume(), shown.volume);
        EXPECT_EQ(player.keystrokeVelocitySensitivity(), shown.sensitivity);
        EXPECT_EQ(player.clickIndicatorStyle(), shown.clickStyle);
        EXPECT_EQ(player.playbackSpeed(), shown.speed);
        EXPECT_DOUBLE_EQ(player.duration(), shown.duration);
        // One lock covers the three reads, so they come from the same state of the config. It ends
        // with the lambda, before the next edit needs the config.
        auto config = player.compositorConfig()->lock();
        EXPECT_EQ(config->clickIndicatorStyle, shown.clickStyle);
        EXPECT_EQ(config->keystrokeOverlayEnabled, shown.overlay);
        EXPECT_EQ(config->keystrokeOverlayScale, shown.overlayScale);
    };

    // An edit that changes the stored keystroke, overlay and click settings.
    EditState changed = player.sessionInfo()->editState;
    changed.keystrokeSoundsEnabled = true;
    changed.keystrokeOverlayEnabled = true;
    changed.keystrokeVolume = 0.9f;
    changed.keystrokeVelocitySensitivity = 0.2f;
    changed.keystrokeOverlayScale = 8.0;
    changed.clickIndicatorStyle = 2;
    changed.playbackSpeed = 2;
    changed.regions = { region(0, 10) };
    const Shown edited { true, true, 0.9f, 0.2f, 2, 2.0, 10, 8.0 };
    // The keystroke, overlay and click settings take no undo step of their
    // own, so undo keeps them; the speed and the regions go back.
    const Shown undone { true, true, 0.9f, 0.2f, 2, 1.0, 30, 8.0 };
    player.applyEditState(changed);
    expectShown(edited, "edited");
    player.undo();
    expectShown(undone, "undone");
    player.redo();
    expectShown(edited, "redone");
    // The getters cover only some of the settings; comparing the whole document also catches one
    // that redo might have lost.
    EXPECT_EQ(storedEdits(folder()), changed);
}

TEST_F(TimelinePlayerTest, UndoToAStateWithoutStylingKeepsTheShownStyling)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    load(player, spec);
    // This snapshot has no styling of its own. Undo therefore has nothing to put in place of the 7
    // percent padding, and the styling that is shown stays.
    player.pushUndoSnapshot();
    EditState styled = player.sessionInfo()->editState;
    ScreenStyling styling;
    styling.paddingPercent = 7;
    styled.screenStyling = styling;
    player.applyEditState(styled);
    player.select(TimelineSelection::track(TrackID::camera));
    player.undo();
    EXPECT_EQ(player.sessionInfo()->styling.paddingPercent, 7);
    // The selection isn't part of the undone document, so undo must not clear it.
    EXPECT_EQ(player.selection(), TimelineSelection::track(TrackID::camera));
}

TEST_F(TimelinePlayerTest, FailedSaveIsPublishedAndLeavesTheSaveTimeAlone)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    load(player, spec);
    player.pushUndoSnapshot();
    player.applyEditState(editsWithRegions({ region(0, 20) }));
    ASSERT_TRUE(player.waitForSaves());
    const QDateTime savedAt = player.lastSavedAt();
    ASSERT_TRUE(savedAt.isValid());
    EXPECT_TRUE(player.lastSaveError().isEmpty());

    QSignalSpy failures(&player, &TimelinePlayer::saveFailed);
    // Without the folder the next save can't be written. The clock is moved on as well, so that a
    // save time updated by mistake would differ from the one kept.
    fs::remove_all(folder());
    fakes.now = fakes.now.addSecs(60);
    player.undo();
    // Also true when the save failed: the result says that the waiting ended, not that the file
    // was written. Failures are to be read from saveFailed and lastSaveError().
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(player.lastSavedAt(), savedAt);
    EXPECT_EQ(failures.count(), 1);
    EXPECT_FALSE(player.lastSaveError().isEmpty());
    EXPECT_DOUBLE_EQ(player.duration(), 30) << "the edit itself still applies";
    EXPECT_EQ(errorReports(analytics, QStringLiteral("save_edit_state")).size(), 1u);

    // With the folder back, the next edit saves again, which must clear the old error and take the
    // new time from the fake clock.
    fs::create_directories(folder());
    player.redo();
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(player.lastSavedAt(), fakes.now);
    EXPECT_TRUE(player.lastSaveError().isEmpty());
}

TEST_F(TimelinePlayerTest, EditWhilePausedNudgesThePreviewAndWhilePlayingDoesNot)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.keystrokeEvents = R"([{"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 2.0, "keyCode": 40,
        "keyType": "key", "displayString": "K", "velocity": 0.8}])";
    load(player, spec);
    FakePlayer& video = *fakes.player();
    video.clearSeeks();
    // A copy, taken before the events are emptied, so that putting them back further down is a
    // real change and not a call with equal data.
    const std::vector<KeystrokeEvent> recorded = player.sessionInfo()->editState.keystrokeEvents.value();
    player.syncKeystrokeEvents({});
    // The paused preview has to be seeked to its own position to show the changed events. While
    // playing, the coming frames show them anyway, and a seek would only disturb playback.
    ASSERT_EQ(video.seeks().size(), 1u);
    EXPECT_EQ(video.seeks()[0].time, MediaTime::zero());
    player.play();
    player.syncKeystrokeEvents(recorded);
    EXPECT_EQ(video.seeks().size(), 1u);
}

// ---- Viewport -----------------------------------------------------------------------------------

TEST_F(TimelinePlayerTest, ViewportZoomAndClampTable)
{
    // The visible window is duration / zoom seconds long, and zooming in or out changes the zoom
    // by a factor of 1.5: from 2 to 3, or from 40 to 60, which is capped at 50. A window doesn't
    // get shorter than 2 s, so 3 s allow a zoom of 1.5 at most and 1.5 s allow none.
    struct Case {
        const char* name;
        double duration, zoom, start, playhead;
        enum { in, out, fit } action;
        double expectedZoom, expectedStart;
    };
    const Case cases[] = {
        { "short timeline cannot zoom", 1.5, 1, 0, 0.5, Case::in, 1, 0 },
        { "largest zoom moves the window", 3, 1.5, 0.75, 1.5, Case::in, 1.5, 1.0 },
        { "zoom stops at 50", 600, 40, 0, 0, Case::in, 50, 0 },
        { "zoom out stops at 1", 100, 1.2, 0, 0, Case::out, 1, 0 },
        { "off-screen playhead keeps its place", 100, 2, 0, 75, Case::in, 3, 75 - 1.5 * (100.0 / 3) },
        { "fit on an empty session", 0, 1, 0, 0, Case::fit, 1, 0 },
        { "fit", 100, 7, 30, 50, Case::fit, 1, 0 },
    };
    // In the off-screen row the window is 50 s long and the playhead at 75 lies 1.5 windows after
    // its start. At zoom 3 the window is 33.3 s, so the start becomes 75 - 1.5 * 33.3 = 25 and the
    // playhead keeps its relative place.
    for (const Case& c : cases) {
        TimelinePlayer player(fakes.services());
        // No session is needed for the viewport; the duration is set directly, and first, because
        // the window length depends on it.
        TimelinePlayerTestAccess::setDuration(player, c.duration);
        player.setTimelineViewport(c.zoom, c.start);
        player.seek(c.playhead);
        if (c.action == Case::in)
            player.zoomTimelineIn();
        else if (c.action == Case::out)
            player.zoomTimelineOut();
        else
            player.zoomTimelineToFit();
        EXPECT_NEAR(player.timelineZoomLevel(), c.expectedZoom, 1e-9) << c.name;
        EXPECT_NEAR(player.visibleStartTime(), std::max(0.0, c.expectedStart), 1e-9) << c.name;
    }
}

TEST_F(TimelinePlayerTest, PlaybackFollowsThePlayhead)
{
    TimelinePlayer player(fakes.services());
    TimelinePlayerTestAccess::setDuration(player, 100);
    // At zoom 4 the window shows 25 of 100 s, here from 10 to 35. Following starts at 90 percent
    // of it, at 32.5, so 33 would already move it if the player were playing.
    player.setTimelineViewport(4, 10);
    player.seek(33);
    player.followPlayhead();
    EXPECT_EQ(player.visibleStartTime(), 10) << "paused: nothing moves";

    TimelinePlayerTestAccess::setIsPlaying(player, true);
    player.seek(32.4);
    player.followPlayhead();
    EXPECT_EQ(player.visibleStartTime(), 10);
    // Just past 32.5, the window jumps so that the playhead sits 20 percent in: 32.6 - 5 = 27.6.
    player.seek(32.6);
    player.followPlayhead();
    EXPECT_NEAR(player.visibleStartTime(), 27.6, 1e-9);
    // Now the playhead lies before the window. Going back, it is placed 10 percent in instead: 5 -
    // 2.5 = 2.5.
    player.seek(5);
    player.followPlayhead();
    EXPECT_NEAR(player.visibleStartTime(), 2.5, 1e-9);

    player.setTimelineViewport(1, player.visibleStartTime());
    const double whole = player.visibleStartTime();
    player.seek(95);
    player.followPlayhead();
    EXPECT_EQ(player.visibleStartTime(), whole) << "the whole timeline shown: nothing moves";
}

// ---- Regions and trim ------------------------------------------------------------------------

TEST_F(TimelinePlayerTest, MovingARegionBoundary)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 10), region(15, 30) });
    load(player, spec);
    const auto ids = std::make_pair(player.regions()[0].id, player.regions()[1].id);

    // The boundary moves the end of one region and the start of the next by the same 2 s, so the
    // removed gap stays 5 s long and the total stays 25. The region IDs stay too, since other
    // settings can refer to them.
    player.moveRegionBoundary(0, 12);
    ASSERT_EQ(player.regions().size(), 2u);
    EXPECT_EQ(player.regions()[0], (TimeRegion { ids.first, 0, 12 }));
    EXPECT_EQ(player.regions()[1], (TimeRegion { ids.second, 17, 30 }));
    EXPECT_DOUBLE_EQ(player.duration(), 25);
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(storedEdits(folder()).regions, player.regions());

    const auto steps = player.undoStack().size();
    // A refused move must be checked before the snapshot is taken, or undo would have a step that
    // changes nothing.
    player.moveRegionBoundary(0, 0.05);
    EXPECT_EQ(player.regions()[0].sourceEnd, 12) << "too short a region is refused";
    EXPECT_EQ(player.undoStack().size(), steps) << "and leaves no undo step";
    // There is no boundary with index 5 in a list of two regions; the call is ignored in the same
    // way.
    player.moveRegionBoundary(5, 1);
    EXPECT_EQ(player.undoStack().size(), steps);
}

TEST_F(TimelinePlayerTest, TrimSpanTable)
{
    // One call per row; b is used by update alone. The optional span is set first for the calls
    // that change an existing one.
    struct Case {
        const char* name;
        double duration;
        enum { around, update, start, end, move } op;
        double a, b;
        std::optional<TrimRegion> before;
        TrimRegion expected;
    };
    const Case cases[] = {
        { "around near the start", 10, Case::around, 0.3, 0, {}, { 0, 1.3 } },
        { "around near the end", 10, Case::around, 9.8, 0, {}, { 8.8, 10 } },
        { "around on a tiny timeline", 0.15, Case::around, 0.1, 0, {}, { 0, 0.15 } },
        { "update too short", 10, Case::update, 5, 5.1, {}, { 4.9, 5.1 } },
        { "update snapped to the start", 10, Case::update, 0.3, 0.2, {}, { 0, 0.2 } },
        { "start snaps to the end", 10, Case::start, 9.7, 0, TrimRegion { 8, 10 }, { 10, 10 } },
        { "end keeps the minimum", 10, Case::end, 3, 0, TrimRegion { 3, 6 }, { 3, 3.2 } },
        { "move keeps the length", 10, Case::move, 9.5, 0, TrimRegion { 2, 4 }, { 8, 10 } },
    };
    // Placing a span around a time takes 1 s to each side and cuts it at the ends: 0.3 gives 0 to
    // 1.3. Spans are at least 0.2 s long, so 5 to 5.1 grows backwards to 4.9. Times 0.3 s from an
    // end snap to it, as 9.7 does to 10.
    for (const Case& c : cases) {
        TimelinePlayer player(fakes.services());
        TimelinePlayerTestAccess::setDuration(player, c.duration);
        if (c.before)
            player.updateTrimRegion(c.before->start, c.before->end);
        switch (c.op) {
        case Case::around:
            player.setTrimRegionAround(c.a);
            break;
        case Case::update:
            player.updateTrimRegion(c.a, c.b);
            break;
        case Case::start:
            player.setTrimStart(c.a);
            break;
        case Case::end:
            player.setTrimEnd(c.a);
            break;
        case Case::move:
            player.moveTrimRegion(c.a);
            break;
        }
        ASSERT_TRUE(player.trimRegion()) << c.name;
        EXPECT_NEAR(player.trimRegion()->start, c.expected.start, 1e-9) << c.name;
        EXPECT_NEAR(player.trimRegion()->end, c.expected.end, 1e-9) << c.name;
    }
}

TEST_F(TimelinePlayerTest, ApplyingATrimCutsMovesThePlayheadAndCanBeUndone)
{
    struct Case {
        double playhead, expected;
    };
    // The cut from 3 to 4 removes 1 s of 20. A playhead inside it goes to the cut at 3, one after
    // it moves back by 1 s from 10 to 9, and one before it stays at 2.
    for (const Case c : { Case { 3.5, 3 }, Case { 10, 9 }, Case { 2, 2 } }) {
        TimelinePlayer player(fakes.services());
        SessionSpec spec;
        spec.duration = 20;
        spec.edits = editsWithRegions({ region(0, 20) });
        // Lies wholly inside the cut, so it has no place on the trimmed timeline. It must survive
        // in the document, or undo couldn't bring it back.
        spec.edits->zoomRanges = std::vector<ZoomRange> { zoomRange(3.2, 3.8) };
        load(player, spec, "trim" + std::to_string(c.playhead));
        ASSERT_EQ(player.zoomRanges().size(), 1u);
        player.enterTrimMode();
        player.updateTrimRegion(3, 4);
        player.seek(c.playhead);
        ASSERT_TRUE(player.applyTrim(false));
        ASSERT_EQ(player.regions().size(), 2u);
        EXPECT_EQ(player.regions()[0].sourceEnd, 3);
        EXPECT_EQ(player.regions()[1].sourceStart, 4);
        EXPECT_DOUBLE_EQ(player.duration(), 19);
        EXPECT_DOUBLE_EQ(player.currentTime(), c.expected);
        EXPECT_FALSE(player.isTrimModeActive());
        EXPECT_FALSE(player.trimRegion());
        EXPECT_TRUE(player.zoomRanges().empty()) << "a range inside the cut is hidden";
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(storedEdits(player.sessionInfo()->folderURL).zoomRanges->size(), 1u) << "but kept";
        player.undo();
        EXPECT_EQ(player.zoomRanges().size(), 1u);
    }
}

TEST_F(TimelinePlayerTest, TrimThatLeavesTooLittleNeedsForceAndNothingIsNeverCut)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.duration = 6;
    spec.edits = editsWithRegions({ region(0, 6) });
    load(player, spec);
    EXPECT_TRUE(player.canEnterTrimMode());
    player.enterTrimMode();
    // Trim mode can't be entered a second time while it is active.
    EXPECT_FALSE(player.canEnterTrimMode());
    player.updateTrimRegion(2, 4);
    const auto steps = player.undoStack().size();
    // Cutting 2 s of 6 leaves 4, which is too little without force. The refusal comes before any
    // change, so no undo step is left behind, and the same span can then be applied with force.
    EXPECT_FALSE(player.applyTrim(false));
    EXPECT_EQ(player.undoStack().size(), steps);
    EXPECT_TRUE(player.applyTrim(true));
    EXPECT_DOUBLE_EQ(player.duration(), 4);

    player.enterTrimMode();
    // Covers all of the remaining 4 s. Force doesn't help here, since a timeline without regions
    // would have nothing to play; trim mode stays on so that the span can be corrected.
    player.updateTrimRegion(0, 4);
    const auto before = player.regions();
    EXPECT_FALSE(player.applyTrim(true));
    EXPECT_EQ(player.regions(), before);
    EXPECT_TRUE(player.isTrimModeActive());

    // A start within 0.01 s of a region's start leaves no piece before it.
    player.exitTrimMode();
    // The regions are now 0 to 2 and 4 to 6 in the source, so timeline 2.005 is source 4.005.
    // Cutting there would leave a piece from 4 to 4.005, only 0.005 s long, which has to be
    // dropped.
    player.updateTrimRegion(2.005, 3);
    player.applyTrim(true);
    for (const TimeRegion& r : player.regions())
        EXPECT_GT(r.sourceEnd - r.sourceStart, 0.01);
}

TEST_F(TimelinePlayerTest, TrimModeNeedsMoreThanTheMinimumLength)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    // Exactly the shortest span a trim can have. The whole timeline would be cut, so the length
    // has to be greater than this, not equal to it.
    spec.duration = 0.2;
    spec.edits = editsWithRegions({ region(0, 0.2) });
    load(player, spec);
    EXPECT_FALSE(player.canEnterTrimMode());
}

} // namespace
