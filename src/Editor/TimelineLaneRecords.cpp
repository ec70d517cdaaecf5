/*
 * Builds, for one track, the list of lane records the timeline shows: each pairs the player's
 * current items and selection with callbacks that edit that player. automationLanes() is the way
 * in and picks the builders by track. The callbacks change the player, not the record they sit in,
 * so the list has to be built again to show an edit. Every callback goes through bound(), and the
 * lanes whose items can be deselected share selectLaneItem().
 */
#include <QPointer>

#include "Editor/TimelineLaneRecords.h"
#include "Timeline/TimelinePlayer.h"

namespace TimelineLaneRecords {

namespace {
// The callbacks hold the player weakly: a lane that outlives its window's
// player does nothing.
template <class F> auto bound(TimelinePlayer& player, F&& f)
{
    // The wrapper supplies the player as the first argument, so an f taking (player, id, t)
    // becomes a callback taking (id, t). It returns nothing, whatever f returns. The weak pointer
    // is tested at each call, and f is kept by value because the callback lives on after the
    // builder has returned.
    return [p = QPointer<TimelinePlayer>(&player), f = std::forward<F>(f)](auto&&... args) {
        if (p)
            f(*p, std::forward<decltype(args)>(args)...);
    };
}

ZoomAutomationLane zoomLane(TimelinePlayer& player)
{
    ZoomAutomationLane lane;
    lane.zoomRanges = player.zoomRanges();
    lane.selectedZoomRangeId = player.selectedZoomRangeId();
    // An empty id selects the screen track, which owns this lane, instead of leaving nothing
    // selected.
    lane.onSelectZoomRange = bound(player, [](TimelinePlayer& p, const OptionalUuid& id) {
        selectLaneItem(p, id, &TimelineSelection::zoomRange, TrackID::screen);
    });
    lane.onDeleteZoomRange = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.deleteZoomRange(id); });
    lane.onUpdateZoomRangeScale
        = bound(player, [](TimelinePlayer& p, const Uuid& id, double scale) { p.setZoomRangeScale(id, scale); });
    lane.onToggleZoomRangeEnabled
        = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.toggleZoomRangeEnabled(id); });
    lane.onMoveZoomRange = bound(player, [](TimelinePlayer& p, const Uuid& id, double t) { p.moveZoomRange(id, t); });
    // Either end may be nullopt: a drag reports only the edge that was moved, and the pair goes to
    // the player unchanged.
    lane.onResizeZoomRange
        = bound(player, [](TimelinePlayer& p, const Uuid& id, std::optional<double> s, std::optional<double> e) {
              p.resizeZoomRange(id, s, e);
          });
    lane.onAddZoomRange = bound(player, [](TimelinePlayer& p, double t) { p.addZoomRange(t, 2.0); });
    lane.onRegenerateZoomRanges = bound(player, [](TimelinePlayer& p) { p.regenerateZoomRanges(); });
    // "+" opens the new range's editor, as it does on the speed lane.
    lane.onAddZoomRangeAtPlayhead = bound(player, [](TimelinePlayer& p) {
        // The player may return no id; the selection is then not touched here.
        if (const std::optional<Uuid> id = p.addZoomRange(p.currentTime(), 2.0))
            p.select(TimelineSelection::zoomRange(*id));
    });
    return lane;
}

// Parallels zoomLane() with a speed in place of a scale, but sets no callback for adding at a
// given time or for regenerating.
SpeedAutomationLane speedLane(TimelinePlayer& player)
{
    SpeedAutomationLane lane;
    lane.speedRanges = player.speedRanges();
    lane.selectedSpeedRangeId = player.selectedSpeedRangeId();
    lane.onSelectSpeedRange = bound(player, [](TimelinePlayer& p, const OptionalUuid& id) {
        selectLaneItem(p, id, &TimelineSelection::speedRange, TrackID::screen);
    });
    lane.onDeleteSpeedRange = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.deleteSpeedRange(id); });
    lane.onUpdateSpeedRangeSpeed
        = bound(player, [](TimelinePlayer& p, const Uuid& id, double speed) { p.setSpeedRangeSpeed(id, speed); });
    lane.onToggleSpeedRangeEnabled
        = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.toggleSpeedRangeEnabled(id); });
    lane.onMoveSpeedRange = bound(player, [](TimelinePlayer& p, const Uuid& id, double t) { p.moveSpeedRange(id, t); });
    lane.onResizeSpeedRange
        = bound(player, [](TimelinePlayer& p, const Uuid& id, std::optional<double> s, std::optional<double> e) {
              p.resizeSpeedRange(id, s, e);
          });
    // The playhead is read when the callback runs, not when the lane is built: a record made at 0
    // s adds at 12 s once the player is there.
    lane.onAddSpeedRangeAtPlayhead
        = bound(player, [](TimelinePlayer& p) { p.addSpeedRange(p.currentTime(), 3.0, 2.0); });
    return lane;
}

// A keyframe sits at a single time, so there is a drag but no resize. Selecting takes a plain id,
// so this lane has no way to report an empty selection.
CameraPiPAutomationLane cameraLane(TimelinePlayer& player)
{
    CameraPiPAutomationLane lane;
    lane.keyframes = player.cameraPiPKeyframes();
    lane.selectedKeyframeId = player.selectedCameraPiPKeyframeId();
    lane.onSelectKeyframe
        = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.select(TimelineSelection::cameraPiPKeyframe(id)); });
    lane.onDragKeyframe
        = bound(player, [](TimelinePlayer& p, const Uuid& id, double t) { p.moveCameraPiPKeyframe(id, t); });
    lane.onAddKeyframe = bound(player, [](TimelinePlayer& p, double t) { p.addCameraPiPKeyframe(t); });
    lane.onDeleteKeyframe = bound(player, [](TimelinePlayer& p, const Uuid& id) {
        p.deleteCameraPiPKeyframe(id);
        // Tested after the deletion: if the player still names the removed keyframe as selected,
        // the selection falls back to the camera track so that it does not point at something
        // gone. If the player has already moved on, its choice is kept.
        if (p.selectedCameraPiPKeyframeId() == id)
            p.select(TimelineSelection::track(TrackID::camera));
    });
    lane.onJumpToKeyframe = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.seekToCameraPiPKeyframe(id); });
    lane.onUpdateKeyframePosition = bound(player,
        [](TimelinePlayer& p, const Uuid& id, double x, double y) { p.updateCameraPiPKeyframePosition(id, x, y); });
    lane.onAddKeyframeAtPlayhead = bound(player, [](TimelinePlayer& p) { p.addCameraPiPKeyframe(p.currentTime()); });
    return lane;
}

// Serves both the system audio and the mic track. The callbacks capture `track` by value, as they
// run after this call has returned and the player's volume calls need it beside the keyframe id.
VolumeAutomationLane volumeLane(TimelinePlayer& player, TrackID track)
{
    VolumeAutomationLane lane;
    const auto& perTrack = player.volumeKeyframesPerTrack();
    // A track without an entry in the map gets a lane with no keyframes, whose callbacks can still
    // add the first one.
    if (const auto it = perTrack.find(track); it != perTrack.end())
        lane.keyframes = it->second;
    lane.selectedKeyframeId = player.selectedVolumeKeyframeId();
    lane.onSelectKeyframe = bound(
        player, [track](TimelinePlayer& p, const Uuid& id) { p.select(TimelineSelection::volumeKeyframe(track, id)); });
    lane.onDragKeyframe = bound(player,
        [track](TimelinePlayer& p, const Uuid& id, double t, float v) { p.moveVolumeKeyframe(track, id, t, v); });
    lane.onAddKeyframe = bound(player, [track](TimelinePlayer& p, double t) { p.addVolumeKeyframe(track, t); });
    lane.onDeleteKeyframe
        = bound(player, [track](TimelinePlayer& p, const Uuid& id) { p.deleteVolumeKeyframe(track, id); });
    lane.onUpdateKeyframeValue = bound(
        player, [track](TimelinePlayer& p, const Uuid& id, float v) { p.setVolumeKeyframeVolume(track, id, v); });
    lane.onJumpToKeyframe
        = bound(player, [track](TimelinePlayer& p, const Uuid& id) { p.seekToVolumeKeyframe(track, id); });
    lane.onAddKeyframeAtPlayhead
        = bound(player, [track](TimelinePlayer& p) { p.addVolumeKeyframe(track, p.currentTime()); });
    return lane;
}

// Built only when at least one annotation exists, so its add callback supplies further ones; the
// first has to come from elsewhere.
AnnotationAutomationLane annotationLane(TimelinePlayer& player)
{
    AnnotationAutomationLane lane;
    lane.annotations = player.annotations();
    lane.selectedAnnotationId = player.selectedAnnotationId();
    lane.onSelectAnnotation = bound(player, [](TimelinePlayer& p, const OptionalUuid& id) {
        selectLaneItem(p, id, &TimelineSelection::annotation, TrackID::screen);
    });
    lane.onDeleteAnnotation = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.deleteAnnotation(id); });
    lane.onMoveAnnotation = bound(player, [](TimelinePlayer& p, const Uuid& id, double t) { p.moveAnnotation(id, t); });
    lane.onResizeAnnotation
        = bound(player, [](TimelinePlayer& p, const Uuid& id, std::optional<double> s, std::optional<double> e) {
              p.resizeAnnotation(id, s, e);
          });
    lane.onAddAnnotationAtPlayhead = bound(player, [](TimelinePlayer& p) {
        p.addAnnotation(AnnotationShape::arrow({ 0.3, 0.3 }, { 0.7, 0.7 }), p.currentTime(), 3.0);
    });
    return lane;
}

// The generating flag and the progress are read once, here. SubtitleLaneContent decides by this
// stored flag whether a drag may start, so the start or end of a run takes effect there only when
// a newly built record is handed over.
SubtitleAutomationLane subtitleLane(TimelinePlayer& player)
{
    SubtitleAutomationLane lane;
    lane.subtitles = player.subtitles();
    lane.selectedSubtitleId = player.selectedSubtitleId();
    lane.isGenerating = player.isGeneratingSubtitles();
    lane.generationProgress = player.subtitleGenerationProgress();
    lane.onSelectSubtitle = bound(player, [](TimelinePlayer& p, const OptionalUuid& id) {
        selectLaneItem(p, id, &TimelineSelection::subtitle, TrackID::mic);
    });
    lane.onDeleteSubtitle = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.deleteSubtitle(id); });
    lane.onMoveSubtitle = bound(player, [](TimelinePlayer& p, const Uuid& id, double t) { p.moveSubtitle(id, t); });
    lane.onResizeSubtitle
        = bound(player, [](TimelinePlayer& p, const Uuid& id, std::optional<double> s, std::optional<double> e) {
              p.resizeSubtitle(id, s, e);
          });
    lane.onGenerateSubtitles = bound(player, [](TimelinePlayer& p) { p.generateSubtitles(); });
    lane.onDeleteAllSubtitles = bound(player, [](TimelinePlayer& p) { p.deleteAllSubtitles(); });
    return lane;
}

KeystrokeAutomationLane keystrokeLane(TimelinePlayer& player)
{
    KeystrokeAutomationLane lane;
    lane.keystrokeEvents = player.keystrokeEvents();
    lane.selectedKeystrokeId = player.selectedKeystrokeId();
    lane.onSelectKeystroke = bound(player, [](TimelinePlayer& p, const OptionalUuid& id) {
        selectLaneItem(p, id, &TimelineSelection::keystroke, TrackID::screen);
    });
    lane.onDeleteKeystroke = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.deleteKeystroke(id); });
    lane.onMoveKeystroke = bound(player, [](TimelinePlayer& p, const Uuid& id, double t) { p.moveKeystroke(id, t); });
    // The lane hands over a QString and the player is given a std::string; toStdString() encodes
    // it as UTF-8, so text beyond ASCII is kept.
    lane.onUpdateText = bound(player,
        [](TimelinePlayer& p, const Uuid& id, const QString& text) { p.updateKeystrokeText(id, text.toStdString()); });
    lane.onToggleKeystroke = bound(player, [](TimelinePlayer& p, const Uuid& id) { p.toggleKeystrokeEnabled(id); });
    lane.onDeleteAllKeystrokes = bound(player, [](TimelinePlayer& p) { p.deleteAllKeystrokes(); });
    return lane;
}
} // namespace

// `item` is called only when there is an id, and must not be null then. An empty id with
// TrackID::mic selects the mic track.
void selectLaneItem(TimelinePlayer& player, const OptionalUuid& id, TimelineSelection (*item)(Uuid), TrackID track)
{
    player.select(id ? item(*id) : TimelineSelection::track(track));
}

std::vector<AutomationLaneContent> automationLanes(TimelinePlayer& player, TrackID track)
{
    std::vector<AutomationLaneContent> lanes;
    // There is no default case: a track kind added without a case here gets an empty list.
    switch (track) {
    case TrackID::screen:
        lanes.push_back(zoomLane(player));
        lanes.push_back(speedLane(player));
        // The optional lanes follow the two fixed ones, so positions shift: the keystroke lane is
        // third without annotations and fourth with them. Tell lanes apart by the type they hold,
        // not by index.
        if (!player.annotations().empty())
            lanes.push_back(annotationLane(player));
        if (!player.keystrokeEvents().empty())
            lanes.push_back(keystrokeLane(player));
        break;
    case TrackID::systemAudio:
        lanes.push_back(volumeLane(player, track));
        break;
    case TrackID::mic:
        lanes.push_back(volumeLane(player, track));
        // The lane is also needed during a first run, while the list is still empty, to carry the
        // progress.
        if (!player.subtitles().empty() || player.isGeneratingSubtitles())
            lanes.push_back(subtitleLane(player));
        break;
    case TrackID::camera:
        lanes.push_back(cameraLane(player));
        break;
    }
    return lanes;
}

} // namespace TimelineLaneRecords
