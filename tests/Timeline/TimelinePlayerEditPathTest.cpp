// The edit path of TimelinePlayer: every undoable operation records exactly
// one undo step (none where nothing changes), "edits.json" holds the new
// document once the writer is done, undo gives back the previous file byte for
// byte and redo the edited one; and the writer: off the main thread, newest
// document first, failures published until a write succeeds, nothing lost when
// the window closes or the application quits.
#include <condition_variable>
#include <expected>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <mutex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "Model/EditStateCoding.h"
#include "Platform/System/Analytics.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A folder nobody may write into, root included (permissions do not bind
// root, so the immutable flag is set too); writable again when it goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder)
        : m_folder(std::move(folder))
    {
        ::chmod(m_folder.c_str(), 0555);
        if (writable())
            setImmutable(true);
        m_readOnly = !writable();
    }
    ~ReadOnlyFolder()
    {
        setImmutable(false);
        ::chmod(m_folder.c_str(), 0755);
    }
    bool readOnly() const { return m_readOnly; }

private:
    bool writable() const
    {
        const fs::path probe = m_folder / ".probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    void setImmutable(bool on) const
    {
        const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    fs::path m_folder;
    bool m_readOnly = false;
};

// A save that holds its first write until released, counting every write.
struct GatedSave {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    bool firstStarted = false;
    int writes = 0;

    std::expected<void, SessionFileError> operator()(const EditState& state, const fs::path& folder)
    {
        {
            std::unique_lock lock(mutex);
            ++writes;
            firstStarted = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !held; });
        }
        return SessionLoader::saveEditState(state, folder);
    }
    // Holds the next write (the first from now on).
    void hold()
    {
        std::lock_guard lock(mutex);
        held = true;
        firstStarted = false;
    }
    void waitForFirstWrite()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstStarted; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
};

class TimelinePlayerEditPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Analytics::setShared(&analytics);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { Analytics::setShared(nullptr); }

    fs::path folder() const { return fs::path(dir.path().toStdString()) / "session"; }
    fs::path edits() const { return folder() / "edits.json"; }

    void load(TimelinePlayer& player, SessionSpec spec)
    {
        writeSession(folder(), spec);
        QCoro::waitFor(player.loadSession(folder()));
        ASSERT_TRUE(player.waitForSaves());
    }
    static SessionSpec twoRegions()
    {
        SessionSpec spec;
        spec.duration = 40;
        spec.systemAudio = true;
        spec.mic = true;
        spec.edits = editsWithRegions({ region(0, 15), region(20, 40) });
        // One item of every kind the operations address.
        spec.edits->zoomRanges = std::vector<ZoomRange> { zoomRange(2, 4) };
        spec.edits->speedRanges = std::vector<SpeedRange> { SpeedRange { Uuid::random(), 22, 24, 2, true } };
        spec.edits->volumeKeyframes = std::map<TrackID, std::vector<VolumeKeyframe>> { { TrackID::mic,
            { VolumeKeyframe { Uuid::random(), 0, 1, std::nullopt },
                VolumeKeyframe { Uuid::random(), 5, 0.5f, std::nullopt } } } };
        spec.camera = true;
        spec.cameraPiPEvents = R"([{"t": 1.0, "x": 0.9, "y": 0.9}, {"t": 5.0, "x": 0.2, "y": 0.2}])";
        spec.edits->expandedLanes = ExpandedLanes {};
        Annotation annotation;
        annotation.id = Uuid::random();
        annotation.shape = AnnotationShape::text({ 0.1, 0.1 }, { 0.3, 0.1 });
        annotation.sourceStart = 3;
        annotation.sourceEnd = 5;
        spec.edits->annotations = std::vector { annotation };
        Subtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.sourceStart = 6;
        subtitle.sourceEnd = 8;
        subtitle.text = "two words";
        subtitle.words = std::vector<SubtitleWord> { { "two", 6, 6.8 }, { "words", 7, 7.9 } };
        spec.edits->subtitles = std::vector { subtitle };
        spec.keystrokeEvents = R"([{"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 2, "keyCode": 0,
            "keyType": "key", "displayString": "A", "velocity": 0.5},
            {"id": "7F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 9, "keyCode": 49, "keyType": "space",
            "displayString": "Space", "velocity": 1}])";
        return spec;
    }

    TestHome home;
    QTemporaryDir dir;
    RecordingAnalytics analytics;
    TestServices fakes;
};

// ---- The edit-path invariant over every undoable operation ----------------------------

Uuid zoomId(const TimelinePlayer& p)
{
    return p.zoomRanges().at(0).id;
}
Uuid speedId(const TimelinePlayer& p)
{
    return p.speedRanges().at(0).id;
}
Uuid cameraId(const TimelinePlayer& p)
{
    return p.cameraPiPKeyframes().at(1).id;
}
Uuid volumeId(const TimelinePlayer& p)
{
    return p.volumeKeyframesPerTrack().at(TrackID::mic).at(1).id;
}

Uuid annotationId(const TimelinePlayer& p)
{
    return p.annotations().at(0).id;
}
Uuid subtitleId(const TimelinePlayer& p)
{
    return p.subtitles().at(0).id;
}
Uuid keystrokeId(const TimelinePlayer& p)
{
    return p.keystrokeEvents().at(0).id;
}
const AnnotationShape kArrow = AnnotationShape::arrow({ 0.1, 0.2 }, { 0.5, 0.6 });
const AnnotationColor kBlue { 0, 0, 1, 1 };

struct Operation {
    const char* name;
    std::function<void(TimelinePlayer&)> run;
    int undoSteps; // steps it records (undone together)
    bool changes; // whether the document changes
};

std::vector<Operation> undoableOperations()
{
    return {
        { "moveRegionBoundary", [](TimelinePlayer& p) { p.moveRegionBoundary(0, 12); }, 1, true },
        { "moveRegionBoundary, too short", [](TimelinePlayer& p) { p.moveRegionBoundary(0, 0.05); }, 1, false },
        { "moveRegionBoundary, no such region", [](TimelinePlayer& p) { p.moveRegionBoundary(4, 3); }, 1, false },
        { "applyTrim",
            [](TimelinePlayer& p) {
                p.enterTrimMode();
                p.updateTrimRegion(3, 8);
                p.applyTrim(false);
            },
            1, true },
        { "applyTrim, too little left without force",
            [](TimelinePlayer& p) {
                p.enterTrimMode();
                p.updateTrimRegion(2, 33);
                p.applyTrim(false);
            },
            0, false },
        { "applyTrim, everything",
            [](TimelinePlayer& p) {
                p.enterTrimMode();
                p.updateTrimRegion(0, 35);
                p.applyTrim(true);
            },
            1, false },
        // Zoom ranges (the fixture has one, at 2 s).
        { "addZoomRange", [](TimelinePlayer& p) { p.addZoomRange(5, 2); }, 1, true },
        { "addZoomRange at the end", [](TimelinePlayer& p) { p.addZoomRange(35, 2); }, 1, true },
        { "deleteZoomRange", [](TimelinePlayer& p) { p.deleteZoomRange(zoomId(p)); }, 1, true },
        { "deleteZoomRange, unknown", [](TimelinePlayer& p) { p.deleteZoomRange(Uuid::random()); }, 1, false },
        { "moveZoomRange", [](TimelinePlayer& p) { p.moveZoomRange(zoomId(p), 14); }, 1, true },
        { "resizeZoomRange", [](TimelinePlayer& p) { p.resizeZoomRange(zoomId(p), 1, std::nullopt); }, 1, true },
        { "resizeZoomRange, too short", [](TimelinePlayer& p) { p.resizeZoomRange(zoomId(p), std::nullopt, 2.5); }, 1,
            false },
        { "setZoomRangeScale", [](TimelinePlayer& p) { p.setZoomRangeScale(zoomId(p), 2.5); }, 1, true },
        { "toggleZoomRangeEnabled", [](TimelinePlayer& p) { p.toggleZoomRangeEnabled(zoomId(p)); }, 1, true },
        { "setZoomRangeTargetOffset",
            [](TimelinePlayer& p) {
                p.setZoomRangeTargetOffset(zoomId(p), Point { 0.2, 0.3 });
            },
            1, true },
        { "setZoomRangeFadeInCurve",
            [](TimelinePlayer& p) {
                p.setZoomRangeFadeInCurve(zoomId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            1, true },
        { "setZoomRangeFadeOutCurve",
            [](TimelinePlayer& p) {
                p.setZoomRangeFadeOutCurve(zoomId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            1, true },
        { "setZoomRangeFadeInDuration", [](TimelinePlayer& p) { p.setZoomRangeFadeInDuration(zoomId(p), 1); }, 1,
            true },
        { "setZoomRangeFadeOutDuration", [](TimelinePlayer& p) { p.setZoomRangeFadeOutDuration(zoomId(p), 1); }, 1,
            true },
        { "setZoomRangePanDuration", [](TimelinePlayer& p) { p.setZoomRangePanDuration(zoomId(p), 0.5); }, 1, true },
        { "setAllZoomRangesEnabled, unchanged", [](TimelinePlayer& p) { p.setAllZoomRangesEnabled(true); }, 0, false },
        { "setAllZoomRangesEnabled", [](TimelinePlayer& p) { p.setAllZoomRangesEnabled(false); }, 1, true },
        { "setAllZoomRangeScales", [](TimelinePlayer& p) { p.setAllZoomRangeScales(2); }, 1, true },
        { "setAllZoomRangeFadeInDurations", [](TimelinePlayer& p) { p.setAllZoomRangeFadeInDurations(1); }, 1, true },
        { "setAllZoomRangeFadeOutDurations", [](TimelinePlayer& p) { p.setAllZoomRangeFadeOutDurations(1); }, 1, true },
        { "setAllZoomRangePanDurations", [](TimelinePlayer& p) { p.setAllZoomRangePanDurations(0.5); }, 1, true },
        { "regenerateZoomRanges", [](TimelinePlayer& p) { p.regenerateZoomRanges(); }, 1, true },
        // Speed ranges (one, at 25 s of the source).
        { "addSpeedRange", [](TimelinePlayer& p) { p.addSpeedRange(3, 3, 2); }, 1, true },
        { "deleteSpeedRange", [](TimelinePlayer& p) { p.deleteSpeedRange(speedId(p)); }, 1, true },
        { "moveSpeedRange", [](TimelinePlayer& p) { p.moveSpeedRange(speedId(p), 2); }, 1, true },
        { "resizeSpeedRange", [](TimelinePlayer& p) { p.resizeSpeedRange(speedId(p), std::nullopt, 25); }, 1, true },
        { "setSpeedRangeSpeed", [](TimelinePlayer& p) { p.setSpeedRangeSpeed(speedId(p), 3); }, 1, true },
        { "toggleSpeedRangeEnabled", [](TimelinePlayer& p) { p.toggleSpeedRangeEnabled(speedId(p)); }, 1, true },
        // Camera keyframes (two recorded positions, no overrides yet).
        { "addCameraPiPKeyframe", [](TimelinePlayer& p) { p.addCameraPiPKeyframe(3); }, 1, true },
        { "updateCameraPiPKeyframePosition",
            [](TimelinePlayer& p) { p.updateCameraPiPKeyframePosition(cameraId(p), 0.3, 0.4); }, 1, true },
        { "moveCameraPiPKeyframe", [](TimelinePlayer& p) { p.moveCameraPiPKeyframe(cameraId(p), 8); }, 1, true },
        { "setCameraPiPKeyframeCurve",
            [](TimelinePlayer& p) {
                p.setCameraPiPKeyframeCurve(cameraId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            1, true },
        { "deleteCameraPiPKeyframe", [](TimelinePlayer& p) { p.deleteCameraPiPKeyframe(cameraId(p)); }, 1, true },
        { "moveCameraPiP, final near a keyframe",
            [](TimelinePlayer& p) {
                p.seek(1.05);
                p.moveCameraPiP(true, 0.1, 0.2);
            },
            1, true },
        { "moveCameraPiP, final away from every keyframe",
            [](TimelinePlayer& p) {
                p.seek(12);
                p.moveCameraPiP(true, 0.1, 0.2);
            },
            1, true },
        // Volume keyframes (two on the microphone) and mutes.
        { "addVolumeKeyframe", [](TimelinePlayer& p) { p.addVolumeKeyframe(TrackID::mic, 6); }, 1, true },
        { "addVolumeKeyframe, first of a track",
            [](TimelinePlayer& p) { p.addVolumeKeyframe(TrackID::systemAudio, 6); }, 1, true },
        { "moveVolumeKeyframe", [](TimelinePlayer& p) { p.moveVolumeKeyframe(TrackID::mic, volumeId(p), 3, 0.5f); }, 1,
            true },
        { "setVolumeKeyframeVolume",
            [](TimelinePlayer& p) { p.setVolumeKeyframeVolume(TrackID::mic, volumeId(p), 0.3f); }, 1, true },
        { "setVolumeKeyframeCurve",
            [](TimelinePlayer& p) {
                p.setVolumeKeyframeCurve(TrackID::mic, volumeId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            1, true },
        { "deleteVolumeKeyframe", [](TimelinePlayer& p) { p.deleteVolumeKeyframe(TrackID::mic, volumeId(p)); }, 1,
            true },
        { "toggleTrackMute", [](TimelinePlayer& p) { p.toggleTrackMute(TrackID::mic); }, 1, true },
        // Annotations (one text box at 3 s).
        { "addAnnotation", [](TimelinePlayer& p) { p.addAnnotation(kArrow, 10, 3); }, 1, true },
        { "deleteAnnotation", [](TimelinePlayer& p) { p.deleteAnnotation(annotationId(p)); }, 1, true },
        { "deleteAnnotation, unknown", [](TimelinePlayer& p) { p.deleteAnnotation(Uuid::random()); }, 1, false },
        { "moveAnnotation", [](TimelinePlayer& p) { p.moveAnnotation(annotationId(p), 14); }, 1, true },
        { "resizeAnnotation", [](TimelinePlayer& p) { p.resizeAnnotation(annotationId(p), 2, std::nullopt); }, 1,
            true },
        { "resizeAnnotation, too short",
            [](TimelinePlayer& p) { p.resizeAnnotation(annotationId(p), std::nullopt, 3.2); }, 1, false },
        { "updateAnnotationShape", [](TimelinePlayer& p) { p.updateAnnotationShape(annotationId(p), kArrow); }, 1,
            true },
        { "updateAnnotationShape after a drag",
            [](TimelinePlayer& p) {
                p.previewAnnotationShape(annotationId(p), AnnotationShape::arrow({ 0, 0 }, { 1, 1 }));
                p.previewAnnotationShape(annotationId(p), kArrow);
                p.updateAnnotationShape(annotationId(p), kArrow);
            },
            1, true },
        { "updateAnnotationStrokeWidth", [](TimelinePlayer& p) { p.updateAnnotationStrokeWidth(annotationId(p), 9); },
            1, true },
        { "updateAnnotationColor", [](TimelinePlayer& p) { p.updateAnnotationColor(annotationId(p), kBlue); }, 1,
            true },
        { "updateAnnotationText", [](TimelinePlayer& p) { p.updateAnnotationText(annotationId(p), "Hi"); }, 1, true },
        { "updateAnnotationFontSize", [](TimelinePlayer& p) { p.updateAnnotationFontSize(annotationId(p), 40); }, 1,
            true },
        { "updateAnnotationFontFamily",
            [](TimelinePlayer& p) { p.updateAnnotationFontFamily(annotationId(p), "serif"); }, 1, true },
        { "updateAnnotationBackgroundColor",
            [](TimelinePlayer& p) { p.updateAnnotationBackgroundColor(annotationId(p), kBlue); }, 1, true },
        { "updateAnnotationTextAlignment",
            [](TimelinePlayer& p) { p.updateAnnotationTextAlignment(annotationId(p), AnnotationTextAlignment::right); },
            1, true },
        { "updateAnnotationVerticalAlignment",
            [](TimelinePlayer& p) {
                p.updateAnnotationVerticalAlignment(annotationId(p), AnnotationVerticalAlignment::top);
            },
            1, true },
        { "updateAnnotationTextCornerRadius",
            [](TimelinePlayer& p) { p.updateAnnotationTextCornerRadius(annotationId(p), 8); }, 1, true },
        { "updateAnnotationBlurFill", [](TimelinePlayer& p) { p.updateAnnotationBlurFill(annotationId(p), true); }, 1,
            true },
        // Subtitles (one of two timed words at 6 s).
        { "deleteSubtitle", [](TimelinePlayer& p) { p.deleteSubtitle(subtitleId(p)); }, 1, true },
        { "moveSubtitle", [](TimelinePlayer& p) { p.moveSubtitle(subtitleId(p), 12); }, 1, true },
        { "moveSubtitle, past the end", [](TimelinePlayer& p) { p.moveSubtitle(subtitleId(p), 34); }, 1, false },
        { "resizeSubtitle", [](TimelinePlayer& p) { p.resizeSubtitle(subtitleId(p), std::nullopt, 9); }, 1, true },
        { "updateSubtitleText", [](TimelinePlayer& p) { p.updateSubtitleText(subtitleId(p), "new"); }, 1, true },
        { "updateSubtitleText after a preview",
            [](TimelinePlayer& p) {
                p.previewSubtitleText(subtitleId(p), "ne");
                p.updateSubtitleText(subtitleId(p), "new");
            },
            1, true },
        { "splitSubtitle", [](TimelinePlayer& p) { p.splitSubtitle(subtitleId(p), 6.9); }, 1, true },
        { "splitSubtitle, at its start", [](TimelinePlayer& p) { p.splitSubtitle(subtitleId(p), 6); }, 1, false },
        { "updateSubtitleFontSize", [](TimelinePlayer& p) { p.updateSubtitleFontSize(subtitleId(p), 50); }, 1, true },
        { "updateSubtitleTextColor", [](TimelinePlayer& p) { p.updateSubtitleTextColor(subtitleId(p), kBlue); }, 1,
            true },
        { "updateSubtitleBackgroundColor",
            [](TimelinePlayer& p) { p.updateSubtitleBackgroundColor(subtitleId(p), kBlue); }, 1, true },
        { "setSubtitleFontSizeForAll", [](TimelinePlayer& p) { p.setSubtitleFontSizeForAll(50); }, 1, true },
        { "setSubtitleFontFamilyForAll", [](TimelinePlayer& p) { p.setSubtitleFontFamilyForAll("serif"); }, 1, true },
        { "setSubtitleTextColorForAll", [](TimelinePlayer& p) { p.setSubtitleTextColorForAll(kBlue); }, 1, true },
        { "setSubtitleBackgroundColorForAll", [](TimelinePlayer& p) { p.setSubtitleBackgroundColorForAll(kBlue); }, 1,
            true },
        { "setSubtitleVerticalPositionForAll", [](TimelinePlayer& p) { p.setSubtitleVerticalPositionForAll(2); }, 1,
            true },
        { "setSubtitleHighlightEnabledForAll", [](TimelinePlayer& p) { p.setSubtitleHighlightEnabledForAll(true); }, 1,
            true },
        { "setSubtitleHighlightColorForAll", [](TimelinePlayer& p) { p.setSubtitleHighlightColorForAll(kBlue); }, 1,
            true },
        // Key presses (two recorded ones, copied in when the session opened).
        { "deleteKeystroke", [](TimelinePlayer& p) { p.deleteKeystroke(keystrokeId(p)); }, 1, true },
        { "deleteKeystroke, unknown", [](TimelinePlayer& p) { p.deleteKeystroke(Uuid::random()); }, 1, false },
        { "moveKeystroke", [](TimelinePlayer& p) { p.moveKeystroke(keystrokeId(p), 12); }, 1, true },
        { "moveKeystroke, past the end", [](TimelinePlayer& p) { p.moveKeystroke(keystrokeId(p), 35); }, 1, false },
        { "updateKeystrokeText", [](TimelinePlayer& p) { p.updateKeystrokeText(keystrokeId(p), "B"); }, 1, true },
        { "toggleKeystrokeEnabled", [](TimelinePlayer& p) { p.toggleKeystrokeEnabled(keystrokeId(p)); }, 1, true },
        // Stylings and playback settings.
        { "commitPlaybackSpeed", [](TimelinePlayer& p) { p.commitPlaybackSpeed(2); }, 1, true },
        { "commitPlaybackSpeed, not a speed", [](TimelinePlayer& p) { p.commitPlaybackSpeed(0); }, 0, false },
        { "commitPreservePitch", [](TimelinePlayer& p) { p.commitPreservePitch(false); }, 1, true },
        { "commitZoomParallaxAmount", [](TimelinePlayer& p) { p.commitZoomParallaxAmount(0.5); }, 1, true },
        { "updateScreenStyling",
            [](TimelinePlayer& p) {
                ScreenStyling styling;
                styling.paddingPercent = 4;
                p.updateScreenStyling(styling);
            },
            1, true },
        { "updateCameraStyling",
            [](TimelinePlayer& p) {
                CameraStyling styling = TimelinePlayer::defaultCameraStyling();
                styling.sizePercent = 30;
                p.updateCameraStyling(styling);
            },
            1, true },
    };
}

TEST_F(TimelinePlayerEditPathTest, EveryUndoableOperationRecordsOneStepSavesAndUndoesToTheSameBytes)
{
    for (const Operation& operation : undoableOperations()) {
        SCOPED_TRACE(operation.name);
        TimelinePlayer player(fakes.services());
        load(player, twoRegions());
        const std::string before = readFile(edits());
        const std::size_t steps = player.undoStack().size();

        operation.run(player);
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(player.undoStack().size(), steps + std::size_t(operation.undoSteps));
        EXPECT_TRUE(player.redoStack().empty());
        const std::string after = readFile(edits());
        EXPECT_EQ(after, *encodeEditState(player.sessionInfo()->editState)) << "the file holds the new state";
        EXPECT_EQ(after != before, operation.changes);
        if (operation.undoSteps == 0)
            continue;

        for (int i = 0; i < operation.undoSteps; ++i)
            player.undo();
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(readFile(edits()), before) << "undo gives back the previous file";
        for (int i = 0; i < operation.undoSteps; ++i)
            player.redo();
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(readFile(edits()), after) << "redo the edited one";
    }
}

// ---- The writer -------------------------------------------------------------------------

TEST_F(TimelinePlayerEditPathTest, FailedWritesArePublishedUntilAWriteSucceeds)
{
    TimelinePlayer player(fakes.services());
    load(player, twoRegions());
    QSignalSpy failures(&player, &TimelinePlayer::saveFailed);
    player.moveRegionBoundary(0, 12);
    ASSERT_TRUE(player.waitForSaves());
    const std::string saved = readFile(edits());
    {
        ReadOnlyFolder readOnly(folder());
        if (!readOnly.readOnly())
            GTEST_SKIP() << "no way to make a folder read-only here";
        player.moveRegionBoundary(0, 13);
        // Published on the main thread once the write has finished.
        ASSERT_TRUE(processEventsUntil([&] { return !player.lastSaveError().isEmpty(); }));
        EXPECT_EQ(failures.count(), 1);
        player.moveRegionBoundary(0, 14);
        ASSERT_TRUE(processEventsUntil([&] { return failures.count() == 2; }));
        EXPECT_EQ(readFile(edits()), saved) << "the previous file is whole";
        EXPECT_DOUBLE_EQ(player.regions()[0].sourceEnd, 14) << "the edits themselves apply";
    }
    EXPECT_FALSE(player.lastSaveError().isEmpty()) << "writable again, but nothing written yet";
    const QDateTime savedAt = player.lastSavedAt();
    fakes.now = fakes.now.addSecs(60);
    player.undo();
    ASSERT_TRUE(processEventsUntil([&] { return player.lastSaveError().isEmpty(); }));
    EXPECT_EQ(player.lastSavedAt(), fakes.now);
    EXPECT_NE(player.lastSavedAt(), savedAt);
    EXPECT_EQ(readFile(edits()), *encodeEditState(player.sessionInfo()->editState));
}

TEST_F(TimelinePlayerEditPathTest, ANewerDocumentReplacesOneNotYetWritten)
{
    auto gate = std::make_shared<GatedSave>();
    TimelinePlayerServices services = fakes.services();
    services.saveEditState = [gate](const EditState& state, const fs::path& folder) { return (*gate)(state, folder); };
    gate->release();
    TimelinePlayer player(services);
    load(player, twoRegions());
    gate->hold();
    const int writesBefore = gate->writes;

    player.moveRegionBoundary(0, 12); // being written, held
    gate->waitForFirstWrite();
    player.moveRegionBoundary(0, 13); // waiting…
    player.moveRegionBoundary(0, 14); // …and replaced by this one
    gate->release();
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(gate->writes - writesBefore, 2);
    EXPECT_EQ(SessionLoader::loadEditState(folder(), 0).editState, player.sessionInfo()->editState);
}

TEST_F(TimelinePlayerEditPathTest, ClosingOrQuittingWithAWritePendingLeavesTheLastDocumentOnDisk)
{
    enum class Ending { closeWindow, quit };
    for (const Ending ending : { Ending::closeWindow, Ending::quit }) {
        SCOPED_TRACE(ending == Ending::quit ? "quit" : "close");
        auto gate = std::make_shared<GatedSave>();
        TimelinePlayerServices services = fakes.services();
        services.saveEditState
            = [gate](const EditState& state, const fs::path& folder) { return (*gate)(state, folder); };
        gate->release();
        auto player = std::make_unique<TimelinePlayer>(services);
        load(*player, twoRegions());
        gate->hold();
        player->moveRegionBoundary(0, 11);
        gate->waitForFirstWrite();
        player->moveRegionBoundary(0, 12); // pending behind the held write
        const EditState last = player->sessionInfo()->editState;
        gate->release();
        if (ending == Ending::quit) {
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
        } else {
            player.reset();
        }
        EXPECT_EQ(readFile(edits()), *encodeEditState(last));
    }
}

} // namespace
