// The edit path of TimelinePlayer: every undoable operation records exactly
// one undo step (none where nothing changes), "edits.json" holds the new
// document once the writer is done, undo gives back the previous file byte for
// byte and redo the edited one; and the writer: off the main thread, newest
// document first, failures published until a write succeeds, nothing lost when
// the window closes or the application quits.
#include <atomic>
#include <condition_variable>
#include <expected>
#include <fcntl.h>
#include <fstream>
#include <limits>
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

#include "Model/EditStateEncoding.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"
#include "Timeline/UnfinishedShareFile.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// Reads the file's bytes unchanged, for comparisons byte for byte. A file that does not exist
// reads as an empty string.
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
    // Takes the write permission away first and sets the immutable flag only if a file can still
    // be created. Whether it worked is found by trying, since the flag may be unsupported by the
    // file system or refused to this user.
    explicit ReadOnlyFolder(fs::path folder)
        : m_folder(std::move(folder))
    {
        ::chmod(m_folder.c_str(), 0555);
        if (writable())
            setImmutable(true);
        m_readOnly = !writable();
    }
    // The flag has to go before the mode is restored, because Linux refuses chmod on an immutable
    // folder. Without this the temporary directory could not be removed.
    ~ReadOnlyFolder()
    {
        setImmutable(false);
        ::chmod(m_folder.c_str(), 0755);
    }
    // To be asked before a test relies on the folder: false means that neither way took effect.
    bool readOnly() const { return m_readOnly; }

private:
    // Creates and removes a probe file instead of looking at the mode bits, which say nothing
    // about what root may do. A failure to open for whatever reason counts as not writable.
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
    // Changes one flag of the folder and writes the others back as they were read. Errors are
    // dropped here; the constructor learns the outcome from writable().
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
    // Guards the three values below, which the writer's thread and the test's thread share.
    std::mutex mutex;
    std::condition_variable changed;
    // Starts closed, so a test calls release() before it loads a session. The load waits for its
    // saves and would otherwise block on the gate.
    bool held = true;
    // Whether a write has entered since the last hold(), not since the object was made.
    bool firstStarted = false;
    // Counted on entry, before the wait, so a held write is already included.
    int writes = 0;

    // Runs on the player's writer thread in place of the plain save. It announces itself, waits
    // until the gate opens and then saves for real. The lock ends before the disk is touched, so
    // the test can go on using the gate during the save.
    std::expected<void, SessionFileError> operator()(const EditState& state, const fs::path& folder)
    {
        {
            std::unique_lock lock(mutex);
            ++writes;
            firstStarted = true;
            // Two different conditions share this variable, a write having started and the gate
            // being open, so everyone is woken and checks its own.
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
        // Forgets the writes made while loading; otherwise waitForFirstWrite() would return at
        // once for one of those.
        firstStarted = false;
    }
    // Returns when a write has entered the gate, which after hold() means that it is standing
    // there. There is no time limit: with no save on its way this waits forever.
    void waitForFirstWrite()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstStarted; });
    }
    // Opens the gate for the held write and for those after it, until the next hold().
    void release()
    {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
};

// Gives each test a home, a temporary folder, fake services and an error client that records. The
// tests make their players as locals, which are gone before TearDown() runs.
class TimelinePlayerEditPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the assertion: gtest calls TearDown() even when SetUp() fails, so the client
        // is taken back in either case.
        setErrorCaptureClient(&analytics);
        ASSERT_TRUE(dir.isValid());
    }
    // The global client points at a member of this fixture, and the pointer would dangle once the
    // fixture is destroyed.
    void TearDown() override { setErrorCaptureClient(nullptr); }

    fs::path folder() const { return fs::path(dir.path().toStdString()) / "session"; }
    fs::path edits() const { return folder() / "edits.json"; }

    // Writes the session afresh, opens it and waits until the saves of opening are done, so that
    // what a test counts or compares afterwards comes from its own edits. It overwrites the
    // folder's files, so it is not for opening a session that another player already has open.
    void load(TimelinePlayer& player, SessionSpec spec)
    {
        writeSession(folder(), spec);
        QCoro::waitFor(player.loadSession(folder()));
        ASSERT_TRUE(player.waitForSaves());
    }
    // The session most tests start from. Regions 0 to 15 and 20 to 40 of the source make a
    // timeline of 35 s. Up to 15 s both times agree; after the cut the timeline is 5 s behind, so
    // the speed range at 22 s of the source starts at 17 s. Item ids are random on each call,
    // except those of the recorded key presses.
    static SessionSpec twoRegions()
    {
        SessionSpec spec;
        spec.duration = 40;
        spec.systemAudio = true;
        spec.mic = true;
        // Written with the edits in place, so that the player opens an edited session and not a
        // new one.
        spec.edits = editsWithRegions({ region(0, 15), region(20, 40) });
        // One item of every kind the operations address.
        spec.edits->zoomRanges = std::vector<ZoomRange> { zoomRange(2, 4) };
        spec.edits->speedRanges = std::vector<SpeedRange> { SpeedRange { Uuid::random(), 22, 24, 2, true } };
        // Two keyframes on the microphone and none on the system audio, so that both adding to a
        // list and starting one can be tried.
        spec.edits->volumeKeyframes = std::map<TrackID, std::vector<VolumeKeyframe>> { { TrackID::mic,
            { VolumeKeyframe { Uuid::random(), 0, 1, std::nullopt },
                VolumeKeyframe { Uuid::random(), 5, 0.5f, std::nullopt } } } };
        // The camera positions come from the recording, not from the edits: the first camera edit
        // starts with no overrides in the document.
        spec.camera = true;
        spec.cameraPiPEvents = R"([{"t": 1.0, "x": 0.9, "y": 0.9}, {"t": 5.0, "x": 0.2, "y": 0.2}])";
        spec.edits->expandedLanes = ExpandedLanes {};
        // Stylings edited before, so that an undo gives back the same bytes.
        spec.edits->screenStyling = ScreenStyling {};
        spec.edits->cameraStyling = TimelinePlayer::defaultCameraStyling();
        Annotation annotation;
        annotation.id = Uuid::random();
        // A text box, so that the text operations have something to act on and changing the shape
        // to kArrow is a real change.
        annotation.shape = AnnotationShape::text({ 0.1, 0.1 }, { 0.3, 0.1 });
        annotation.sourceStart = 3;
        annotation.sourceEnd = 5;
        spec.edits->annotations = std::vector { annotation };
        Subtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.sourceStart = 6;
        subtitle.sourceEnd = 8;
        subtitle.text = "two words";
        // The gap between 6.8 and 7 s lets the split at 6.9 s fall between the two words.
        subtitle.words = std::vector<SubtitleWord> { { "two", 6, 6.8 }, { "words", 7, 7.9 } };
        spec.edits->subtitles = std::vector { subtitle };
        // Key presses are given as recorded events with fixed ids, at 2 and 9 s, both inside the
        // first region.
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
    // The ids are random, so the operations look them up on the player when they run. at() throws
    // on an empty list, which fails the test instead of reading past the end.
    return p.zoomRanges().at(0).id;
}
Uuid speedId(const TimelinePlayer& p)
{
    return p.speedRanges().at(0).id;
}
// The second recorded position, at 5 s.
Uuid cameraId(const TimelinePlayer& p)
{
    return p.cameraPiPKeyframes().at(1).id;
}
// The microphone's second keyframe, at 5 s with volume 0.5. The first one sits at 0.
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
// Differs from the fixture's text box in kind, so choosing it changes the document.
const AnnotationShape kArrow = AnnotationShape::arrow({ 0.1, 0.2 }, { 0.5, 0.6 });
const AnnotationColor kBlue { 0, 0, 1, 1 };
// Not equal even to itself, so a check for "the value it already has" does not stop it; it has to
// be refused on its own account.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// One row of the table: an action on a freshly loaded player and whether the document should
// differ afterwards.
struct Operation {
    // Shown as the trace of a failure, so it also tells apart rows that call the same method.
    const char* name;
    std::function<void(TimelinePlayer&)> run;
    bool changes; // whether the document changes: one undo step and one save, or neither
};

// The table behind the invariant test. Each row runs alone on a new player with the session of
// twoRegions(), so rows do not build on each other, and times such as 35 s refer to that session.
// Refused or pointless calls stand beside the ones that work. A row that expects a change has to
// ask for a value the fixture does not already hold.
std::vector<Operation> undoableOperations()
{
    return {
        { "moveRegionBoundary", [](TimelinePlayer& p) { p.moveRegionBoundary(0, 12); }, true },
        { "moveRegionBoundary, too short", [](TimelinePlayer& p) { p.moveRegionBoundary(0, 0.05); }, false },
        { "moveRegionBoundary, no such region", [](TimelinePlayer& p) { p.moveRegionBoundary(4, 3); }, false },
        { "applyTrim",
            [](TimelinePlayer& p) {
                // A trim takes three calls, but entering the mode and moving its range record
                // nothing; applying it makes the one step. This one removes 3 to 8 s of the
                // timeline.
                p.enterTrimMode();
                p.updateTrimRegion(3, 8);
                p.applyTrim(false);
            },
            true },
        { "applyTrim, too little left without force",
            [](TimelinePlayer& p) {
                // Removes 31 of the 35 s, which leaves 0 to 2 and 33 to 35 s, 4 s in all. That is
                // refused unless forced.
                p.enterTrimMode();
                p.updateTrimRegion(2, 33);
                p.applyTrim(false);
            },
            false },
        { "applyTrim, everything",
            [](TimelinePlayer& p) {
                // Removes the whole timeline. Even forced this is refused, so a document is not
                // left without anything to play.
                p.enterTrimMode();
                p.updateTrimRegion(0, 35);
                p.applyTrim(true);
            },
            false },
        // Zoom ranges (the fixture has one, at 2 s).
        { "addZoomRange", [](TimelinePlayer& p) { p.addZoomRange(5, 2); }, true },
        { "addZoomRange at the end", [](TimelinePlayer& p) { p.addZoomRange(35, 2); }, true },
        { "deleteZoomRange", [](TimelinePlayer& p) { p.deleteZoomRange(zoomId(p)); }, true },
        { "deleteZoomRange, unknown", [](TimelinePlayer& p) { p.deleteZoomRange(Uuid::random()); }, false },
        { "moveZoomRange", [](TimelinePlayer& p) { p.moveZoomRange(zoomId(p), 14); }, true },
        { "resizeZoomRange", [](TimelinePlayer& p) { p.resizeZoomRange(zoomId(p), 1, std::nullopt); }, true },
        { "resizeZoomRange, too short", [](TimelinePlayer& p) { p.resizeZoomRange(zoomId(p), std::nullopt, 2.5); },
            false },
        { "setZoomRangeScale", [](TimelinePlayer& p) { p.setZoomRangeScale(zoomId(p), 2.5); }, true },
        { "setZoomRangeScale, the scale it has",
            [](TimelinePlayer& p) { p.setZoomRangeScale(zoomId(p), p.zoomRanges().at(0).scale); }, false },
        { "setZoomRangeScale, not a number", [](TimelinePlayer& p) { p.setZoomRangeScale(zoomId(p), kNaN); }, false },
        { "toggleZoomRangeEnabled", [](TimelinePlayer& p) { p.toggleZoomRangeEnabled(zoomId(p)); }, true },
        { "setZoomRangeTargetOffset",
            [](TimelinePlayer& p) {
                // Curves, offsets and durations are set on the existing range, so these rows
                // change one property and keep the range's id and place.
                p.setZoomRangeTargetOffset(zoomId(p), Point { 0.2, 0.3 });
            },
            true },
        { "setZoomRangeFadeInCurve",
            [](TimelinePlayer& p) {
                p.setZoomRangeFadeInCurve(zoomId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            true },
        { "setZoomRangeFadeOutCurve",
            [](TimelinePlayer& p) {
                p.setZoomRangeFadeOutCurve(zoomId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            true },
        { "setZoomRangeFadeInDuration", [](TimelinePlayer& p) { p.setZoomRangeFadeInDuration(zoomId(p), 1); }, true },
        { "setZoomRangeFadeOutDuration", [](TimelinePlayer& p) { p.setZoomRangeFadeOutDuration(zoomId(p), 1); }, true },
        { "setZoomRangePanDuration", [](TimelinePlayer& p) { p.setZoomRangePanDuration(zoomId(p), 0.5); }, true },
        { "setZoomRangeFadeInDuration, infinite",
            [](TimelinePlayer& p) { p.setZoomRangeFadeInDuration(zoomId(p), kInfinity); }, false },
        { "setAllZoomRangePanDurations, not a number", [](TimelinePlayer& p) { p.setAllZoomRangePanDurations(kNaN); },
            false },
        { "addZoomRange, not a number", [](TimelinePlayer& p) { p.addZoomRange(kNaN, 2); }, false },
        { "setAllZoomRangesEnabled, unchanged", [](TimelinePlayer& p) { p.setAllZoomRangesEnabled(true); }, false },
        { "setAllZoomRangesEnabled", [](TimelinePlayer& p) { p.setAllZoomRangesEnabled(false); }, true },
        { "setAllZoomRangeScales", [](TimelinePlayer& p) { p.setAllZoomRangeScales(2); }, true },
        { "setAllZoomRangeFadeInDurations", [](TimelinePlayer& p) { p.setAllZoomRangeFadeInDurations(1); }, true },
        { "setAllZoomRangeFadeOutDurations", [](TimelinePlayer& p) { p.setAllZoomRangeFadeOutDurations(1); }, true },
        { "setAllZoomRangePanDurations", [](TimelinePlayer& p) { p.setAllZoomRangePanDurations(0.5); }, true },
        { "regenerateZoomRanges", [](TimelinePlayer& p) { p.regenerateZoomRanges(); }, true },
        // Speed ranges (one, at 25 s of the source).
        { "addSpeedRange", [](TimelinePlayer& p) { p.addSpeedRange(3, 3, 2); }, true },
        { "deleteSpeedRange", [](TimelinePlayer& p) { p.deleteSpeedRange(speedId(p)); }, true },
        { "moveSpeedRange", [](TimelinePlayer& p) { p.moveSpeedRange(speedId(p), 2); }, true },
        { "resizeSpeedRange", [](TimelinePlayer& p) { p.resizeSpeedRange(speedId(p), std::nullopt, 25); }, true },
        { "setSpeedRangeSpeed", [](TimelinePlayer& p) { p.setSpeedRangeSpeed(speedId(p), 3); }, true },
        { "setSpeedRangeSpeed, infinite", [](TimelinePlayer& p) { p.setSpeedRangeSpeed(speedId(p), kInfinity); },
            false },
        { "toggleSpeedRangeEnabled", [](TimelinePlayer& p) { p.toggleSpeedRangeEnabled(speedId(p)); }, true },
        // Camera keyframes (two recorded positions, no overrides yet).
        { "addCameraPiPKeyframe", [](TimelinePlayer& p) { p.addCameraPiPKeyframe(3); }, true },
        { "updateCameraPiPKeyframePosition",
            [](TimelinePlayer& p) { p.updateCameraPiPKeyframePosition(cameraId(p), 0.3, 0.4); }, true },
        { "moveCameraPiPKeyframe", [](TimelinePlayer& p) { p.moveCameraPiPKeyframe(cameraId(p), 8); }, true },
        { "setCameraPiPKeyframeCurve",
            [](TimelinePlayer& p) {
                p.setCameraPiPKeyframeCurve(cameraId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            true },
        { "deleteCameraPiPKeyframe", [](TimelinePlayer& p) { p.deleteCameraPiPKeyframe(cameraId(p)); }, true },
        { "moveCameraPiP, final near a keyframe",
            [](TimelinePlayer& p) {
                // 0.05 s after the recorded position at 1 s, close enough for the drop to count as
                // one on that keyframe. The first argument marks the drop itself, as opposed to
                // the dragging before it.
                p.seek(1.05);
                p.moveCameraPiP(true, 0.1, 0.2);
            },
            true },
        { "moveCameraPiPKeyframe, not a number", [](TimelinePlayer& p) { p.moveCameraPiPKeyframe(cameraId(p), kNaN); },
            false },
        { "updateCameraPiPKeyframePosition, infinite",
            [](TimelinePlayer& p) { p.updateCameraPiPKeyframePosition(cameraId(p), kInfinity, 0.4); }, false },
        { "moveCameraPiP, final at the end of the timeline",
            [](TimelinePlayer& p) {
                // The very end of the timeline, where no keyframe can be added; the drop must
                // still make its one step.
                p.seek(35);
                p.moveCameraPiP(true, 0.1, 0.2);
            },
            true },
        { "moveCameraPiP, final away from every keyframe",
            [](TimelinePlayer& p) {
                // Seven seconds after the nearest recorded position, at 5 s, so this drop is not
                // one on an existing keyframe.
                p.seek(12);
                p.moveCameraPiP(true, 0.1, 0.2);
            },
            true },
        // Volume keyframes (two on the microphone) and mutes.
        { "addVolumeKeyframe", [](TimelinePlayer& p) { p.addVolumeKeyframe(TrackID::mic, 6); }, true },
        { "addVolumeKeyframe, first of a track",
            [](TimelinePlayer& p) { p.addVolumeKeyframe(TrackID::systemAudio, 6); }, true },
        { "moveVolumeKeyframe", [](TimelinePlayer& p) { p.moveVolumeKeyframe(TrackID::mic, volumeId(p), 3, 0.5f); },
            true },
        { "setVolumeKeyframeVolume",
            [](TimelinePlayer& p) { p.setVolumeKeyframeVolume(TrackID::mic, volumeId(p), 0.3f); }, true },
        { "setVolumeKeyframeCurve",
            [](TimelinePlayer& p) {
                p.setVolumeKeyframeCurve(TrackID::mic, volumeId(p), EasingCurve { 0.4, 0, 0.6, 1 });
            },
            true },
        { "deleteVolumeKeyframe", [](TimelinePlayer& p) { p.deleteVolumeKeyframe(TrackID::mic, volumeId(p)); }, true },
        { "setVolumeKeyframeVolume, not a number",
            [](TimelinePlayer& p) { p.setVolumeKeyframeVolume(TrackID::mic, volumeId(p), float(kNaN)); }, false },
        { "moveVolumeKeyframe, infinite time",
            [](TimelinePlayer& p) { p.moveVolumeKeyframe(TrackID::mic, volumeId(p), kInfinity, 0.5f); }, false },
        { "toggleTrackMute", [](TimelinePlayer& p) { p.toggleTrackMute(TrackID::mic); }, true },
        // Annotations (one text box at 3 s).
        { "addAnnotation", [](TimelinePlayer& p) { p.addAnnotation(kArrow, 10, 3); }, true },
        { "deleteAnnotation", [](TimelinePlayer& p) { p.deleteAnnotation(annotationId(p)); }, true },
        { "deleteAnnotation, unknown", [](TimelinePlayer& p) { p.deleteAnnotation(Uuid::random()); }, false },
        { "moveAnnotation", [](TimelinePlayer& p) { p.moveAnnotation(annotationId(p), 14); }, true },
        { "resizeAnnotation", [](TimelinePlayer& p) { p.resizeAnnotation(annotationId(p), 2, std::nullopt); }, true },
        { "resizeAnnotation, too short",
            [](TimelinePlayer& p) { p.resizeAnnotation(annotationId(p), std::nullopt, 3.2); }, false },
        { "updateAnnotationShape", [](TimelinePlayer& p) { p.updateAnnotationShape(annotationId(p), kArrow); }, true },
        { "updateAnnotationShape, the shape it has",
            [](TimelinePlayer& p) { p.updateAnnotationShape(annotationId(p), p.annotations().at(0).shape); }, false },
        { "updateAnnotationShape after a drag back to where it started",
            [](TimelinePlayer& p) {
                // Copied before the preview, which changes the shape the player shows. The update
                // then gives back the shape from before the drag, so it has to be compared with
                // that one and not with the preview.
                const AnnotationShape start = p.annotations().at(0).shape;
                p.previewAnnotationShape(annotationId(p), kArrow);
                p.updateAnnotationShape(annotationId(p), start);
            },
            false },
        { "updateAnnotationShape after a drag",
            [](TimelinePlayer& p) {
                // The last preview already shows the final shape. Comparing the update with what
                // is shown would find no change and lose the step, and a step for each preview
                // would give three.
                p.previewAnnotationShape(annotationId(p), AnnotationShape::arrow({ 0, 0 }, { 1, 1 }));
                p.previewAnnotationShape(annotationId(p), kArrow);
                p.updateAnnotationShape(annotationId(p), kArrow);
            },
            true },
        { "updateAnnotationStrokeWidth", [](TimelinePlayer& p) { p.updateAnnotationStrokeWidth(annotationId(p), 9); },
            true },
        { "updateAnnotationColor", [](TimelinePlayer& p) { p.updateAnnotationColor(annotationId(p), kBlue); }, true },
        { "updateAnnotationText", [](TimelinePlayer& p) { p.updateAnnotationText(annotationId(p), "Hi"); }, true },
        { "updateAnnotationFontSize", [](TimelinePlayer& p) { p.updateAnnotationFontSize(annotationId(p), 40); },
            true },
        { "updateAnnotationFontFamily",
            [](TimelinePlayer& p) { p.updateAnnotationFontFamily(annotationId(p), "serif"); }, true },
        { "updateAnnotationBackgroundColor",
            [](TimelinePlayer& p) { p.updateAnnotationBackgroundColor(annotationId(p), kBlue); }, true },
        { "updateAnnotationTextAlignment",
            [](TimelinePlayer& p) { p.updateAnnotationTextAlignment(annotationId(p), AnnotationTextAlignment::right); },
            true },
        { "updateAnnotationVerticalAlignment",
            [](TimelinePlayer& p) {
                p.updateAnnotationVerticalAlignment(annotationId(p), AnnotationVerticalAlignment::top);
            },
            true },
        { "updateAnnotationTextCornerRadius",
            [](TimelinePlayer& p) { p.updateAnnotationTextCornerRadius(annotationId(p), 8); }, true },
        { "updateAnnotationFill", [](TimelinePlayer& p) { p.updateAnnotationFill(annotationId(p), false, kBlue); },
            true },
        { "updateAnnotationFill, the fill it has",
            [](TimelinePlayer& p) {
                // Reads both parts of the fill from the annotation, so the row stays a call
                // without effect whatever the defaults are.
                const TimelineAnnotation& a = p.annotations().at(0);
                p.updateAnnotationFill(a.id, a.blurFill, a.backgroundColor);
            },
            false },
        { "moveAnnotation, not a number", [](TimelinePlayer& p) { p.moveAnnotation(annotationId(p), kNaN); }, false },
        { "updateAnnotationBlurFill", [](TimelinePlayer& p) { p.updateAnnotationBlurFill(annotationId(p), true); },
            true },
        // Subtitles (one of two timed words at 6 s).
        { "deleteSubtitle", [](TimelinePlayer& p) { p.deleteSubtitle(subtitleId(p)); }, true },
        { "deleteAllSubtitles", [](TimelinePlayer& p) { p.deleteAllSubtitles(); }, true },
        { "moveSubtitle", [](TimelinePlayer& p) { p.moveSubtitle(subtitleId(p), 12); }, true },
        { "moveSubtitle, past the end", [](TimelinePlayer& p) { p.moveSubtitle(subtitleId(p), 34); }, false },
        { "resizeSubtitle", [](TimelinePlayer& p) { p.resizeSubtitle(subtitleId(p), std::nullopt, 9); }, true },
        { "updateSubtitleText", [](TimelinePlayer& p) { p.updateSubtitleText(subtitleId(p), "new"); }, true },
        { "updateSubtitleText, the text it has",
            [](TimelinePlayer& p) { p.updateSubtitleText(subtitleId(p), "two words"); }, false },
        { "updateSubtitleText after a preview",
            [](TimelinePlayer& p) {
                // The preview stands for typing. It adds no step and no save of its own, so the
                // commit that follows accounts for the single one of each.
                p.previewSubtitleText(subtitleId(p), "ne");
                p.updateSubtitleText(subtitleId(p), "new");
            },
            true },
        { "splitSubtitle", [](TimelinePlayer& p) { p.splitSubtitle(subtitleId(p), 6.9); }, true },
        { "splitSubtitle, at its start", [](TimelinePlayer& p) { p.splitSubtitle(subtitleId(p), 6); }, false },
        { "updateSubtitleFontSize", [](TimelinePlayer& p) { p.updateSubtitleFontSize(subtitleId(p), 50); }, true },
        { "updateSubtitleFontSize, not a number",
            [](TimelinePlayer& p) { p.updateSubtitleFontSize(subtitleId(p), kNaN); }, false },
        { "setSubtitleFontSizeForAll, infinite", [](TimelinePlayer& p) { p.setSubtitleFontSizeForAll(kInfinity); },
            false },
        { "updateSubtitleTextColor", [](TimelinePlayer& p) { p.updateSubtitleTextColor(subtitleId(p), kBlue); }, true },
        { "updateSubtitleBackgroundColor",
            [](TimelinePlayer& p) { p.updateSubtitleBackgroundColor(subtitleId(p), kBlue); }, true },
        { "setSubtitleFontSizeForAll", [](TimelinePlayer& p) { p.setSubtitleFontSizeForAll(50); }, true },
        { "setSubtitleFontFamilyForAll", [](TimelinePlayer& p) { p.setSubtitleFontFamilyForAll("serif"); }, true },
        { "setSubtitleTextColorForAll", [](TimelinePlayer& p) { p.setSubtitleTextColorForAll(kBlue); }, true },
        { "setSubtitleBackgroundColorForAll", [](TimelinePlayer& p) { p.setSubtitleBackgroundColorForAll(kBlue); },
            true },
        { "setSubtitleVerticalPositionForAll", [](TimelinePlayer& p) { p.setSubtitleVerticalPositionForAll(2); },
            true },
        { "setSubtitleHighlightEnabledForAll", [](TimelinePlayer& p) { p.setSubtitleHighlightEnabledForAll(true); },
            true },
        { "setSubtitleHighlightColorForAll", [](TimelinePlayer& p) { p.setSubtitleHighlightColorForAll(kBlue); },
            true },
        // Key presses (two recorded ones, copied in when the session opened).
        { "deleteKeystroke", [](TimelinePlayer& p) { p.deleteKeystroke(keystrokeId(p)); }, true },
        { "deleteAllKeystrokes", [](TimelinePlayer& p) { p.deleteAllKeystrokes(); }, true },
        { "deleteKeystroke, unknown", [](TimelinePlayer& p) { p.deleteKeystroke(Uuid::random()); }, false },
        { "moveKeystroke", [](TimelinePlayer& p) { p.moveKeystroke(keystrokeId(p), 12); }, true },
        { "moveKeystroke, past the end", [](TimelinePlayer& p) { p.moveKeystroke(keystrokeId(p), 35); }, false },
        { "updateKeystrokeText", [](TimelinePlayer& p) { p.updateKeystrokeText(keystrokeId(p), "B"); }, true },
        { "toggleKeystrokeEnabled", [](TimelinePlayer& p) { p.toggleKeystrokeEnabled(keystrokeId(p)); }, true },
        // Stylings and playback settings.
        { "commitPlaybackSpeed", [](TimelinePlayer& p) { p.commitPlaybackSpeed(2); }, true },
        { "commitPlaybackSpeed, not a speed", [](TimelinePlayer& p) { p.commitPlaybackSpeed(0); }, false },
        { "commitPreservePitch", [](TimelinePlayer& p) { p.commitPreservePitch(false); }, true },
        { "commitZoomParallaxAmount", [](TimelinePlayer& p) { p.commitZoomParallaxAmount(0.5); }, true },
        { "commitZoomParallaxAmount, not a number", [](TimelinePlayer& p) { p.commitZoomParallaxAmount(kNaN); },
            false },
        { "updateScreenStyling",
            [](TimelinePlayer& p) {
                // The fixture stores a default screen styling, so the padding is the one value
                // that differs.
                ScreenStyling styling;
                styling.paddingPercent = 4;
                p.updateScreenStyling(styling);
            },
            true },
        { "updateCameraStyling",
            [](TimelinePlayer& p) {
                // Starts from the same camera styling the fixture stores, so the size is the one
                // value that differs.
                CameraStyling styling = TimelinePlayer::defaultCameraStyling();
                styling.sizePercent = 30;
                p.updateCameraStyling(styling);
            },
            true },
        { "commitPreservePitch, as it is", [](TimelinePlayer& p) { p.commitPreservePitch(true); }, false },
        { "updateStylings (a preset)",
            [](TimelinePlayer& p) {
                // Takes both stylings in effect and changes one value in each. They go in with a
                // single call, which has to make one step and not two.
                ScreenStyling screen = p.sessionInfo()->styling;
                screen.paddingPercent = 4;
                CameraStyling camera = p.sessionInfo()->cameraStyling;
                camera.sizePercent = 30;
                p.updateStylings(screen, camera);
            },
            true },
    };
}

// One rule of the edit cycle: an operation either changes the document, with
// one undo step and one save, or leaves it as it was with neither (an unknown
// id, a refused time, the value the item already has, a number that is not
// finite). A later edit still saves.
TEST_F(TimelinePlayerEditPathTest, EveryOperationThatChangesTheDocumentRecordsOneStepAndOneSaveAndNoOtherDoes)
{
    // Each row gets its own player, and load() writes the session again, so nothing an earlier row
    // saved is left over.
    for (const Operation& operation : undoableOperations()) {
        SCOPED_TRACE(operation.name);
        // Atomic because the save runs on the writer's thread. Declared before the player, so it
        // is still there for a save that runs while the player is being destroyed.
        std::atomic<int> writes = 0;
        TimelinePlayerServices services = fakes.services();
        services.saveEditState = [&writes](const EditState& state, const fs::path& folder) {
            ++writes;
            return SessionLoader::saveEditState(state, folder);
        };
        TimelinePlayer player(services);
        load(player, twoRegions());
        // The file and the document are both taken after loading, because opening a session may
        // itself correct and save it.
        const std::string before = readFile(edits());
        const EditState document = player.sessionInfo()->editState;
        const std::size_t steps = player.undoStack().size();
        // Drops the writes of opening, so that the count below belongs to the operation.
        writes = 0;

        operation.run(player);
        ASSERT_TRUE(player.waitForSaves());
        // Measured against the stack after loading, so an operation made of several calls still
        // has to add exactly one step.
        EXPECT_EQ(player.undoStack().size(), steps + (operation.changes ? 1 : 0));
        EXPECT_TRUE(player.redoStack().empty());
        EXPECT_EQ(writes, operation.changes ? 1 : 0);
        const std::string after = readFile(edits());
        // Holds for both kinds of row: a refused operation must not leave the document in memory
        // apart from the file.
        EXPECT_EQ(after, *encodeEditState(player.sessionInfo()->editState)) << "the file holds the new state";
        EXPECT_EQ(after != before, operation.changes);
        if (!operation.changes) {
            EXPECT_TRUE(player.sessionInfo()->editState == document) << "the document is as it was";
            // Shows that the refused operation left the writer and the document usable. The mute
            // is a change for each of these rows.
            player.toggleTrackMute(TrackID::mic);
            ASSERT_TRUE(player.waitForSaves());
            EXPECT_NE(readFile(edits()), before) << "a later edit saves";
            // There is no step to undo here, so the part about undo and redo does not apply.
            continue;
        }

        // The comparison is of bytes, so it also notices an optional part of the document that an
        // edit added and the undo did not take out again. That is why twoRegions() fills those
        // parts in beforehand.
        player.undo();
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(readFile(edits()), before) << "undo gives back the previous file";
        player.redo();
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(readFile(edits()), after) << "redo the edited one";
    }
}

// Undo and redo move only the undoable edits: the session settings saved
// without a step keep their current values, in the document, on the player
// and in the file. Each setting gets a value of its own, apart from the
// default and from the others, so that one taken back is seen.
TEST_F(TimelinePlayerEditPathTest, UndoAndRedoKeepTheSettingsThatTakeNoStep)
{
    TimelinePlayer player(fakes.services());
    load(player, twoRegions());
    const double scale = player.zoomRanges().at(0).scale;
    // The undoable edit comes before the settings, so its undo step was recorded with the old
    // ones. An undo that put back the whole recorded document would take the settings back too.
    player.setZoomRangeScale(zoomId(player), 2.5);
    const EditState beforeSettings = player.sessionInfo()->editState;
    KeystrokeOverlayStyling styling;
    styling.fontSize = 31;
    // Changes the document and saves it without recording a step.
    player.saveSessionSettings([&](EditState& state) {
        state.keystrokeSoundsEnabled = true;
        state.keystrokeOverlayEnabled = true;
        state.keystrokeVolume = 0.9f;
        state.keystrokeVelocitySensitivity = 0.35f;
        state.keystrokeOverlayPosition = CodablePoint { 0.3, 0.4 };
        state.keystrokeOverlayScale = 7;
        state.keystrokeOverlayStyling = styling;
        state.soundPackId = 3;
        state.clickSoundPackId = 5;
        state.clickIndicatorStyle = 2;
        // Alternating values, so that two lanes mixed up would be seen.
        state.expandedLanes = ExpandedLanes { .screen = true, .camera = false, .mic = true, .systemAudio = false };
    });
    const EditState settings = player.sessionInfo()->editState;
    // A guard for the test itself: if the new lanes equalled the fixture's, keeping them would
    // prove nothing.
    ASSERT_NE(beforeSettings.expandedLanes, settings.expandedLanes);

    // Checks the settings in the three places where they live. The document in memory and the one
    // read back from disk go through the same loop; the player's own values, which it gives out
    // separately, follow. An assertion that fails in here leaves just this lambda, not the test.
    const auto expectSettingsKept = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(player.waitForSaves());
        for (const EditState& state :
            { player.sessionInfo()->editState, SessionLoader::loadEditState(folder(), 0).editState }) {
            EXPECT_EQ(state.keystrokeSoundsEnabled, settings.keystrokeSoundsEnabled);
            EXPECT_EQ(state.keystrokeOverlayEnabled, settings.keystrokeOverlayEnabled);
            EXPECT_EQ(state.keystrokeVolume, settings.keystrokeVolume);
            EXPECT_EQ(state.keystrokeVelocitySensitivity, settings.keystrokeVelocitySensitivity);
            EXPECT_EQ(state.keystrokeOverlayPosition, settings.keystrokeOverlayPosition);
            EXPECT_EQ(state.keystrokeOverlayScale, settings.keystrokeOverlayScale);
            EXPECT_EQ(state.keystrokeOverlayStyling, settings.keystrokeOverlayStyling);
            EXPECT_EQ(state.soundPackId, settings.soundPackId);
            EXPECT_EQ(state.clickSoundPackId, settings.clickSoundPackId);
            EXPECT_EQ(state.clickIndicatorStyle, settings.clickIndicatorStyle);
            EXPECT_EQ(state.expandedLanes, settings.expandedLanes);
        }
        EXPECT_TRUE(player.keystrokeSoundsEnabled());
        EXPECT_FLOAT_EQ(player.keystrokeVolume(), 0.9f);
        EXPECT_FLOAT_EQ(player.keystrokeVelocitySensitivity(), 0.35f);
        EXPECT_EQ(player.clickIndicatorStyle(), 2);
        EXPECT_EQ(player.expandedLanes(), *settings.expandedLanes);
    };
    // Takes back the scale of 2.5 and nothing else; the settings were changed after it but have no
    // step that could be undone first.
    player.undo();
    EXPECT_EQ(player.zoomRanges().at(0).scale, scale) << "the undoable edit moves";
    expectSettingsKept("after undo");
    player.redo();
    EXPECT_EQ(player.zoomRanges().at(0).scale, 2.5);
    expectSettingsKept("after redo");
}

// A document without stylings shows the session's own; the first styling edit
// keeps those in its undo step, so undoing it shows them again. Choosing the
// styling in effect again is no edit.
TEST_F(TimelinePlayerEditPathTest, UndoingTheFirstStylingEditShowsTheStylingFromBefore)
{
    TimelinePlayer player(fakes.services());
    SessionSpec spec;
    spec.edits = editsWithRegions({ region(0, 30) });
    load(player, spec);
    // The precondition of the test: the document itself has no screen styling, so what is shown
    // comes from the session.
    ASSERT_FALSE(player.sessionInfo()->editState.screenStyling);
    const ScreenStyling shown = player.sessionInfo()->styling;
    const std::size_t steps = player.undoStack().size();
    // The document would gain a styling it did not have, yet nothing visible changes. The
    // comparison therefore has to be with the styling in effect, not with the empty field.
    player.updateScreenStyling(shown);
    EXPECT_EQ(player.undoStack().size(), steps) << "the styling in effect again";

    ScreenStyling padded = shown;
    padded.paddingPercent = 9;
    player.updateScreenStyling(padded);
    EXPECT_EQ(player.undoStack().size(), steps + 1);
    // Going back to a document with an empty field would not say what to show, so the step has to
    // carry the styling that was in effect.
    player.undo();
    EXPECT_EQ(player.sessionInfo()->styling, shown);
    player.redo();
    EXPECT_EQ(player.sessionInfo()->styling, padded);
}

// An undo that takes the selected item away leaves nothing selected, as a
// deletion does, so the inspector shows the tab's page, not a missing item.
TEST_F(TimelinePlayerEditPathTest, AnUndoThatRemovesTheSelectedItemClearsTheSelection)
{
    TimelinePlayer player(fakes.services());
    load(player, twoRegions());
    // Adding a range selects it. At 3 s it comes before the fixture's range, which makes it the
    // first in the list.
    player.addSpeedRange(3, 3, 2);
    ASSERT_EQ(player.selection(), TimelineSelection::speedRange(player.speedRanges().at(0).id));
    player.undo();
    EXPECT_EQ(player.selection(), std::nullopt);

    // The counterpart: this undo changes the range's scale but leaves the range, with the same id,
    // in the document, so the selection must stay.
    player.select(TimelineSelection::zoomRange(zoomId(player)));
    player.setZoomRangeScale(zoomId(player), 3);
    player.undo();
    EXPECT_EQ(player.selection(), TimelineSelection::zoomRange(zoomId(player))) << "an item still there stays selected";
}

// A bubble dropped with the playhead at the very end of the timeline, where
// no keyframe can be added, moves the nearest keyframe however far it is.
TEST_F(TimelinePlayerEditPathTest, ABubbleDropAtTheEndOfTheTimelineMovesTheNearestKeyframe)
{
    TimelinePlayer player(fakes.services());
    load(player, twoRegions());
    const std::size_t keyframes = player.cameraPiPKeyframes().size();
    const std::size_t steps = player.undoStack().size();
    // At 35 s the nearest keyframe is the one at 5 s, 30 s back.
    player.seek(player.duration());
    player.moveCameraPiP(true, 0.15, 0.25);
    // The count shows that the drop moved a keyframe and did not add one.
    ASSERT_EQ(player.cameraPiPKeyframes().size(), keyframes);
    const TimelineCameraPiPEvent& last = player.cameraPiPKeyframes().back();
    EXPECT_EQ(last.x, 0.15);
    EXPECT_EQ(last.y, 0.25);
    EXPECT_EQ(player.undoStack().size(), steps + 1);
}

// ---- The writer -------------------------------------------------------------------------

TEST_F(TimelinePlayerEditPathTest, FailedWritesArePublishedUntilAWriteSucceeds)
{
    TimelinePlayer player(fakes.services());
    load(player, twoRegions());
    QSignalSpy failures(&player, &TimelinePlayer::saveFailed);
    // One save that succeeds, so there is a known good file to compare with after the failures.
    player.moveRegionBoundary(0, 12);
    ASSERT_TRUE(player.waitForSaves());
    const std::string saved = readFile(edits());
    {
        // The folder becomes writable again at the end of this block. A read-only folder forbids
        // creating and replacing files but not writing into one already there, so the test relies
        // on a save that puts a new file in place.
        ReadOnlyFolder readOnly(folder());
        if (!readOnly.readOnly())
            GTEST_SKIP() << "no way to make a folder read-only here";
        player.moveRegionBoundary(0, 13);
        // Published on the main thread once the write has finished.
        ASSERT_TRUE(processEventsUntil([&] { return !player.lastSaveError().isEmpty(); }));
        // The signal comes with each failed write, not just with the first: the next edit brings
        // the count to 2.
        EXPECT_EQ(failures.count(), 1);
        player.moveRegionBoundary(0, 14);
        ASSERT_TRUE(processEventsUntil([&] { return failures.count() == 2; }));
        EXPECT_EQ(readFile(edits()), saved) << "the previous file is whole";
        // A failed save does not take the edit back; memory runs ahead of the file until a write
        // succeeds.
        EXPECT_DOUBLE_EQ(player.regions()[0].sourceEnd, 14) << "the edits themselves apply";
    }
    EXPECT_FALSE(player.lastSaveError().isEmpty()) << "writable again, but nothing written yet";
    const QDateTime savedAt = player.lastSavedAt();
    // The clock is a fake one. Without moving it the time of the next save could equal the
    // previous one, and the check below could not tell them apart.
    fakes.now = fakes.now.addSecs(60);
    // An undo is a change like any other and brings a new save. As this one succeeds, it clears
    // the error.
    player.undo();
    ASSERT_TRUE(processEventsUntil([&] { return player.lastSaveError().isEmpty(); }));
    EXPECT_EQ(player.lastSavedAt(), fakes.now);
    EXPECT_NE(player.lastSavedAt(), savedAt);
    EXPECT_EQ(readFile(edits()), *encodeEditState(player.sessionInfo()->editState));
}

TEST_F(TimelinePlayerEditPathTest, ANewerDocumentReplacesOneNotYetWritten)
{
    // Shared because the services are copied into the player: the test and each copy of the
    // callback have to meet at the same gate, and its mutex cannot be copied.
    auto gate = std::make_shared<GatedSave>();
    TimelinePlayerServices services = fakes.services();
    services.saveEditState = [gate](const EditState& state, const fs::path& folder) { return (*gate)(state, folder); };
    // Open while the session loads, closed again afterwards.
    gate->release();
    TimelinePlayer player(services);
    load(player, twoRegions());
    gate->hold();
    const int writesBefore = gate->writes;

    player.moveRegionBoundary(0, 12); // being written, held
    // Makes sure the document with 12 has reached the writer. Without this it might still be
    // waiting when the next edits come, be replaced as well, and leave one write instead of two.
    gate->waitForFirstWrite();
    player.moveRegionBoundary(0, 13); // waiting…
    player.moveRegionBoundary(0, 14); // …and replaced by this one
    gate->release();
    ASSERT_TRUE(player.waitForSaves());
    // Three edits but two writes: 12, which was already under way, and 14. The document with 13
    // was replaced while it waited.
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
        // On the heap, so that the case of the closed window can destroy it at a chosen moment.
        auto player = std::make_unique<TimelinePlayer>(services);
        load(*player, twoRegions());
        gate->hold();
        player->moveRegionBoundary(0, 11);
        gate->waitForFirstWrite();
        player->moveRegionBoundary(0, 12); // pending behind the held write
        // Copied now, because in one of the two cases the player no longer exists when the file is
        // compared.
        const EditState last = player->sessionInfo()->editState;
        // Opened before the ending, since an ending that waits for the writer would block on a
        // closed gate. The second document may still be unwritten at this point.
        gate->release();
        if (ending == Ending::quit) {
            // Posted for the event loop to run, because a quit() called before exec() has no
            // effect.
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
        } else {
            // Destroying the player stands for closing the window. As nothing waits for the saves
            // afterwards, the destructor itself has to see the last document written.
            player.reset();
        }
        // Compared without a call to waitForSaves(): in both cases the file must be complete when
        // the ending returns. When quitting, the player still exists here, so its destructor
        // cannot be what wrote it.
        EXPECT_EQ(readFile(edits()), *encodeEditState(last));
    }
}

} // namespace

// Another window or program wrote "edits.json" after this player read it: the
// next save leaves that file as it is and says so, the edit stays in memory
// (one undo step), and every later save is refused the same way.
TEST_F(TimelinePlayerEditPathTest, ASaveNeverOverwritesAnEditDocumentChangedOnDisk)
{
    TimelinePlayer player(fakes.services());
    load(player, twoRegions());
    EditState theirs = player.sessionInfo()->editState;
    theirs.playbackSpeed = 2.0;
    // Saves past the player, as another program would, so the player does not learn of it. The
    // other speed makes the file differ from the one the player read.
    ASSERT_TRUE(SessionLoader::saveEditState(theirs, folder()));
    const std::string written = readFile(edits());

    player.moveRegionBoundary(0, 12);
    // True means that the writer has nothing left to do, not that the save went through; the
    // refusal shows in lastSaveError().
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(readFile(edits()), written);
    // Matches a part of the message shown to the user, so rewording that message means changing
    // this too.
    EXPECT_TRUE(player.lastSaveError().contains("changed it since it was opened here"))
        << player.lastSaveError().toStdString();
    EXPECT_EQ(player.sessionInfo()->editState.regions.at(0).sourceEnd, 12);
    EXPECT_EQ(player.undoStack().size(), 1u);
    // A refused save must not take the foreign file as the new known state, or this second one
    // would overwrite it.
    player.moveRegionBoundary(0, 11);
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(readFile(edits()), written);
    EXPECT_FALSE(player.lastSaveError().isEmpty());
}

// A second player on a session the first holds shows it read-only: it edits
// nothing and writes nothing. Once the first is gone it becomes the writer
// (without being reopened) and a third player is the read-only one.
TEST_F(TimelinePlayerEditPathTest, ASecondPlayerOnAHeldSessionIsReadOnlyUntilTheFirstLetsGo)
{
    // On the heap, so that the session can be let go in the middle of the test.
    auto first = std::make_unique<TimelinePlayer>(fakes.services());
    load(*first, twoRegions());
    EXPECT_FALSE(first->isReadOnly());
    const std::string written = readFile(edits());

    TimelinePlayer second(fakes.services());
    // Not through load(), which would write the session's files again underneath the first player.
    QCoro::waitFor(second.loadSession(folder()));
    ASSERT_TRUE(second.isLoaded());
    EXPECT_TRUE(second.isReadOnly());
    const EditState shown = second.sessionInfo()->editState;
    // A region edit, a setting and an undo take different ways into the document; all of them have
    // to be ignored.
    second.moveRegionBoundary(0, 12);
    second.commitPlaybackSpeed(2);
    second.undo();
    ASSERT_TRUE(second.waitForSaves());
    EXPECT_EQ(second.sessionInfo()->editState, shown);
    EXPECT_TRUE(second.undoStack().empty());
    EXPECT_EQ(readFile(edits()), written);

    first.reset();
    // The hand-over arrives through the event loop, so events have to be processed until the
    // second player notices that the session is free.
    ASSERT_TRUE(processEventsUntil([&] { return !second.isReadOnly(); }));
    // The same call that was ignored above now changes the document and reaches the disk.
    second.commitPlaybackSpeed(2);
    ASSERT_TRUE(second.waitForSaves());
    EXPECT_TRUE(second.lastSaveError().isEmpty()) << second.lastSaveError().toStdString();
    EXPECT_EQ(readFile(edits()), *encodeEditState(second.sessionInfo()->editState));
    EXPECT_EQ(second.sessionInfo()->editState.playbackSpeed, 2);

    // Shows that the second player really holds the session now, and does not merely allow
    // editing.
    TimelinePlayer third(fakes.services());
    QCoro::waitFor(third.loadSession(folder()));
    EXPECT_TRUE(third.isReadOnly());
}

// A share renders under a hidden name and gives the movie the name
// "export.mp4" only once it is done, so one killed mid-way leaves its hidden
// file. The next writer to open the session clears that, but not the file of
// a share this process is still running, nor anything else; a player that
// does not write the folder (read-only, or a reader) clears nothing.
TEST_F(TimelinePlayerEditPathTest, TheNextWriterToOpenTheSessionClearsWhatKilledSharesLeft)
{
    auto holder = std::make_unique<TimelinePlayer>(fakes.services());
    load(*holder, twoRegions());
    // Puts a small file into the session folder and returns its path.
    const auto touch = [&](const std::string& name) {
        std::ofstream(folder() / name) << "48 bytes of a movie";
        return folder() / name;
    };
    const fs::path killed = touch(".export.mp4.00000000deadbeef.part");
    // Near misses of the hidden name, which must stay: the finished movie, a hidden file with
    // another ending, one with the ending but not hidden, and one with nothing between the two
    // dots.
    const std::vector<fs::path> others
        = { touch("export.mp4"), touch(".export.mp4.notes"), touch("export.mp4.part"), touch(".export.mp4..part") };
    // Stands for a share under way in this process. It lives to the end of the test, so its file
    // must be spared when the writer opens the session.
    const UnfinishedShareFile running(folder() / "export.mp4");
    std::ofstream(running.path()) << "rendering";

    // The holder still has the session, so this player opens it read-only.
    auto readOnly = std::make_unique<TimelinePlayer>(fakes.services());
    QCoro::waitFor(readOnly->loadSession(folder()));
    ASSERT_TRUE(readOnly->isReadOnly());
    TimelinePlayerServices readerServices = fakes.services();
    readerServices.access = SessionAccess::reader;
    TimelinePlayer reader(readerServices);
    QCoro::waitFor(reader.loadSession(folder()));
    // Checked after both have opened the session, and before a new writer may do so.
    EXPECT_TRUE(fs::exists(killed));

    // Goes before the holder: a read-only player takes the session over once it is free, and would
    // then stand in the way of the writer below.
    readOnly.reset();
    holder.reset();
    TimelinePlayer writer(fakes.services());
    QCoro::waitFor(writer.loadSession(folder()));
    // The reader from above is still open at this point and must not keep the session from being
    // written.
    ASSERT_FALSE(writer.isReadOnly());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running.path()));
    for (const fs::path& other : others)
        EXPECT_TRUE(fs::exists(other)) << other;
}

// A reader (the tool's export, render and play) takes no lock and writes
// nothing into the folder, whatever it changes in memory: a writer that
// opens the session beside it is its writer.
TEST_F(TimelinePlayerEditPathTest, AReaderTakesNoLockAndWritesNothing)
{
    SessionSpec spec = twoRegions();
    spec.edits.reset(); // a first open, which corrects and saves
    writeSession(folder(), spec);
    TimelinePlayerServices services = fakes.services();
    services.access = SessionAccess::reader;
    TimelinePlayer reader(services);
    QCoro::waitFor(reader.loadSession(folder()));
    ASSERT_TRUE(reader.isLoaded());
    // A reader may change its document in memory, so it does not count as read-only; what it lacks
    // is the saving.
    EXPECT_FALSE(reader.isReadOnly());
    reader.commitPlaybackSpeed(2);
    // Nothing is written, yet the wait must still end well, as callers use it for readers and
    // writers alike.
    ASSERT_TRUE(reader.waitForSaves());
    EXPECT_EQ(reader.playbackSpeed(), 2);
    EXPECT_FALSE(fs::exists(edits()));

    // Opened while the reader still exists, which would make it read-only if the reader held a
    // lock.
    TimelinePlayer writer(fakes.services());
    QCoro::waitFor(writer.loadSession(folder()));
    ASSERT_TRUE(writer.isLoaded());
    EXPECT_FALSE(writer.isReadOnly());
    ASSERT_TRUE(writer.waitForSaves());
    // Opening this session does save the corrected document when a writer does it, so the file
    // missing above was due to the reader and not to a lack of anything to save.
    EXPECT_TRUE(fs::exists(edits()));
}
