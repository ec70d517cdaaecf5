/*
 * Keeps the stacked track rows of the timeline in step with the player. State flows one way: the
 * player holds it, its signals run refresh methods that push current values into rows, strips and
 * overlays, and user gestures return through callbacks that call the player. rebuildRows matches
 * rows to the player's tracks by id and then runs the refreshes, so a new row is filled at once.
 * The trim box and the playhead are children outside the column layout, which is why stackOverlays
 * has to size and raise them by hand after a resize or a rebuild.
 */
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Editor/AnnotationLaneContent.h"
#include "Editor/KeyframeLaneContents.h"
#include "Editor/KeystrokeLaneContent.h"
#include "Editor/RangeLaneContents.h"
#include "Editor/SubtitleLaneContent.h"
#include "Editor/TimelineLaneRecords.h"
#include "Editor/TimelinePlayhead.h"
#include "Editor/TimelineScrollZoom.h"
#include "Editor/TimelineTracksArea.h"
#include "Editor/TrackStripView.h"
#include "Editor/TrimRegionOverlay.h"
#include "Timeline/TimelinePlayer.h"

namespace {
// Maps a track id to its own flag in the player's record. The return after the switch covers a
// value outside the four cases, which counts as collapsed.
bool expandedFlag(const ExpandedLanes& lanes, TrackID id)
{
    switch (id) {
    case TrackID::screen:
        return lanes.screen;
    case TrackID::systemAudio:
        return lanes.systemAudio;
    case TrackID::mic:
        return lanes.mic;
    case TrackID::camera:
        return lanes.camera;
    }
    return false;
}
} // namespace

TimelineTracksArea::TimelineTracksArea(TimelinePlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // This one-pixel gap is the n - 1 term of contentHeight; the two have to change together.
    m_column->setSpacing(1);
    m_column->addStretch(1);

    m_trimOverlay = new TrimRegionOverlay(this);
    // m_onDeleteTrim is looked up when the button is pressed, so a callback set after construction
    // still takes effect.
    m_trimOverlay->setOnDelete([this] {
        if (m_onDeleteTrim)
            m_onDeleteTrim();
        else if (m_player.trimRegion())
            m_player.applyTrim(false);
    });
    // These edits go to the player and do not move the box here. The box follows when
    // trimRegionChanged brings the new region back through refreshTrim.
    m_trimOverlay->setOnMove([this](double t) { m_player.moveTrimRegion(t); });
    m_trimOverlay->setOnResizeStart([this](double t) { m_player.setTrimStart(t); });
    m_trimOverlay->setOnResizeEnd([this](double t) { m_player.setTrimEnd(t); });
    m_playhead = new TimelinePlayhead(this);
    // The same offset goes to the trim box in refreshTrim, so both overlays measure time from the
    // same left edge.
    m_playhead->setLeftOffset(TimelineGeometry::laneOffset);
    new TimelineScrollZoomFilter(*this, player);
    // The lanes' contents by kind; the camera and volume lanes seek the player.
    m_laneFactory = [this](const AutomationLaneContent& lane, QWidget* parent) -> TrackLaneContentView* {
        if (std::holds_alternative<ZoomAutomationLane>(lane))
            return new RangeLaneContent(TimelineRangeLane::Kind::zoom, parent);
        if (std::holds_alternative<SpeedAutomationLane>(lane))
            return new RangeLaneContent(TimelineRangeLane::Kind::speed, parent);
        // Camera and volume lanes share one content class and differ by its kind, so both get the
        // same seek callback.
        const bool camera = std::holds_alternative<CameraPiPAutomationLane>(lane);
        if (camera || std::holds_alternative<VolumeAutomationLane>(lane)) {
            auto* content = new KeyframeLaneContent(
                camera ? KeyframeLaneContent::Kind::camera : KeyframeLaneContent::Kind::volume, parent);
            content->setOnSeek([this](double t) { m_player.seek(t); });
            return content;
        }
        if (std::holds_alternative<AnnotationAutomationLane>(lane))
            return new AnnotationLaneContent(parent);
        if (std::holds_alternative<SubtitleAutomationLane>(lane))
            return new SubtitleLaneContent(parent);
        if (std::holds_alternative<KeystrokeAutomationLane>(lane))
            return new KeystrokeLaneContent(parent);
        // A lane of another alternative gets no content view.
        return nullptr;
    };

    // Of these signals, this one alone creates or deletes rows; the others push values into the
    // rows that exist.
    connect(&player, &TimelinePlayer::tracksChanged, this, &TimelineTracksArea::rebuildRows);
    // A braced list of member pointers has to deduce to one type, so a signal with a different
    // signature cannot join it and needs its own connect.
    for (auto signal : { &TimelinePlayer::visibleStartTimeChanged, &TimelinePlayer::timelineZoomLevelChanged,
             &TimelinePlayer::durationChanged, &TimelinePlayer::visibleDurationChanged })
        connect(&player, signal, this, &TimelineTracksArea::refreshViewport);
    connect(&player, &TimelinePlayer::currentTimeChanged, this,
        [this] { m_playhead->setCurrentTime(m_player.currentTime()); });
    connect(&player, &TimelinePlayer::cursorEventsChanged, this, &TimelineTracksArea::refreshCursorEvents);
    // This signal is connected twice: here for the marks on the collapsed camera strip, and in the
    // list below for the open lane.
    connect(&player, &TimelinePlayer::cameraPiPKeyframesChanged, this, &TimelineTracksArea::refreshCollapsedKeyframes);
    connect(&player, &TimelinePlayer::systemAudioWaveformChanged, this, &TimelineTracksArea::refreshWaveforms);
    connect(&player, &TimelinePlayer::micWaveformChanged, this, &TimelineTracksArea::refreshWaveforms);
    connect(&player, &TimelinePlayer::isReadingWaveformsChanged, this, &TimelineTracksArea::refreshWaveforms);
    connect(&player, &TimelinePlayer::regionsChanged, this, &TimelineTracksArea::refreshRegions);
    connect(&player, &TimelinePlayer::isTrimModeActiveChanged, this, &TimelineTracksArea::refreshTrim);
    connect(&player, &TimelinePlayer::trimRegionChanged, this, &TimelineTracksArea::refreshTrim);
    connect(&player, &TimelinePlayer::isMaskGeneratingChanged, this, &TimelineTracksArea::refreshMask);
    connect(&player, &TimelinePlayer::maskGenerationProgressChanged, this, &TimelineTracksArea::refreshMask);
    connect(&player, &TimelinePlayer::expandedLanesChanged, this, &TimelineTracksArea::refreshExpansion);
    connect(
        &player, &TimelinePlayer::volumeKeyframesPerTrackChanged, this, &TimelineTracksArea::refreshVolumeAutomation);
    for (auto signal : { &TimelinePlayer::zoomRangesChanged, &TimelinePlayer::speedRangesChanged,
             &TimelinePlayer::cameraPiPKeyframesChanged, &TimelinePlayer::volumeKeyframesPerTrackChanged,
             &TimelinePlayer::annotationsChanged, &TimelinePlayer::subtitlesChanged,
             &TimelinePlayer::isGeneratingSubtitlesChanged, &TimelinePlayer::subtitleGenerationProgressChanged,
             &TimelinePlayer::keystrokeEventsChanged, &TimelinePlayer::selectionChanged })
        connect(&player, signal, this, &TimelineTracksArea::refreshLanes);
    // A connection does not replay earlier signals, so the player's present state is read once
    // here.
    rebuildRows();
}

// The factory is stored for rows made later and handed to the present rows; the lanes are then set
// again so that the new factory applies to those already shown.
void TimelineTracksArea::setLaneContentFactory(TrackLaneContentFactory factory)
{
    m_laneFactory = std::move(factory);
    for (auto& [id, row] : m_rows)
        row->setLaneContentFactory(m_laneFactory);
    refreshLanes();
}

// Gives null when the player has no such track. The refreshes aimed at a single track rely on this
// to skip a missing row.
TrackRowView* TimelineTracksArea::row(TrackID id) const
{
    const auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : it->second;
}

// With 4 tracks and 2 shown lanes this is 33 * 2 + 48 * 4 + 3 = 261. With no tracks, max keeps the
// gap count at 0 where n - 1 would be -1; the cast to int keeps that subtraction signed.
int TimelineTracksArea::contentHeight() const
{
    const int n = int(m_player.tracks().size());
    return 33 * m_player.expandedLaneCount() + 48 * n + std::max(n - 1, 0);
}

QSize TimelineTracksArea::sizeHint() const
{
    return { 800, contentHeight() };
}

// Reuses rows by track id, so their widgets survive a change of the list. Going from screen and
// mic to screen and camera moves the screen row over, creates a camera row and deletes the mic
// row.
void TimelineTracksArea::rebuildRows()
{
    std::map<TrackID, TrackRowView*> kept;
    for (const TrackState& track : m_player.tracks()) {
        TrackRowView* row = nullptr;
        if (const auto it = m_rows.find(track.id); it != m_rows.end()) {
            row = it->second;
            // Taking a matched row out of m_rows leaves behind just the rows whose track is gone,
            // which the loop further down deletes.
            m_rows.erase(it);
        } else {
            row = new TrackRowView(track, this);
            row->setLaneContentFactory(m_laneFactory);
            // The callbacks keep a copy of the id because `track` refers into the player's list,
            // which can change later. They are set once per row and stay right on reuse, as a row
            // is matched by that same id.
            const TrackID id = track.id;
            row->setOnSelect([this, id] { m_player.select(TimelineSelection::track(id)); });
            row->setOnMute([this, id] { m_player.toggleTrackMute(id); });
            row->setOnVolumeChange([this, id](float volume) { m_player.setTrackVolume(id, volume); });
            row->setOnToggleExpand([this, id] { m_player.toggleExpandedLanes(id); });
            TrackStripView* strip = row->strip();
            strip->setOnSeek([this](double t) { m_player.seek(t); });
            strip->setOnTrimCut([this](int index, double t) { m_player.moveRegionBoundary(index, t); });
            strip->setOnTrimClick([this](double t) { m_player.setTrimRegionAround(t); });
            strip->setOnTrimDrag([this](double a, double b) { m_player.updateTrimRegion(a, b); });
            strip->setOnToggleClick([this](const Uuid& id) { m_player.toggleClickEnabled(id); });
        }
        // Runs for reused rows too, since a track can change its state while keeping its id.
        row->setTrack(track);
        row->strip()->setExists(track.exists, QString::fromStdString(track.unavailableReason));
        kept[track.id] = row;
    }
    for (auto& [id, row] : m_rows)
        delete row;
    m_rows = std::move(kept);
    // Rows in the player's order, the stretch last.
    // Deleting a taken item leaves its widget alone; the stretch goes with it.
    while (QLayoutItem* item = m_column->takeAt(0))
        delete item;
    // m_rows is sorted by TrackID, so the column is filled from the player's list to get the
    // player's order.
    for (const TrackState& track : m_player.tracks())
        m_column->addWidget(m_rows.at(track.id));
    m_column->addStretch(1);

    // A row made above has no data yet, so the refreshes run whatever the cause of the rebuild.
    // refreshViewport precedes the direct refreshTrim call because the trim box is placed with
    // m_viewport.
    refreshCursorEvents();
    refreshViewport();
    refreshRegions();
    refreshWaveforms();
    refreshTrim();
    refreshMask();
    refreshVolumeAutomation();
    refreshExpansion();
    // New rows are created after the overlays and would lie above them, so the overlays are raised
    // again.
    stackOverlays();
}

// Takes one snapshot of the player's viewport and gives it to rows and playhead alike. It ends
// with refreshTrim because a scroll or zoom moves the trim box on screen although the region
// itself has not changed.
void TimelineTracksArea::refreshViewport()
{
    m_viewport = TimelineViewport::of(m_player);
    for (auto& [id, row] : m_rows)
        row->setViewport(m_viewport);
    m_playhead->setViewport(m_viewport);
    // Through the constructor's rebuildRows this also gives the playhead its first time, before
    // any tick arrives.
    m_playhead->setCurrentTime(m_player.currentTime());
    refreshTrim();
}

void TimelineTracksArea::refreshCursorEvents()
{
    if (TrackRowView* screen = row(TrackID::screen))
        screen->strip()->setCursorEvents(m_player.sharedCursorEvents());
}

void TimelineTracksArea::refreshRegions()
{
    for (auto& [id, row] : m_rows)
        row->strip()->setRegions(m_player.regions());
}

void TimelineTracksArea::refreshWaveforms()
{
    // The player has one reading flag for both sources, so both audio strips turn pending and
    // ready together.
    const bool reading = m_player.isReadingWaveforms();
    if (TrackRowView* mic = row(TrackID::mic)) {
        mic->strip()->setWaveform(m_player.micWaveform());
        mic->strip()->setWaveformPending(reading);
    }
    if (TrackRowView* system = row(TrackID::systemAudio)) {
        system->strip()->setWaveform(m_player.systemAudioWaveform());
        system->strip()->setWaveformPending(reading);
    }
}

// The strips learn the trim mode and whether a region exists; the region itself goes to the
// overlay, and only when there is one to dereference.
void TimelineTracksArea::refreshTrim()
{
    const auto& region = m_player.trimRegion();
    for (auto& [id, row] : m_rows)
        row->strip()->setTrimState(m_player.isTrimModeActive(), region.has_value());
    m_trimOverlay->setVisible(region.has_value());
    if (region)
        m_trimOverlay->setRegion(*region, m_viewport, TimelineGeometry::laneOffset);
}

void TimelineTracksArea::refreshMask()
{
    if (TrackRowView* camera = row(TrackID::camera))
        camera->setMaskGeneration(m_player.isMaskGenerating(), m_player.maskGenerationProgress());
}

// The flag needs an audio track with at least one keyframe: a map entry holding an empty list
// counts as no automation.
void TimelineTracksArea::refreshVolumeAutomation()
{
    const auto& perTrack = m_player.volumeKeyframesPerTrack();
    for (auto& [id, row] : m_rows) {
        const auto it = perTrack.find(id);
        const bool audio = row->track().type == TrackState::TrackType::audio;
        row->setHasVolumeAutomation(audio && it != perTrack.end() && !it->second.empty());
    }
}

// Collapsed marks and lanes both depend on the expansion flags, so they are refreshed after the
// rows. updateGeometry then tells the parent layout that sizeHint has changed.
void TimelineTracksArea::refreshExpansion()
{
    const ExpandedLanes& lanes = m_player.expandedLanes();
    for (auto& [id, row] : m_rows)
        row->setExpansion(expandedFlag(lanes, id), true);
    refreshCollapsedKeyframes();
    refreshLanes();
    updateGeometry();
}

// The camera strip marks its keyframes only while their lane is collapsed.
void TimelineTracksArea::refreshCollapsedKeyframes()
{
    // While the lane is open an empty list is sent, which replaces the marks set earlier. Both the
    // keyframe signal and refreshExpansion lead here, so either change keeps the strip right.
    if (TrackRowView* camera = row(TrackID::camera))
        camera->strip()->setCollapsedKeyframes(
            m_player.expandedLanes().camera ? std::vector<TimelineCameraPiPEvent> {} : m_player.cameraPiPKeyframes());
}

// Recomputes the lanes of every row from the player's state, whichever signal asked, so the
// callers need not say what changed.
void TimelineTracksArea::refreshLanes()
{
    for (auto& [id, row] : m_rows)
        row->setAutomationLanes(TimelineLaneRecords::automationLanes(m_player, id));
    updateGeometry();
}

// Both overlays cover the whole area. The playhead is raised last and so stays above the trim box.
void TimelineTracksArea::stackOverlays()
{
    m_trimOverlay->setGeometry(rect());
    m_playhead->setGeometry(rect());
    m_trimOverlay->raise();
    m_playhead->raise();
}

void TimelineTracksArea::resizeEvent(QResizeEvent*)
{
    stackOverlays();
}
