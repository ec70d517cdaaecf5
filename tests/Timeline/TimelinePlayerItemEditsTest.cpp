// The item edits of TimelinePlayer on fixture sessions: zoom and speed ranges
// (fitted near the end, clamps, no-op all-range setters), camera keyframes
// (the recording given back by undo, the bubble drag), volume keyframes and
// the preview mix (gains, ramps on the played axis), track mutes, and the
// waveform levels.
#include <cmath>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Export/EffectsExporter.h"
#include "Model/EasedProgress.h"
#include "Model/PlayedTime.h"
#include "Model/VolumeGain.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "SessionPlayerTest.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"
#include "Timeline/WaveformLevels.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// The ramps (not the plain settings) of one track of a mix.
std::vector<AudioMixInputParameters::VolumeChange> rampsOf(const std::optional<AudioMix>& mix, int trackID)
{
    // Plain settings start and end at the same second, so the strict comparison drops them. An
    // empty result covers three cases alike: no mix, no parameters for the track, and a track with
    // constant volume. The changes are copied, so the result stays usable when the caller passes a
    // temporary mix.
    std::vector<AudioMixInputParameters::VolumeChange> ramps;
    if (const AudioMixInputParameters* parameters = mix ? mix->parameters(trackID) : nullptr)
        for (const auto& change : parameters->volumeChanges())
            if (change.endSeconds > change.startSeconds)
                ramps.push_back(change);
    return ramps;
}

// Tests edit through the public setters of the player and then compare up to three places: the
// published lists, the stored edit state, and the config or mix that playback uses.
class TimelinePlayerItemEditsTest : public SessionPlayerTest {
protected:
    // The base session has both audio tracks. Tests that need a camera switch it on in the
    // returned spec before opening it. An empty region list stands for a session with nothing
    // kept.
    static SessionSpec plain(double duration, std::vector<TimeRegion> regions)
    {
        SessionSpec spec;
        spec.duration = duration;
        spec.systemAudio = true;
        spec.mic = true;
        spec.edits = editsWithRegions(std::move(regions));
        return spec;
    }
};

// ---- Zoom ranges --------------------------------------------------------------------------

TEST_F(TimelinePlayerItemEditsTest, AddedRangesFitIntoTheTimeline)
{
    // The request is in timeline seconds, after cuts, and so is the expected span.
    struct Case {
        const char* name;
        std::vector<TimeRegion> regions;
        double at, length;
        std::optional<std::pair<double, double>> shown; // timeline span, none: refused
    };
    // A range that would run past the end moves back and keeps its length: 29 + 2 = 31 exceeds 30,
    // so it becomes 28 to 30. It shrinks just where the whole timeline is shorter than the
    // request. In the cut case 10 s + 5 s are kept, so the timeline ends at 15 and 14 to 16
    // becomes 13 to 15.
    const Case cases[] = {
        { "inside", { region(0, 30) }, 4, 2, std::pair { 4.0, 6.0 } },
        { "near the end", { region(0, 30) }, 29, 2, std::pair { 28.0, 30.0 } },
        { "at the end", { region(0, 30) }, 30, 2, std::pair { 28.0, 30.0 } },
        { "longer than the timeline", { region(0, 1.5) }, 0, 2, std::pair { 0.0, 1.5 } },
        { "ending at the last region's end after a cut", { region(0, 10), region(20, 25) }, 14, 2,
            std::pair { 13.0, 15.0 } },
        { "no kept region", {}, 3, 2, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = open(plain(30, c.regions));
        // Counted after opening, so the check below measures the two adds alone.
        const std::size_t steps = player->undoStack().size();
        player->addZoomRange(c.at, c.length);
        player->addSpeedRange(c.at, c.length, 2);
        EXPECT_EQ(player->undoStack().size(), steps + (c.shown ? 2 : 0)) << "one step each, none when refused";
        if (!c.shown) {
            EXPECT_TRUE(player->zoomRanges().empty());
            EXPECT_TRUE(player->speedRanges().empty());
            // Nothing was added, so the indexed checks below would read past the end of empty
            // lists.
            continue;
        }
        // The size checks are fatal because the following lines index element 0.
        ASSERT_EQ(player->zoomRanges().size(), 1u);
        ASSERT_EQ(player->speedRanges().size(), 1u) << "shown, so exported";
        EXPECT_NEAR(player->zoomRanges()[0].start, c.shown->first, 1e-9);
        EXPECT_NEAR(player->zoomRanges()[0].end, c.shown->second, 1e-9);
        EXPECT_NEAR(player->speedRanges()[0].end, c.shown->second, 1e-9);
        // Each add takes the selection, and the speed range was added last.
        EXPECT_EQ(player->selection(), TimelineSelection::speedRange(player->speedRanges()[0].id));
        EXPECT_EQ(player->zoomRanges()[0].scale, 1.5);
        EXPECT_TRUE(player->zoomToCursor());
    }
}

TEST_F(TimelinePlayerItemEditsTest, ZoomRangeEditsClampAndRefuseAsAWhole)
{
    auto player = open(plain(30, { region(0, 30) }));
    player->addZoomRange(10, 2);
    const Uuid id = player->zoomRanges().at(0).id;
    // Returns a copy read at the time of the call, so every check sees the state after the latest
    // edit and holds no reference into a list that an edit may replace.
    const auto stored = [&] { return player->sessionInfo()->editState.zoomRanges->at(0); };

    // A scale is limited to 1 to 3: 5 is stored as 3, and 0.5 as 1.
    player->setZoomRangeScale(id, 5);
    EXPECT_EQ(stored().scale, 3);
    player->setZoomRangeScale(id, 0.5);
    EXPECT_EQ(stored().scale, 1);
    // Each axis is limited to 0 to 1 by itself, so -0.2 becomes 0 and 1.4 becomes 1. Clearing the
    // offset with no value is different from storing a zero point.
    player->setZoomRangeTargetOffset(id, Point { -0.2, 1.4 });
    EXPECT_EQ(stored().targetOffset, (Point { 0, 1 }));
    player->setZoomRangeTargetOffset(id, std::nullopt);
    EXPECT_FALSE(stored().targetOffset);
    // The setter for a single range does not limit the fade, while the setter for all ranges
    // stores the same 5 as 2.
    player->setZoomRangeFadeInDuration(id, 5);
    EXPECT_EQ(stored().fadeInDuration, 5.0) << "one range: as given";

    // The range covers 10 to 12, so moving the end to 11 leaves the shortest length that is
    // accepted.
    player->resizeZoomRange(id, std::nullopt, 11);
    EXPECT_NEAR(stored().sourceEnd, 11, 1e-9) << "exactly 1 s";
    // 9 to 9.99 is 0.99 s, just under the minimum. The start at 9 would fit with the old end at
    // 11, which shows that the two values are judged as a pair.
    player->resizeZoomRange(id, 9, 9.99);
    EXPECT_NEAR(stored().sourceStart, 10, 1e-9) << "a refused end discards the start too";
    EXPECT_NEAR(stored().sourceEnd, 11, 1e-9);

    const std::size_t steps = player->undoStack().size();
    player->toggleZoomRangeEnabled(Uuid::random());
    EXPECT_EQ(player->undoStack().size(), steps) << "an unknown id records no step";

    // This is the sole range, so disabling it also turns zoom off for the session as a whole.
    player->toggleZoomRangeEnabled(id);
    EXPECT_FALSE(player->zoomToCursor());
    EXPECT_FALSE(player->compositorConfig()->lock()->applyZoom);
    EXPECT_EQ(player->compositorConfig()->lock()->zoomRanges().size(), 1u) << "disabled ranges stay in the config";
}

TEST_F(TimelinePlayerItemEditsTest, AllRangeSettersRecordNothingWhenNothingChanges)
{
    auto player = open(plain(30, { region(0, 30) }));
    player->addZoomRange(2, 2);
    player->addZoomRange(8, 2);
    // Brings both ranges to the same scale first, so that the next call differs from the stored
    // values by 0.0005 alone, which counts as no change.
    player->setAllZoomRangeScales(2);
    const std::size_t steps = player->undoStack().size();
    player->setAllZoomRangeScales(2.0005);
    player->setAllZoomRangeFadeInDurations(0.5); // the default of an unset value
    // No pan duration was set on these ranges, so this too equals the default of an unset value,
    // and added ranges start enabled.
    player->setAllZoomRangePanDurations(0.25);
    player->setAllZoomRangesEnabled(true);
    EXPECT_EQ(player->undoStack().size(), steps);

    player->setAllZoomRangeFadeInDurations(5);
    // Two ranges change, but the setter records a single step, so one undo reverts them together.
    EXPECT_EQ(player->undoStack().size(), steps + 1);
    for (const ZoomRange& range : *player->sessionInfo()->editState.zoomRanges)
        EXPECT_EQ(range.fadeInDuration, 2.0) << "clamped, and stored in every range";
}

TEST_F(TimelinePlayerItemEditsTest, DeletingSelectsAsEachKindSays)
{
    auto player = open(plain(30, { region(0, 30) }));
    player->addZoomRange(2, 2);
    player->addSpeedRange(8, 2, 2);
    const Uuid zoom = player->zoomRanges()[0].id;
    const Uuid speed = player->speedRanges()[0].id;
    // Adding the speed range took the selection, so the zoom range has to be selected again before
    // its deletion can show what happens to a selected item.
    player->select(TimelineSelection::zoomRange(zoom));
    player->deleteZoomRange(zoom);
    EXPECT_FALSE(player->selection());
    player->select(TimelineSelection::speedRange(speed));
    player->deleteSpeedRange(Uuid::random());
    EXPECT_EQ(player->selection(), TimelineSelection::speedRange(speed)) << "another one keeps it";
    // Deleting the selected speed range falls back to the screen track, whereas deleting the
    // selected zoom range above left nothing selected.
    player->deleteSpeedRange(speed);
    EXPECT_EQ(player->selection(), TimelineSelection::track(TrackID::screen));
}

TEST_F(TimelinePlayerItemEditsTest, SpeedEditsClampRebuildAndStampTheSave)
{
    auto player = open(plain(30, { region(0, 30) }));
    player->addSpeedRange(10, 3, 2);
    const Uuid id = player->speedRanges()[0].id;
    const auto stored = [&] { return player->sessionInfo()->editState.speedRanges->at(0); };
    // Speed is limited to 0.25 to 4, so 10 is stored as 4 and 0.1 as 0.25.
    player->setSpeedRangeSpeed(id, 10);
    EXPECT_EQ(stored().speed, 4);
    player->setSpeedRangeSpeed(id, 0.1);
    EXPECT_EQ(stored().speed, 0.25);
    // The range starts at 10, so an end at 10.5 gives the shortest accepted length of 0.5 s. The
    // next call asks for 0.49 s and leaves the end where it was.
    player->resizeSpeedRange(id, std::nullopt, 10.5);
    EXPECT_NEAR(stored().sourceEnd, 10.5, 1e-9);
    player->resizeSpeedRange(id, std::nullopt, 10.49);
    EXPECT_NEAR(stored().sourceEnd, 10.5, 1e-9);
    // Enabling or disabling a speed range changes how long the composition plays, so the toggle
    // has to reach the builder again. The test asks for more calls, not for an exact number.
    const std::size_t builds = fakes.builder->calls.size();
    player->toggleSpeedRangeEnabled(id);
    EXPECT_GT(fakes.builder->calls.size(), builds) << "rebuilt";
    // Saving finishes later than the edit, so the time stamp can be compared once the pending
    // saves are done. It comes from the fake clock.
    ASSERT_TRUE(player->waitForSaves());
    EXPECT_EQ(player->lastSavedAt(), fakes.now);
}

TEST_F(TimelinePlayerItemEditsTest, ExpandedLaneCount)
{
    auto player = open(plain(30, { region(0, 30) }));
    EXPECT_EQ(player->expandedLaneCount(), 0);
    player->toggleExpandedLanes(TrackID::mic);
    EXPECT_EQ(player->expandedLaneCount(), 1);
    for (TrackID track : { TrackID::screen, TrackID::camera, TrackID::systemAudio })
        player->toggleExpandedLanes(track);
    // The mic alone gave 1 and the total is 5, so the other three tracks add 4 between them. The
    // lane count is therefore not the number of expanded tracks.
    EXPECT_EQ(player->expandedLaneCount(), 2 + 1 + 1 + 1);
    ASSERT_TRUE(player->waitForSaves());
    // Reads the document back from disk, which proves that the lanes are saved even though they
    // record no undo step.
    EXPECT_EQ(SessionLoader::loadEditState(player->sessionInfo()->folderURL, 0).editState.expandedLanes,
        player->expandedLanes());
    EXPECT_TRUE(player->undoStack().empty()) << "lanes are not undoable";
}

// ---- Camera keyframes ------------------------------------------------------------------

TEST_F(TimelinePlayerItemEditsTest, UndoingACameraEditGivesBackTheRecordingWithItsIds)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.camera = true;
    spec.cameraPiPEvents = R"([{"t": 1.0, "x": 0.9, "y": 0.9}, {"t": 5.0, "x": 0.2, "y": 0.2}])";
    auto player = open(spec);
    // A copy, not a reference, so it still holds the loaded keyframes and ids after the edits
    // below.
    const auto recorded = player->cameraPiPKeyframes();
    ASSERT_EQ(recorded.size(), 2u);

    player->updateCameraPiPKeyframePosition(recorded[1].id, 0.4, 0.6);
    ASSERT_EQ(player->cameraPiPKeyframes().size(), 2u);
    EXPECT_EQ(player->cameraPiPKeyframes()[1].id, recorded[1].id) << "ids survive the edit";
    EXPECT_EQ(player->cameraPiPKeyframes()[1].x, 0.4);
    EXPECT_EQ(player->sessionInfo()->cameraPiPEvents[1].x, 0.4) << "what preview and export use";

    // The whole list is compared, ids included. A keyframe rebuilt from the recording with fresh
    // ids would have the right position and still fail here, and selections or a redo that refer
    // to the old id would miss it.
    player->undo();
    EXPECT_EQ(player->cameraPiPKeyframes(), recorded);
    EXPECT_EQ(player->sessionInfo()->cameraPiPEvents, player->sessionInfo()->recordedCameraPiPEvents);
    player->redo();
    EXPECT_EQ(player->cameraPiPKeyframes()[1].x, 0.4);
    EXPECT_EQ(player->cameraPiPKeyframes()[1].id, recorded[1].id);

    player->deleteCameraPiPKeyframe(recorded[0].id);
    ASSERT_EQ(player->cameraPiPKeyframes().size(), 1u);
    // With one keyframe left the delete is refused, so the list does not become empty.
    player->deleteCameraPiPKeyframe(player->cameraPiPKeyframes()[0].id);
    EXPECT_EQ(player->cameraPiPKeyframes().size(), 1u) << "the last keyframe stays";
}

TEST_F(TimelinePlayerItemEditsTest, CameraKeyframesAddAtTheInterpolatedPosition)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.camera = true;
    auto player = open(spec);
    // There is no recorded position and no keyframe to interpolate from, so the first one lands in
    // the middle, at 0.5.
    player->addCameraPiPKeyframe(3);
    ASSERT_EQ(player->cameraPiPKeyframes().size(), 1u);
    EXPECT_EQ(player->cameraPiPKeyframes()[0].x, 0.5);
    player->addCameraPiPKeyframe(9);
    player->updateCameraPiPKeyframePosition(player->cameraPiPKeyframes()[1].id, 0.9, 0.1);
    EXPECT_EQ(player->cameraPiPPosition(1), (Point { 0.5, 0.5 })) << "before the first";
    EXPECT_EQ(player->cameraPiPPosition(9), (Point { 0.9, 0.1 })) << "at the last";
    // The curve belongs to the left keyframe and shapes the segment up to the next one.
    const EasingCurve easeIn { 0.42, 0, 1, 1 };
    player->setCameraPiPKeyframeCurve(player->cameraPiPKeyframes()[0].id, easeIn);
    // 6 s is halfway between 3 and 9, so linear progress would be 0.5 and x would be 0.5 + 0.4 *
    // 0.5 = 0.7. The ease-in curve is only about 0.32 of the way there, which gives x near 0.63.
    // The new keyframe is found at index 1 because the list is ordered by time.
    player->addCameraPiPKeyframe(6);
    const double eased = easedProgress(0.5, easeIn);
    EXPECT_NEAR(player->cameraPiPKeyframes()[1].x, 0.5 + 0.4 * eased, 1e-9) << "the eased position, not 0.7";
}

TEST_F(TimelinePlayerItemEditsTest, BubbleDragEightyMillisecondsAfterAKeyframe)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.camera = true;
    spec.cameraPiPEvents = R"([{"t": 2.0, "x": 0.9, "y": 0.9}])";
    auto player = open(spec);
    // Copies the events out of the shared config, so they can be counted after the access to it
    // has ended.
    const auto liveEvents = [&] { return player->compositorConfig()->lock()->sortedCameraPiPEvents().items(); };
    player->seek(2);
    // With false the drag is still going on and changes the live events; true ends it and writes a
    // keyframe.
    player->moveCameraPiP(false, 0.9, 0.9);
    const std::size_t live = liveEvents().size();
    player->seek(2.03);
    player->moveCameraPiP(false, 0.8, 0.8);
    EXPECT_EQ(liveEvents().size(), live) << "0.03 s after an event: that event moves";
    player->seek(2.08);
    player->moveCameraPiP(false, 0.3, 0.3);
    EXPECT_EQ(liveEvents().size(), live + 1) << "0.08 s is more than 0.05 s: a new live event";
    // Taken after the live moves, so the next check counts the step of the finished drag alone.
    const std::size_t steps = player->undoStack().size();
    // The finished drag looks for a keyframe within 0.1 s, a wider window than the 0.05 s of the
    // live events. 2.08 is 0.08 s after the keyframe at 2, so that keyframe moves although the
    // live drag had needed a new event.
    player->moveCameraPiP(true, 0.3, 0.3);
    ASSERT_EQ(player->cameraPiPKeyframes().size(), 1u) << "the keyframe within 0.1 s is reused";
    EXPECT_EQ(player->cameraPiPKeyframes()[0].x, 0.3);
    EXPECT_EQ(player->undoStack().size(), steps + 1);

    // 8 s away from the nearest keyframe, so nothing can be reused.
    player->seek(10);
    player->moveCameraPiP(true, 0.6, 0.7);
    ASSERT_EQ(player->cameraPiPKeyframes().size(), 2u);
    EXPECT_EQ(player->cameraPiPKeyframes()[1].x, 0.6);
    EXPECT_EQ(player->cameraPiPKeyframes()[1].y, 0.7);
    EXPECT_EQ(player->undoStack().size(), steps + 2) << "a new keyframe where the drag ended: one step";
    player->undo();
    EXPECT_EQ(player->cameraPiPKeyframes().size(), 1u) << "one undo takes the whole drag back";
}

// ---- Volume keyframes, the mix and the tracks ----------------------------------------------

TEST_F(TimelinePlayerItemEditsTest, VolumeKeyframesStartAtTheTrackLevelAndRampLinearly)
{
    auto player = open(plain(30, { region(0, 30) }));
    player->setTrackVolume(TrackID::mic, 0.8f);
    // The first keyframe of a track brings a second one at 0 s. Both take the track volume of 0.8,
    // so adding it leaves the sound as it was.
    player->addVolumeKeyframe(TrackID::mic, 10);
    const auto stored = [&] { return player->sessionInfo()->editState.volumeKeyframes->at(TrackID::mic); };
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].t, 0);
    EXPECT_EQ(stored()[1].t, 10);
    EXPECT_EQ(stored()[0].volume, 0.8f);
    EXPECT_EQ(stored()[1].volume, 0.8f);

    const auto& published = player->volumeKeyframesPerTrack().at(TrackID::mic);
    player->setVolumeKeyframeVolume(TrackID::mic, published[0].id, 0);
    player->setVolumeKeyframeVolume(TrackID::mic, player->volumeKeyframesPerTrack().at(TrackID::mic)[1].id, 1);
    // Halfway between volume 0 at 0 s and volume 1 at 10 s, so the new keyframe gets 0.5.
    player->addVolumeKeyframe(TrackID::mic, 5);
    EXPECT_FLOAT_EQ(stored()[1].volume, 0.5f) << "linear, so adding one changes nothing audible";

    const Uuid middle = player->volumeKeyframesPerTrack().at(TrackID::mic)[1].id;
    // Moving limits the volume to 2, while the volume setter below keeps 2.5.
    player->moveVolumeKeyframe(TrackID::mic, middle, 5, 2.5f);
    EXPECT_EQ(stored()[1].volume, 2.0f);
    player->setVolumeKeyframeVolume(TrackID::mic, middle, 2.5f);
    EXPECT_EQ(stored()[1].volume, 2.5f) << "stored as given";
    EXPECT_EQ(volumeGain(2.5f), volumeGain(2.0f)) << "and played as 2";

    // Going from 5 s to 12 s passes the keyframe at 10 s. The list is sorted again, so the same id
    // is now at index 2, and callers should hold on to ids rather than indexes.
    player->moveVolumeKeyframe(TrackID::mic, middle, 12, 1);
    EXPECT_EQ(stored()[2].id, middle) << "moved past its neighbour";
}

TEST_F(TimelinePlayerItemEditsTest, LastVolumeKeyframeStaysAndDeletingClearsItsSelection)
{
    auto player = open(plain(30, { region(0, 30) }));
    player->addVolumeKeyframe(TrackID::systemAudio, 4);
    // Read afresh on each call, since deleting shifts the indexes. The single add above already
    // left two keyframes, at 0 s and 4 s.
    const auto ids = [&] {
        std::vector<Uuid> result;
        for (const auto& keyframe : player->volumeKeyframesPerTrack().at(TrackID::systemAudio))
            result.push_back(keyframe.id);
        return result;
    };
    player->select(TimelineSelection::volumeKeyframe(TrackID::systemAudio, ids()[1]));
    player->deleteVolumeKeyframe(TrackID::systemAudio, ids()[1]);
    EXPECT_FALSE(player->selection());
    const Uuid last = ids()[0];
    player->select(TimelineSelection::volumeKeyframe(TrackID::systemAudio, last));
    player->deleteVolumeKeyframe(TrackID::systemAudio, last);
    EXPECT_EQ(ids().size(), 1u);
    EXPECT_TRUE(player->selection()) << "the last keyframe and its selection stay";
}

TEST_F(TimelinePlayerItemEditsTest, GainTable)
{
    // Levels map to decibels, with a steeper slope below 1 than above it: 0.5 is -15 dB, or
    // 0.1778, while 1.5 is +10 dB, or 3.1623. Near zero the curve approaches -30 dB, about 0.0316,
    // so level 0 needs its own case to be silent. Levels below 0 count as 0 and levels above 2 as
    // 2.
    const std::pair<float, float> cases[] = {
        { 1.0f, 1.0f },
        { 0.5f, 0.1778f },
        { 0.001f, 0.0317f },
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { 1.5f, 3.1623f },
        { 2.0f, 10.0f },
        { 100.0f, 10.0f },
    };
    for (const auto& [level, gain] : cases)
        EXPECT_NEAR(volumeGain(level), gain, 1e-3) << level;
}

TEST_F(TimelinePlayerItemEditsTest, MixRampsOnThePlayedAxisAsTheExportPlacesThem)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    // Recording seconds 2 to 6 play at double speed. All three keyframes lie after that range, so
    // each one plays 2 s earlier than its recorded time.
    spec.edits->speedRanges = std::vector<SpeedRange> { SpeedRange { Uuid::random(), 2, 6, 2, true } };
    spec.edits->volumeKeyframes = std::map<TrackID, std::vector<VolumeKeyframe>> { { TrackID::mic,
        { VolumeKeyframe { Uuid::random(), 8, 1, EasingCurve { 0.42, 0, 0.58, 1 } },
            VolumeKeyframe { Uuid::random(), 10, 0.5f, std::nullopt },
            VolumeKeyframe { Uuid::random(), 12, 0, std::nullopt } } } };
    auto player = open(spec);
    const int mic = *player->compositionResult()->micTrackID;
    const auto ramps = rampsOf(player->makeAudioMix(), mic);
    // A mix ramps in straight lines, so an eased segment is approximated by 16 short ones. The
    // first keyframe carries the curve; the second has none and needs a single ramp.
    ASSERT_EQ(ramps.size(), 16u + 1u) << "16 for the eased segment, 1 for the straight one";
    // 4 s at 2x play in 2 s: the keyframe at 8 s plays at 6 s, as exported.
    EXPECT_NEAR(ramps.front().startSeconds, 6, 1.0 / 600);
    // The last keyframe at 12 s plays at 10 s, by the same shift of 2 s.
    EXPECT_NEAR(ramps.back().endSeconds, 10, 1.0 / 600);

    // The export places the same ramps at the same times.
    EffectsExporter exporter(*player->sessionInfo(), Clock::system());
    EffectsExporter::AudioMixSettings settings;
    // Hands the exporter the speed ranges of the built composition, so preview and export convert
    // recording times with the same data.
    settings.speedRanges = player->compositionResult()->speedRanges;
    const auto exported
        = rampsOf(exporter.makeAudioMix(player->compositionResult()->composition,
                      { player->compositionResult()->systemAudioTrackID, mic, std::nullopt, std::nullopt }, settings),
            mic);
    // Equal counts are required first, because the loop indexes both lists together.
    ASSERT_EQ(exported.size(), ramps.size());
    for (std::size_t i = 0; i < ramps.size(); ++i) {
        EXPECT_NEAR(exported[i].startSeconds, ramps[i].startSeconds, 1e-9) << i;
        EXPECT_NEAR(exported[i].endSeconds, ramps[i].endSeconds, 1e-9) << i;
        EXPECT_NEAR(exported[i].endVolume, ramps[i].endVolume, 1e-6) << i;
    }

    player->toggleTrackMute(TrackID::mic);
    EXPECT_TRUE(rampsOf(player->makeAudioMix(), mic).empty()) << "a muted track ignores its keyframes";
    // 7 s lies inside the first ramp, between 6 and 8, where the keyframes would be audible. Zero
    // here shows that the mute wins over them.
    EXPECT_EQ(player->makeAudioMix()->parameters(mic)->volumeAt(7), 0.0f);
}

TEST_F(TimelinePlayerItemEditsTest, MutesAreStoredAndTheCameraRedrawsInPlace)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.camera = true;
    auto player = open(spec);
    player->seek(4);
    FakePlayer& video = *fakes.player();
    // Forgets the seek to 4 s, so the count below covers the redraw alone.
    video.clearSeeks();
    player->toggleTrackMute(TrackID::camera);
    EXPECT_TRUE(player->compositorConfig()->lock()->isCameraMuted);
    // Muting the camera redraws the paused frame with two seeks that arrive through the event
    // loop, and the playhead must still be at 4 s afterwards.
    ASSERT_TRUE(processEventsUntil([&] { return video.seeks().size() == 2; }));
    EXPECT_EQ(player->currentTime(), 4);
    player->toggleTrackMute(TrackID::camera);
    ASSERT_TRUE(player->waitForSaves());
    // Unmuting stores toggles with an empty list, which is different from a document that has no
    // toggles at all.
    const auto toggles = SessionLoader::loadEditState(player->sessionInfo()->folderURL, 0).editState.trackToggles;
    ASSERT_TRUE(toggles) << "present";
    EXPECT_TRUE(toggles->mutedTrackIds.empty());
    // Takes back the unmute, so the camera is muted again.
    player->undo();
    EXPECT_TRUE(player->tracks().back().isMuted);
}

// A document without track toggles has nothing muted: undoing the first mute
// and the first camera hide unmutes the tracks, the mix and the camera, and
// the next mute stores only itself.
TEST_F(TimelinePlayerItemEditsTest, UndoingTheFirstMuteOrHideLeavesNothingMuted)
{
    SessionSpec spec = plain(30, { region(0, 30) });
    spec.camera = true;
    auto player = open(spec);
    // The case depends on starting without toggles. With a stored list, the undo below would
    // return to that list instead.
    ASSERT_FALSE(player->sessionInfo()->editState.trackToggles);
    const int mic = *player->compositionResult()->micTrackID;
    // A missing track is reported as a failure, because the returned false alone would pass for an
    // unmuted track.
    const auto isMuted = [&](TrackID id) {
        for (const TrackState& track : player->tracks())
            if (track.id == id)
                return track.isMuted;
        ADD_FAILURE() << "no track";
        return false;
    };

    player->toggleTrackMute(TrackID::mic);
    player->toggleTrackMute(TrackID::camera);
    ASSERT_TRUE(isMuted(TrackID::mic));
    ASSERT_TRUE(player->compositorConfig()->lock()->isCameraMuted);
    // Steps come back in reverse order: the camera first, then the microphone.
    player->undo();
    EXPECT_FALSE(isMuted(TrackID::camera));
    EXPECT_FALSE(player->compositorConfig()->lock()->isCameraMuted) << "the camera shows again";
    player->undo();
    EXPECT_FALSE(player->sessionInfo()->editState.trackToggles);
    EXPECT_FALSE(isMuted(TrackID::mic));
    EXPECT_EQ(player->makeAudioMix()->parameters(mic)->volumeAt(5), 1.0f) << "the preview plays the microphone";

    player->redo();
    EXPECT_TRUE(isMuted(TrackID::mic));
    // Returns to the state without toggles after the microphone has been muted twice. If the
    // player kept its mute on the live track, the next toggle would save the microphone along with
    // the system audio.
    player->undo();
    player->toggleTrackMute(TrackID::systemAudio);
    ASSERT_TRUE(player->waitForSaves());
    const auto toggles = SessionLoader::loadEditState(player->sessionInfo()->folderURL, 0).editState.trackToggles;
    ASSERT_TRUE(toggles);
    EXPECT_EQ(toggles->mutedTrackIds, std::vector<TrackID> { TrackID::systemAudio }) << "no stale mute is stored";
}

// ---- Waveforms --------------------------------------------------------------------------

TEST(WaveformLevelsTest, BinCountsSilenceAndNormalisation)
{
    struct Case {
        std::int64_t frames;
        std::size_t levels;
    };
    // The frames in a bin are the frames divided by 500, rounded down, and an incomplete last bin
    // is dropped. 999 frames give 1 per bin and 999 levels; 1499 give 2 per bin and 749 levels,
    // with one frame left over. From 500 frames up, the count thus stays between 500 and 999.
    for (const Case c : { Case { 1000, 500 }, Case { 999, 999 }, Case { 1499, 749 }, Case { 100'000, 500 } }) {
        WaveformLevels levels(c.frames, 500);
        // Samples are interleaved, so stereo needs two per frame.
        const std::vector<float> stereo(std::size_t(c.frames) * 2, 0.25f);
        levels.add(stereo, 2);
        EXPECT_EQ(levels.levels().size(), c.levels) << c.frames;
    }
    // The peak is 0 here, so scaling by it must not divide by zero and turn the levels into NaN.
    WaveformLevels silent(1000, 500);
    silent.add(std::vector<float>(2000, 0.0f), 2);
    for (float level : silent.levels())
        EXPECT_EQ(level, 0.0f);
    WaveformLevels half(1000, 500);
    std::vector<float> frames(1000, 0.1f);
    // With 2 frames per bin these two fill bin 300 completely. It becomes the loudest and scales
    // to 1, and the others become 0.1 / 0.5 = 0.2.
    frames[600] = frames[601] = 0.5f;
    half.add(frames, 1);
    const auto levels = half.levels();
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 1.0f);
    EXPECT_NEAR(levels[0], 0.2f, 1e-6);
}

TEST_F(TimelinePlayerItemEditsTest, WaveformsOfTheStemsFollowTheKeptRegions)
{
    SessionSpec spec = plain(9, { region(0, 3), region(6, 9) });
    spec.mic = false; // "mic.m4a" is there, but no microphone track
    const fs::path path = folder("waves");
    writeSession(path, spec);
    ASSERT_EQ(fixtures::writeSine((path / "system_audio.m4a").string(), 9, 440), "");
    ASSERT_EQ(fixtures::writeSine((path / "mic.m4a").string(), 9, 440), "");
    // The player is built by hand because the sound files have to be written between creating the
    // session folder and loading it.
    TimelinePlayer player(fakes.services());
    QCoro::waitFor(player.loadSession(path));
    // Loading the session does not wait for the waveforms, so they need a wait of their own.
    QCoro::waitFor(player.waitForWaveforms());
    ASSERT_TRUE(player.sourceSystemAudioWaveform());
    const std::size_t source = player.sourceSystemAudioWaveform()->samples.size();
    EXPECT_GE(source, 500u);
    EXPECT_LT(source, 1000u);
    ASSERT_TRUE(player.systemAudioWaveform());
    // 6 of 9 seconds are kept, so two thirds of the source samples remain. The tolerance of 2
    // samples leaves room for rounding at the region edges.
    EXPECT_NEAR(double(player.systemAudioWaveform()->samples.size()), source * 2.0 / 3, 2);
    EXPECT_FALSE(player.micWaveform());
    // The cut waveform is checked right after the undo, without another wait, so it has to follow
    // region edits at once from the levels already loaded.
    player.moveRegionBoundary(0, 4);
    player.undo();
    EXPECT_NEAR(double(player.systemAudioWaveform()->samples.size()), source * 2.0 / 3, 2);
}

} // namespace
