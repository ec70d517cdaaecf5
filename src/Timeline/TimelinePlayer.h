// The controller of one session opened in an editor window: it holds the open
// session (whose edit document is the one source of truth), publishes the
// lists and settings that the timeline, the inspector and the preview draw,
// drives the preview player and carries out every edit.
//
// Every published value is a read-only Q_PROPERTY whose NOTIFY signal fires
// only when the value changes; views change state only through operations.
// The published lists are timeline-time copies derived from
// sessionInfo().editState (source time). Every change of that document takes
// one path (commitEdit): change, and only when the document changed, undo
// snapshot, save, republish, refresh.
// "edits.json" is written by a writer thread; lastSavedAt and lastSaveError
// follow the writes as they finish. The recorded cursor events (hundreds of
// thousands in a long recording) are moved onto the timeline on a worker
// when the regions change: cursorEvents follows such an edit a moment later
// (isDerivingCursorEvents() says whether it has yet).
//
// The player renders with its own compositor config: two editor windows, or
// the editor and an export, never paint each other's settings.
//
// Main thread only. The operations of the player are spread over several
// files, one per group (playback, history, viewport, regions and trim, and
// one per kind of timeline item).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Compositor/CompositionBuilder.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Model/EditState.h"
#include "Model/ExpandedLanes.h"
#include "Model/SessionInfo.h"
#include "Model/TimelineCursorEvents.h"
#include "Model/TimelineSelection.h"
#include "Model/TrackState.h"
#include "Model/TrimRegion.h"
#include "Model/WaveformData.h"
#include "Platform/Media/PlayerSurface.h"
#include "Platform/System/SessionLock.h"
#include "Timeline/EditStateWriter.h"
#include "Timeline/FiniteArguments.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/SessionPreload.h"
#include "Timeline/TimelinePlayerServices.h"

class QFileSystemWatcher;
class QTimer;

class TimelinePlayer : public QObject {
    Q_OBJECT
public:
    using TrackList = std::vector<TrackState>;
    using OptionalWaveform = std::optional<WaveformData>;
    using CursorEventList = std::vector<TimelineCursorEvent>;
    using RegionList = std::vector<TimeRegion>;
    using CameraKeyframeList = std::vector<TimelineCameraPiPEvent>;
    using ZoomRangeList = std::vector<TimelineZoomRange>;
    using SpeedRangeList = std::vector<TimelineSpeedRange>;
    using AnnotationList = std::vector<TimelineAnnotation>;
    using OptionalSelection = std::optional<TimelineSelection>;
    using OptionalTrimRegion = std::optional<TrimRegion>;
    using VolumeKeyframeMap = std::map<TrackID, std::vector<TimelineVolumeKeyframe>>;
    using SubtitleList = std::vector<TimelineSubtitle>;
    using KeystrokeEventList = std::vector<TimelineKeystrokeEvent>;
    using OptionalSessionInfo = std::optional<SessionInfo>;
    using OptionalUuid = std::optional<Uuid>;

    static constexpr int maxUndoLevels = 50;

    Q_PROPERTY(QDateTime lastSavedAt READ lastSavedAt NOTIFY lastSavedAtChanged)
    Q_PROPERTY(QString lastSaveError READ lastSaveError NOTIFY lastSaveErrorChanged)
    Q_PROPERTY(QString previewError READ previewError NOTIFY previewErrorChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(TrackList tracks READ tracks NOTIFY tracksChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(bool isReadOnly READ isReadOnly NOTIFY isReadOnlyChanged)
    Q_PROPERTY(QString sessionHolder READ sessionHolder NOTIFY sessionHolderChanged)
    Q_PROPERTY(bool sessionFolderMissing READ sessionFolderMissing NOTIFY sessionFolderMissingChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeed NOTIFY playbackSpeedChanged)
    Q_PROPERTY(bool preservePitch READ preservePitch NOTIFY preservePitchChanged)
    Q_PROPERTY(double zoomParallaxAmount READ zoomParallaxAmount NOTIFY zoomParallaxAmountChanged)
    Q_PROPERTY(bool showClickIndicators READ showClickIndicators NOTIFY showClickIndicatorsChanged)
    Q_PROPERTY(OptionalWaveform systemAudioWaveform READ systemAudioWaveform NOTIFY systemAudioWaveformChanged)
    Q_PROPERTY(OptionalWaveform micWaveform READ micWaveform NOTIFY micWaveformChanged)
    Q_PROPERTY(bool isReadingWaveforms READ isReadingWaveforms NOTIFY isReadingWaveformsChanged)
    Q_PROPERTY(CursorEventList cursorEvents READ cursorEvents NOTIFY cursorEventsChanged)
    Q_PROPERTY(float clickVolume READ clickVolume NOTIFY clickVolumeChanged)
    Q_PROPERTY(double clickIndicatorScale READ clickIndicatorScale NOTIFY clickIndicatorScaleChanged)
    Q_PROPERTY(qint32 clickIndicatorStyle READ clickIndicatorStyle NOTIFY clickIndicatorStyleChanged)
    Q_PROPERTY(RegionList regions READ regions NOTIFY regionsChanged)
    Q_PROPERTY(CameraKeyframeList cameraPiPKeyframes READ cameraPiPKeyframes NOTIFY cameraPiPKeyframesChanged)
    Q_PROPERTY(ZoomRangeList zoomRanges READ zoomRanges NOTIFY zoomRangesChanged)
    Q_PROPERTY(SpeedRangeList speedRanges READ speedRanges NOTIFY speedRangesChanged)
    Q_PROPERTY(AnnotationList annotations READ annotations NOTIFY annotationsChanged)
    Q_PROPERTY(ExpandedLanes expandedLanes READ expandedLanes NOTIFY expandedLanesChanged)
    Q_PROPERTY(OptionalSelection selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(OptionalTrimRegion trimRegion READ trimRegion NOTIFY trimRegionChanged)
    Q_PROPERTY(bool isTrimModeActive READ isTrimModeActive NOTIFY isTrimModeActiveChanged)
    Q_PROPERTY(bool editStateRecoveryFailed READ editStateRecoveryFailed NOTIFY editStateRecoveryFailedChanged)
    Q_PROPERTY(double maskGenerationProgress READ maskGenerationProgress NOTIFY maskGenerationProgressChanged)
    Q_PROPERTY(bool isMaskGenerating READ isMaskGenerating NOTIFY isMaskGeneratingChanged)
    Q_PROPERTY(
        VolumeKeyframeMap volumeKeyframesPerTrack READ volumeKeyframesPerTrack NOTIFY volumeKeyframesPerTrackChanged)
    Q_PROPERTY(SubtitleList subtitles READ subtitles NOTIFY subtitlesChanged)
    Q_PROPERTY(bool isGeneratingSubtitles READ isGeneratingSubtitles NOTIFY isGeneratingSubtitlesChanged)
    Q_PROPERTY(
        double subtitleGenerationProgress READ subtitleGenerationProgress NOTIFY subtitleGenerationProgressChanged)
    Q_PROPERTY(bool subtitleGenerationFoundNoSpeech READ subtitleGenerationFoundNoSpeech NOTIFY
            subtitleGenerationFoundNoSpeechChanged)
    Q_PROPERTY(bool subtitleGenerationServerUnavailable READ subtitleGenerationServerUnavailable NOTIFY
            subtitleGenerationServerUnavailableChanged)
    Q_PROPERTY(KeystrokeEventList keystrokeEvents READ keystrokeEvents NOTIFY keystrokeEventsChanged)
    Q_PROPERTY(bool keystrokeSoundsEnabled READ keystrokeSoundsEnabled NOTIFY keystrokeSoundsEnabledChanged)
    Q_PROPERTY(bool keystrokeOverlayEnabled READ keystrokeOverlayEnabled NOTIFY keystrokeOverlayEnabledChanged)
    Q_PROPERTY(float keystrokeVolume READ keystrokeVolume NOTIFY keystrokeVolumeChanged)
    Q_PROPERTY(
        float keystrokeVelocitySensitivity READ keystrokeVelocitySensitivity NOTIFY keystrokeVelocitySensitivityChanged)
    Q_PROPERTY(bool isEditingCrop READ isEditingCrop NOTIFY isEditingCropChanged)
    Q_PROPERTY(double timelineZoomLevel READ timelineZoomLevel NOTIFY timelineZoomLevelChanged)
    Q_PROPERTY(double visibleStartTime READ visibleStartTime NOTIFY visibleStartTimeChanged)
    Q_PROPERTY(OptionalSessionInfo sessionInfo READ sessionInfo NOTIFY sessionInfoChanged)
    Q_PROPERTY(OptionalUuid selectedZoomRangeId READ selectedZoomRangeId NOTIFY selectionChanged)
    Q_PROPERTY(OptionalUuid selectedSpeedRangeId READ selectedSpeedRangeId NOTIFY selectionChanged)
    Q_PROPERTY(OptionalUuid selectedVolumeKeyframeId READ selectedVolumeKeyframeId NOTIFY selectionChanged)
    Q_PROPERTY(OptionalUuid selectedCameraPiPKeyframeId READ selectedCameraPiPKeyframeId NOTIFY selectionChanged)
    Q_PROPERTY(double visibleDuration READ visibleDuration NOTIFY visibleDurationChanged)
    Q_PROPERTY(PlayerSurface* playerLayer READ playerLayer NOTIFY playerLayerChanged)
    Q_PROPERTY(bool canEnterTrimMode READ canEnterTrimMode NOTIFY canEnterTrimModeChanged)

public:
    explicit TimelinePlayer(TimelinePlayerServices services, QObject* parent = nullptr);
    ~TimelinePlayer() override;

    // Whether the session folder's "camera_mask.mov" opens and holds a track.
    // A mask that does not is as good as none: a session is composed without
    // it. Blocks on the file; not for the main thread.
    static bool cameraMaskIsUsable(const std::filesystem::path& sessionFolder);
    // Removes the hidden partial masks (".camera_mask-<id>.mov") that runs
    // killed mid-way left in the session folder; the file of a run still
    // going in this process stays. Any thread.
    static void removeLeftoverMaskFiles(const std::filesystem::path& sessionFolder);

    // ---- Published values ---------------------------------------------------
    const QDateTime& lastSavedAt() const { return m_lastSavedAt; }
    const QString& lastSaveError() const { return m_lastSaveError; }
    // Why the preview has no picture: the composition could not be built (a
    // screen recording that can't be opened, say) and no earlier build's item
    // is playing. Empty once a build succeeds.
    const QString& previewError() const { return m_previewError; }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const TrackList& tracks() const { return m_tracks; }
    bool isLoaded() const { return m_isLoaded; }
    // A session has one writer: the first writing player to load it holds
    // its lock until it is destroyed (or loads another folder); a reader
    // (SessionAccess::reader) takes none and is never read-only. A writer
    // that finds the session held elsewhere shows it read-only: it takes what
    // loading corrects in memory only, writes nothing to the folder and
    // refuses every edit once loaded, until the other writer lets go; then
    // it holds the lock and isReadOnly turns false (the session on disk may
    // have changed meanwhile: a view reloads it). Set by loadSession() before
    // anything is published.
    bool isReadOnly() const { return m_isReadOnly; }
    // While read-only: what holds the session, named for a person
    // ("norvella-dev share"); empty when it is another window of the
    // application or nobody can tell (SessionLockError::holder). Published
    // before isReadOnly.
    QString sessionHolder() const { return m_sessionHolder; }
    // The loaded session's folder was deleted or moved away by someone else
    // while open: nothing more can be saved to it or played from it.
    bool sessionFolderMissing() const { return m_sessionFolderMissing; }
    // Whether at least one zoom range is enabled.
    bool zoomToCursor() const { return m_zoomToCursor; }
    double playbackSpeed() const { return m_playbackSpeed; }
    bool preservePitch() const { return m_preservePitch; }
    double zoomParallaxAmount() const { return m_zoomParallaxAmount; }
    bool showClickIndicators() const { return m_showClickIndicators; }
    const OptionalWaveform& systemAudioWaveform() const { return m_systemAudioWaveform; }
    const OptionalWaveform& micWaveform() const { return m_micWaveform; }
    // While the loaded session's stems are being read for their waveforms:
    // the pass starts with the load, beside the preview's build, and ends
    // after isLoaded as a rule (the longer the recording, the later), when
    // both waveforms are published. A track whose waveform is absent once it
    // is false has none (no stem, or one that cannot be read).
    bool isReadingWaveforms() const { return m_isReadingWaveforms; }
    // The whole recording's peaks, read with the session (not published).
    const OptionalWaveform& sourceSystemAudioWaveform() const { return m_sourceSystemAudioWaveform; }
    const OptionalWaveform& sourceMicWaveform() const { return m_sourceMicWaveform; }
    const CursorEventList& cursorEvents() const { return m_cursorEvents.items(); }
    // The same list, shared: a view keeps it without copying the events.
    const SharedList<TimelineCursorEvent>& sharedCursorEvents() const { return m_cursorEvents; }
    float clickVolume() const { return m_clickVolume; }
    double clickIndicatorScale() const { return m_clickIndicatorScale; }
    qint32 clickIndicatorStyle() const { return m_clickIndicatorStyle; }
    const RegionList& regions() const { return m_regions; }
    const CameraKeyframeList& cameraPiPKeyframes() const { return m_cameraPiPKeyframes; }
    const ZoomRangeList& zoomRanges() const { return m_zoomRanges; }
    const SpeedRangeList& speedRanges() const { return m_speedRanges; }
    const AnnotationList& annotations() const { return m_annotations; }
    const ExpandedLanes& expandedLanes() const { return m_expandedLanes; }
    const OptionalSelection& selection() const { return m_selection; }
    const OptionalTrimRegion& trimRegion() const { return m_trimRegion; }
    bool isTrimModeActive() const { return m_isTrimModeActive; }
    bool editStateRecoveryFailed() const { return m_editStateRecoveryFailed; }
    double maskGenerationProgress() const { return m_maskGenerationProgress; }
    bool isMaskGenerating() const { return m_isMaskGenerating; }
    const VolumeKeyframeMap& volumeKeyframesPerTrack() const { return m_volumeKeyframesPerTrack; }
    const SubtitleList& subtitles() const { return m_subtitles; }
    bool isGeneratingSubtitles() const { return m_isGeneratingSubtitles; }
    double subtitleGenerationProgress() const { return m_subtitleGenerationProgress; }
    // The last generation ran to its end without recognising any speech, and
    // so changed nothing. Cleared when the next run starts or the subtitles
    // change.
    bool subtitleGenerationFoundNoSpeech() const { return m_subtitleGenerationFoundNoSpeech; }
    // The last generation ran to its end, but stretches the recognizer took
    // for speech gave no words on the device and no server recognition exists
    // here to try them again: the subtitles may miss words. Cleared like
    // subtitleGenerationFoundNoSpeech.
    bool subtitleGenerationServerUnavailable() const { return m_subtitleGenerationServerUnavailable; }
    const KeystrokeEventList& keystrokeEvents() const { return m_keystrokeEvents; }
    bool keystrokeSoundsEnabled() const { return m_keystrokeSoundsEnabled; }
    bool keystrokeOverlayEnabled() const { return m_keystrokeOverlayEnabled; }
    float keystrokeVolume() const { return m_keystrokeVolume; }
    float keystrokeVelocitySensitivity() const { return m_keystrokeVelocitySensitivity; }
    bool isEditingCrop() const { return m_isEditingCrop; }
    double timelineZoomLevel() const { return m_timelineZoomLevel; }
    double visibleStartTime() const { return m_visibleStartTime; }
    const OptionalSessionInfo& sessionInfo() const { return m_sessionInfo; }

    OptionalUuid selectedZoomRangeId() const;
    OptionalUuid selectedSpeedRangeId() const;
    // The keyframe of a volume-keyframe selection, whatever its track.
    OptionalUuid selectedVolumeKeyframeId() const;
    OptionalUuid selectedCameraPiPKeyframeId() const;
    OptionalUuid selectedAnnotationId() const;
    // duration / timelineZoomLevel; 0 for an empty timeline.
    double visibleDuration() const;

    // ---- Loading (TimelinePlayer.cpp) ------------------------------------------
    // Reads the session folder and publishes everything; a folder whose
    // "session.json" cannot be read leaves the player untouched. Keeps the
    // selection, trim mode, viewport, playhead and history, so a reload after
    // a rename carries on where the user was. Completes on the main thread.
    // isLoaded turns true once the preview's composition is built: the
    // task completes then, with the waveform pass it started still running
    // (isReadingWaveforms; waitForWaveforms()).
    QCoro::Task<> loadSession(std::filesystem::path folder);
    // Completes when no waveform pass is running (at once when none is):
    // the waveforms are then those of the loaded session.
    QCoro::Task<> waitForWaveforms();
    // Releases the preview (player, item, surface, rebuild) and waits for the
    // last save (see waitForSaves()); the session and every published value
    // stay.
    void tearDown();

    // ---- What the editor's views set (TimelinePlayer.cpp and the files named) --
    // Selects `selection` (none: nothing); the compositor shows the selected
    // annotation and zoom range.
    void select(const OptionalSelection& selection);
    // Opens or closes the crop editor; the preview is rebuilt uncropped while
    // it is open.
    void setEditingCrop(bool editing);
    // The user has seen that "edits.json" could not be read.
    void dismissEditStateRecoveryFailure();

    // ---- Live settings the inspector binds (TimelinePlayerLiveSettings.cpp) ---
    // Plain stores: observers hear only a changed value; nothing is saved and
    // no undo step is taken (the compositor takes the click settings at the
    // next refreshCompositorSettings()).
    void setShowClickIndicators(bool show);
    void setClickVolume(float volume);
    void setClickIndicatorScale(double scale);
    void setClickIndicatorStyle(qint32 style);
    // The live speed and pitch during a drag; the undoable commits keep them.
    void setLivePlaybackSpeed(double speed);
    void setLivePreservePitch(bool preserve);
    // Records the chosen sound packs in the session (no undo step); none for
    // the built-in sounds.
    void setSoundPackId(std::optional<qint64> id);
    void setClickSoundPackId(std::optional<qint64> id);

    // ---- Preview playback (TimelinePlayerPlayback.cpp) -------------------------
    // The stems probed for a build to come (see CompositionBuilder::probeStems),
    // held until that build has them.
    using ProbedStems = QFuture<std::vector<std::shared_ptr<const MediaAsset>>>;
    // Builds the session's composition and makes the preview's player on it;
    // `probedStems` is held until the build is done, and `renderer` (the
    // canvas renderer made ahead, or null) goes to its compositor.
    QCoro::Task<> setupCompositedPlayer(ProbedStems probedStems, std::shared_ptr<PreparedCanvasRenderer> renderer);
    // Rebuilds the composition for a changed session and swaps it into the
    // running preview; returns at once. A newer call supersedes a running one.
    void rebuildForStylingChange();
    // Copies the player's zoom, click and parallax settings into the
    // compositor config and redraws the paused frame.
    void refreshCompositorSettings();
    void play();
    // isPlaying turns false first, so the editor shows "paused" even without
    // a preview player.
    void pause();
    // An exact seek to timeline time `t` (not clamped).
    void seek(double t);
    // The preview's surface, made on first use; null without a player.
    PlayerSurface* playerLayer();
    // The paused frame is drawn again with the current settings (the player
    // steps 1/6000 s); nothing while playing or without a player.
    void redrawPausedFrame();
    // Timeline time on the axis of the compositor config's lists: the played
    // time of the composition now in the player.
    double compositionTime(double timelineTime) const;
    Player* videoPlayer() const { return m_videoPlayer.get(); }
    std::shared_ptr<PlayerItem> playerItem() const { return m_playerItem; }
    // The composition now in the player (its render size is the preview's
    // shape); compositionResultChanged() follows each new one.
    const std::optional<CompositionBuilder::CompositionResult>& compositionResult() const
    {
        return m_compositionResult;
    }
    const std::shared_ptr<ZoomClickCompositorConfig>& compositorConfig() const { return m_compositorConfig; }
    bool isRebuilding() const { return m_rebuildTask != nullptr; }

    // ---- Undo, redo and the edit cycle (TimelinePlayerHistory.cpp,
    //      TimelinePlayerEditCycle.cpp) -------------------------------------------
    void pushUndoSnapshot();
    void undo();
    void redo();
    // Makes `state` the current document: saves it and re-derives every
    // published list and setting from it. No undo step.
    void applyEditState(const EditState& state);
    const std::vector<EditState>& undoStack() const { return m_undoStack; }
    const std::vector<EditState>& redoStack() const { return m_redoStack; }

    // Whether a change of the kept regions is still moving the recorded
    // cursor events onto the timeline: a long recording's events are moved on
    // a worker, and cursorEvents (with its signal) follows when they are done.
    bool isDerivingCursorEvents() const { return m_cursorEventsDerivation.has_value(); }

    // The published lists an edit re-derives from the stored document.
    enum class Derived : unsigned {
        cursorEvents = 1u << 0,
        cameraKeyframes = 1u << 1,
        zoomRanges = 1u << 2,
        speedRanges = 1u << 3,
        annotations = 1u << 4,
        subtitles = 1u << 5,
        keystrokes = 1u << 6,
        volumeKeyframes = 1u << 7,
        // regions and duration, and everything shown through them: every
        // list above and the waveforms
        regions = 1u << 8,
        // playback speed and pitch, parallax, expanded lanes, keystroke and
        // click settings, track mutes and the session's stylings
        settings = 1u << 9,
    };
    Q_DECLARE_FLAGS(DerivedLists, Derived)
    // How the preview shows an edit: nothing, the compositor config's copies
    // of the re-derived lists and a redraw of the paused frame, or those and a
    // rebuild of the composition.
    enum class Refresh { none, compositor, rebuild };

    // The no-undo settings save: session settings (keystroke overlay
    // position, lane expansion, sound choices…) are changed in the stored
    // document and saved without an undo step; `derived` is re-derived and
    // the preview refreshed as `refresh` says.
    void saveSessionSettings(const std::function<void(EditState&)>& change, DerivedLists derived = Derived::settings,
        Refresh refresh = Refresh::compositor);

    // Blocks until every save given to the writer is on disk (or `timeout`
    // passed) and publishes lastSavedAt and lastSaveError. False on timeout,
    // which is published as a save error and reported. tearDown(), the
    // destructor and the application's quit wait this way.
    bool waitForSaves(std::chrono::milliseconds timeout = EditStateWriter::shutdownWait);

    // ---- Viewport (TimelinePlayerViewport.cpp) ---------------------------------
    // Sets the zoom level and the time at the left edge, then clamps both.
    void setTimelineViewport(double zoomLevel, double startTime);
    void clampTimelineViewport();
    void zoomTimelineIn();
    void zoomTimelineOut();
    void zoomTimelineToFit();
    void followPlayhead();

    // ---- Regions and trim (TimelinePlayerRegions.cpp) ---------------------------
    static constexpr double minimumRegionLength = 0.1;
    static constexpr double minimumTrimLength = 0.2;
    static constexpr double trimEdgeSnap = 0.5;
    static constexpr double defaultTrimSpan = 1.0;
    static constexpr double minimumTrimPiece = 0.01;
    static constexpr double shortestUnconfirmedTrimResult = 5.0;

    // Moves the cut between regions `index` and `index` + 1 to timeline time `t`.
    void moveRegionBoundary(int index, double t);
    bool canEnterTrimMode() const;
    // Turns trim mode on when canEnterTrimMode().
    void enterTrimMode();
    void exitTrimMode();
    void setTrimRegionAround(double t);
    void updateTrimRegion(double start, double end);
    void moveTrimRegion(double centeredAt);
    void setTrimStart(double t);
    void setTrimEnd(double t);
    // Cuts the marked span out; false (and nothing cut) without a span, when
    // less than 5 s would remain unless `force`, or when nothing would remain.
    bool applyTrim(bool force);
    // Adopts the regions a composition build had to shorten. No undo step.
    void applyClampedRegions(const std::vector<TimeRegion>& regions);

    // ---- Zoom ranges (TimelinePlayerZoomRanges.cpp) -----------------------------
    // Times are timeline seconds. An edit that changes nothing (an unknown
    // id, a time without source time, a resize under 1 s) records no step.
    static constexpr double minimumZoomRangeLength = 1.0;
    void createAutoZoomRangesIfNeeded();
    // A range of `length` seconds at `start`, fitted into the timeline when it
    // would run past its end; refused without kept regions. The selection
    // stays; the new range's id, none when refused.
    std::optional<Uuid> addZoomRange(double start, double length);
    void deleteZoomRange(Uuid id);
    void moveZoomRange(Uuid id, double start);
    void resizeZoomRange(Uuid id, std::optional<double> start, std::optional<double> end);
    void setZoomRangeScale(Uuid id, double scale);
    void toggleZoomRangeEnabled(Uuid id);
    void setZoomRangeTargetOffset(Uuid id, std::optional<Point> offset);
    void setZoomRangeFadeInCurve(Uuid id, std::optional<EasingCurve> curve);
    void setZoomRangeFadeOutCurve(Uuid id, std::optional<EasingCurve> curve);
    void setZoomRangeFadeInDuration(Uuid id, double seconds);
    void setZoomRangeFadeOutDuration(Uuid id, double seconds);
    void setZoomRangePanDuration(Uuid id, double seconds);
    // The all-ranges edits record nothing when they would change nothing.
    void setAllZoomRangesEnabled(bool enabled);
    void setAllZoomRangeScales(double scale);
    void setAllZoomRangeFadeInDurations(double seconds);
    void setAllZoomRangeFadeOutDurations(double seconds);
    void setAllZoomRangePanDurations(double seconds);
    // Replaces every stored range by the ones made from the recorded clicks.
    void regenerateZoomRanges();
    void syncZoomRangesToCompositor();
    // Shows or hides a track's automation lanes; saved, not undoable.
    void toggleExpandedLanes(TrackID track);
    void saveExpandedLanes();
    // The lanes the expanded tracks show (the panel's height follows it).
    int expandedLaneCount() const;

    // ---- Speed ranges (TimelinePlayerSpeedRanges.cpp) ---------------------------
    static constexpr double minimumSpeedRangeLength = 0.5;
    // Adds an enabled range (fitted as zoom ranges are) and selects it.
    void addSpeedRange(double start, double length, double speed);
    void deleteSpeedRange(Uuid id);
    void moveSpeedRange(Uuid id, double start);
    void resizeSpeedRange(Uuid id, std::optional<double> start, std::optional<double> end);
    void setSpeedRangeSpeed(Uuid id, double speed);
    void toggleSpeedRangeEnabled(Uuid id);

    // ---- Camera keyframes (TimelinePlayerCameraKeyframes.cpp) -------------------
    // Keyframes are addressed by the id of a published keyframe; the edits
    // act on the stored override within 0.01 s of its source time.
    void addCameraPiPKeyframe(double time);
    void updateCameraPiPKeyframePosition(Uuid id, double x, double y);
    void moveCameraPiPKeyframe(Uuid id, double time);
    void setCameraPiPKeyframeCurve(Uuid id, std::optional<EasingCurve> curve);
    // Keeps at least one keyframe.
    void deleteCameraPiPKeyframe(Uuid id);
    void seekToCameraPiPKeyframe(Uuid id);
    // A bubble drag in the preview: steps (final false) move the bubble in
    // the compositor only; the end (final true) stores the position as one
    // undo step: on the selected keyframe, else on the nearest keyframe
    // within 0.1 s (at any distance with the playhead at the timeline's end,
    // where no keyframe can be added), else on a new keyframe at the playhead.
    void moveCameraPiP(bool final, double x, double y);
    // The bubble position the overrides give at source time `sourceTime`.
    Point cameraPiPPosition(double sourceTime) const;

    // ---- Volume keyframes and the preview mix (TimelinePlayerAudioMix.cpp) -----
    void loadVolumeKeyframes(const EditState& state);
    void addVolumeKeyframe(TrackID track, double time);
    // Moves a keyframe in time and level (the level limited to 0...2).
    void moveVolumeKeyframe(TrackID track, Uuid id, double time, float volume);
    void setVolumeKeyframeVolume(TrackID track, Uuid id, float volume);
    void setVolumeKeyframeCurve(TrackID track, Uuid id, std::optional<EasingCurve> curve);
    // Keeps a track's last keyframe.
    void deleteVolumeKeyframe(TrackID track, Uuid id);
    void seekToVolumeKeyframe(TrackID track, Uuid id);
    // The automation's level at source time `sourceTime` of a list sorted by
    // time; a keyframe without a curve ramps linearly, as the mix plays it.
    static float interpolatedVolume(const std::vector<VolumeKeyframe>& keyframes, double sourceTime);
    // Every track's mute from the document's track toggles (absent toggles:
    // nothing muted or hidden), then the mix.
    void restoreTrackMutes();
    // Undoable; stored in the document's track toggles.
    void toggleTrackMute(TrackID track);
    // Not undoable, not saved: lasts while the session is open.
    void setTrackVolume(TrackID track, float volume);
    void applyAudioMix();
    std::optional<AudioMix> makeAudioMix() const;

    // ---- Keystrokes (TimelinePlayerKeystrokes.cpp) ------------------------------
    void loadKeystrokeEvents();
    // The writer of the stored key presses: saves and republishes them
    // without an undo step (the undoable key-press edits record theirs).
    void syncKeystrokeEvents(const std::vector<KeystrokeEvent>& events);
    void syncKeystrokeOverlay();

    // ---- Key press edits (TimelinePlayerKeystrokes.cpp) --------------------------
    // Undoable; an edit that changes nothing records no step.
    OptionalUuid selectedKeystrokeId() const;
    // Removes every stored key press with `id`; the screen track becomes the
    // selection when it was selected.
    void deleteKeystroke(Uuid id);
    // The lane's "delete all": one undo step; the screen track is selected.
    void deleteAllKeystrokes();
    // To timeline time `time`; refused at or past the end of the kept material.
    void moveKeystroke(Uuid id, double time);
    // The text the overlay shows, stored as given (also empty).
    void updateKeystrokeText(Uuid id, const std::string& text);
    void toggleKeystrokeEnabled(Uuid id);

    // ---- Annotations (TimelinePlayerAnnotations.cpp) ----------------------------
    static constexpr double annotationLeadIn = 0.1;
    static constexpr double minimumAnnotationLength = 0.5;
    void syncAnnotationsToCompositor();
    // Undoable edits; an unknown id or a refused time changes nothing and
    // records no step. Times are timeline times.
    // Adds `shape` from `time` - 0.1 s for `duration` seconds (held inside the
    // timeline) and selects it; a text box starts white, reading "Text".
    void addAnnotation(const AnnotationShape& shape, double time, double duration);
    // The screen track becomes the selection when the deleted one was selected.
    void deleteAnnotation(Uuid id);
    // Keeps the source length; a span dragged beyond either end of the
    // timeline reaches past the first or last kept region.
    void moveAnnotation(Uuid id, double start);
    // Refused as a whole when either side leaves less than 0.5 s.
    void resizeAnnotation(Uuid id, std::optional<double> start, std::optional<double> end);
    // A handle drag: each step shows its shape without saving or recording;
    // the end commits the shape as one undo step that gives back the shape
    // from before the drag.
    void previewAnnotationShape(Uuid id, const AnnotationShape& shape);
    void updateAnnotationShape(Uuid id, const AnnotationShape& shape);
    void updateAnnotationStrokeWidth(Uuid id, double width); // 5...40
    void updateAnnotationColor(Uuid id, const AnnotationColor& color);
    void updateAnnotationText(Uuid id, const std::string& text);
    void updateAnnotationFontSize(Uuid id, double size); // 24...360
    void updateAnnotationFontFamily(Uuid id, const std::string& font);
    void updateAnnotationBackgroundColor(Uuid id, const std::optional<AnnotationColor>& color);
    void updateAnnotationTextAlignment(Uuid id, AnnotationTextAlignment alignment);
    void updateAnnotationVerticalAlignment(Uuid id, AnnotationVerticalAlignment alignment);
    void updateAnnotationTextCornerRadius(Uuid id, double radius); // 0...50
    void updateAnnotationBlurFill(Uuid id, bool blurFill);
    // A fill choice of the inspector (blur, a colour or none) as one edit.
    void updateAnnotationFill(Uuid id, bool blurFill, const std::optional<AnnotationColor>& color);

    // ---- Subtitle edits (TimelinePlayerSubtitles.cpp) ---------------------------
    // Undoable, and refused (no step) while subtitles are being generated.
    // Each records its step before looking anything up.
    static constexpr double minimumSubtitleLength = 0.3;
    static constexpr double minimumSubtitleVerticalPosition = -0.5;
    static constexpr double maximumSubtitleVerticalPosition = 1.5;
    OptionalUuid selectedSubtitleId() const;
    void syncSubtitlesToCompositor();
    // The screen track becomes the selection when the deleted one was selected.
    void deleteSubtitle(Uuid id);
    // The lane's and the inspector's "delete all": one undo step; the screen
    // track is selected.
    void deleteAllSubtitles();
    // Keeps the source length; refused when either end has no source time.
    // Word timings stay where they were.
    void moveSubtitle(Uuid id, double start);
    // Refused as a whole when either side leaves less than 0.3 s.
    void resizeSubtitle(Uuid id, std::optional<double> start, std::optional<double> end);
    // Typing: shows the text without saving or recording; the stored text
    // stays until updateSubtitleText or another write.
    void previewSubtitleText(Uuid id, const std::string& text);
    void updateSubtitleText(Uuid id, const std::string& text);
    // Two subtitles meeting at timeline time `time` (strictly inside), the
    // words divided by their start; the second becomes the selection.
    void splitSubtitle(Uuid id, double time);
    void updateSubtitleFontSize(Uuid id, double size);
    void updateSubtitleTextColor(Uuid id, const AnnotationColor& color);
    void updateSubtitleBackgroundColor(Uuid id, const AnnotationColor& color);
    void setSubtitleFontSizeForAll(double size);
    void setSubtitleFontFamilyForAll(const std::string& font);
    void setSubtitleTextColorForAll(const AnnotationColor& color);
    void setSubtitleBackgroundColorForAll(const AnnotationColor& color);
    void setSubtitleVerticalPositionForAll(double position); // -0.5...1.5
    void setSubtitleHighlightEnabledForAll(bool enabled);
    void setSubtitleHighlightColorForAll(const AnnotationColor& color);

    // ---- Styling and playback settings (TimelinePlayerStyling.cpp) -------------
    // A session recorded plain, whose document holds no styling of its own,
    // takes the user's last-used screen and camera stylings (the first time:
    // the desktop picture's styling and the default camera); a styling the
    // document holds, plain or not, is kept. Saved without an undo step.
    void applyLastUsedStyling();
    void migrateZoomPanDuration();
    // The canvas styling a first session gets for a screen of `screenSize`
    // pixels: the desktop picture of that screen (else of the primary one),
    // or, without a readable picture, the gradient.
    ScreenStyling desktopWallpaperStyling(Size screenSize) const;
    static CameraStyling defaultCameraStyling();
    // Undoable, saved with the save time. The player's property follows even
    // without a session. A speed that is not a positive finite number is
    // ignored (no step); the parallax is held to 0...1.
    void commitPlaybackSpeed(double speed);
    void commitPreservePitch(bool preserve);
    void commitZoomParallaxAmount(double amount);
    // Rebuild the preview; a camera background other than none first starts
    // the mask generation the background needs. The styling in effect chosen
    // again is no edit.
    void updateScreenStyling(const ScreenStyling& styling);
    void updateCameraStyling(const CameraStyling& styling);
    // Both stylings at once (a preset, "Reset to Default"): one undo step.
    void updateStylings(const ScreenStyling& screen, const CameraStyling& camera);
    // A stored playback speed the player can run at (1.0 for one it cannot).
    static double usablePlaybackSpeed(const std::optional<double>& stored);

    // ---- Waveforms (TimelinePlayerWaveforms.cpp) --------------------------------
    static constexpr int waveformBins = 500;
    using SourceWaveforms = SessionWaveforms;
    // The levels of the session's "system_audio.m4a" and "mic.m4a" (each
    // absent without its track or file, or when it cannot be read), the two
    // stems read side by side. Blocks for the decoding; loading runs it on a
    // worker thread. A stop request ends it early with both absent.
    static SourceWaveforms loadWaveforms(
        const std::filesystem::path& folder, bool hasSystemAudio, bool hasMic, std::stop_token stop = {});
    void remapWaveformsToRegions();

    // ---- Click and key sounds of the preview (TimelinePlayerSounds.cpp) --------
    // The active keystroke-sound pack's sounds into the key sound player
    // (made on first use); no active pack drops the player; an active pack
    // whose folder is missing keeps the sounds it has.
    void loadKeystrokeSoundPack();
    // The active click-sound pack's "click.wav"; without one (or when it is
    // unreadable or longer than 5 s) clicks play the bundled click.
    void loadClickSound();
    // Each tick of playback, with the timeline span (from, to] just played:
    // at most one click sound (only while click indicators show), and one
    // key sound for every enabled key press in it.
    void playClickSounds(double from, double to);
    void playKeystrokeSounds(double from, double to);
    // The click once, at clickVolume, cutting off one still sounding.
    void playClickSound();
    // Switches one recorded click's sound and indicator off or on for as
    // long as the session is open; not undoable, not saved. `id` is taken by
    // value: a caller's reference into a list of events could go with the
    // list this call replaces.
    void toggleClickEnabled(Uuid id);
    const KeystrokeSoundPlayer* keystrokeSoundPlayer() const { return m_keystrokeSoundPlayer.get(); }

    // ---- Generated masks and subtitles (TimelinePlayerMask.cpp,
    //      TimelinePlayerSubtitles.cpp) ------------------------------------------
    // Starts generating "camera_mask.mov" when the session has a camera, no
    // mask and no generation running. The mask is written under a temporary
    // name and renamed when complete; a failed generation clears the busy
    // state (and is reported), so a later call tries again.
    void generateCameraMaskIfNeeded();
    void generateCameraMask(const std::filesystem::path& sessionFolder);
    // Follows the mask generation of `session`'s folder (this player's or the
    // recorder's), replacing any earlier observers.
    void observeMaskGeneration(const SessionInfo& session);
    void handleMaskGenerationComplete();
    // Transcribes the session's speech ("mic.m4a", else "system_audio.m4a")
    // off the main thread and replaces every subtitle with the result as one
    // undo step, taken right before the replacement. Returns at once; a
    // request during a run is ignored. A run stops with tearDown() or the
    // player's end, and then changes nothing. A run that recognises no speech
    // also changes nothing (no undo step either) and sets
    // subtitleGenerationFoundNoSpeech.
    void generateSubtitles();
    // Subtitle edits are refused while a generation runs (before their undo
    // snapshot): only the run writes subtitles then.
    bool subtitleEditsAllowed() const { return !m_isGeneratingSubtitles; }
signals:
    void lastSavedAtChanged();
    void lastSaveErrorChanged();
    void previewErrorChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void tracksChanged();
    void isLoadedChanged();
    void isReadOnlyChanged();
    void sessionHolderChanged();
    void sessionFolderMissingChanged();
    void playbackSpeedChanged();
    void preservePitchChanged();
    void zoomParallaxAmountChanged();
    void showClickIndicatorsChanged();
    void systemAudioWaveformChanged();
    void micWaveformChanged();
    void isReadingWaveformsChanged();
    void cursorEventsChanged();
    void clickVolumeChanged();
    void clickIndicatorScaleChanged();
    void clickIndicatorStyleChanged();
    void regionsChanged();
    void cameraPiPKeyframesChanged();
    void zoomRangesChanged();
    void speedRangesChanged();
    void annotationsChanged();
    void expandedLanesChanged();
    void selectionChanged();
    void trimRegionChanged();
    void isTrimModeActiveChanged();
    void editStateRecoveryFailedChanged();
    void maskGenerationProgressChanged();
    void isMaskGeneratingChanged();
    void volumeKeyframesPerTrackChanged();
    void subtitlesChanged();
    void isGeneratingSubtitlesChanged();
    void subtitleGenerationProgressChanged();
    void subtitleGenerationFoundNoSpeechChanged();
    void subtitleGenerationServerUnavailableChanged();
    void keystrokeEventsChanged();
    void keystrokeSoundsEnabledChanged();
    void keystrokeOverlayEnabledChanged();
    void keystrokeVolumeChanged();
    void keystrokeVelocitySensitivityChanged();
    void isEditingCropChanged();
    void timelineZoomLevelChanged();
    void visibleStartTimeChanged();
    void sessionInfoChanged();
    void visibleDurationChanged();
    void playerLayerChanged();
    void compositionResultChanged();
    void canEnterTrimModeChanged();
    // A save of "edits.json" failed (the message says why); the document in
    // memory is intact and the next successful save clears lastSaveError.
    void saveFailed(const QString& message);

private:
    friend struct TimelinePlayerTestAccess;

    struct RebuildTask {
        std::stop_source stop;
        bool isCancelled() const { return stop.stop_requested(); }
    };
    enum class UndoStep { record, none };
    enum class SaveStamp { none, lastSavedAt };
    // One edit's path through the cycle.
    struct EditCycle {
        UndoStep undo;
        DerivedLists derived;
        Refresh refresh;
        SaveStamp stamp = SaveStamp::none;
    };

    // Stores `value` in a published member and tells observers, only when it
    // differs; true when it changed. The one setter of every published value.
    template <class T, class V> bool assign(T& member, V&& value, void (TimelinePlayer::*changed)())
    {
        if (member == value)
            return false;
        member = std::forward<V>(value);
        emit(this->*changed)();
        return true;
    }

    // ---- The edit path (TimelinePlayerEditCycle.cpp) ---------------------------
    // Every change of the stored document goes through here, in this order:
    // `change` on a copy of the stored edit state (returning false refuses
    // the edit); then, only when the copy differs from the document, the undo
    // snapshot of the document before it when the cycle records one, the
    // copy stored, the save, the re-derived published lists and the refresh.
    // An edit that is refused or changes nothing leaves no undo step and
    // writes nothing. `undoOrigin`, when given, is the document the edit is
    // compared with and the undo step returns to, for a change previewed in
    // the document before it is committed. True when the document changed.
    bool commitEdit(
        const EditCycle& cycle, const std::function<bool(EditState&)>& change, const EditState* undoOrigin = nullptr);

    // An edit of one stored list (`field` of the edit state, absent counting
    // as empty): `change` works on a copy and returns false to refuse; the
    // copy becomes the stored list (present from then on) when it accepts.
    template <class Item, class Change>
    bool editList(const EditCycle& cycle, std::optional<std::vector<Item>> EditState::*field, Change&& change)
    {
        return commitEdit(cycle, [&](EditState& state) {
            std::vector<Item> list = (state.*field).value_or(std::vector<Item> {});
            if (!change(list))
                return false;
            state.*field = std::move(list);
            return true;
        });
    }
    // An edit of the first stored item whose id is `id`; an unknown id
    // changes nothing.
    template <class Item, class Change>
    bool editItem(
        const EditCycle& cycle, std::optional<std::vector<Item>> EditState::*field, const Uuid& id, Change&& change)
    {
        return editList(cycle, field, [&](std::vector<Item>& list) {
            const auto it = std::find_if(list.begin(), list.end(), [&](const Item& item) { return item.id == id; });
            return it != list.end() && change(*it, list);
        });
    }

    // ---- Edit-cycle helpers of the range and keyframe kinds --------------------
    // The source span of a new range of `length` timeline seconds at `start`,
    // fitted into the timeline (start = max(0, min(start, duration - length)),
    // end = min(start + length, duration); an end at the timeline's end is the
    // end of the last kept region). None without kept regions.
    static std::optional<std::pair<double, double>> fittedSourceSpan(
        const EditState& state, double start, double length);
    // A range moved to timeline time `start`, keeping its source length as a
    // timeline length; false when either end has no source time.
    // How a timeline time becomes a source time: within the kept regions, or
    // extended past either end of the timeline.
    using TimeMapping = std::optional<double> (EditState::*)(double) const;
    static constexpr TimeMapping withinTimeline = &EditState::sourceTimeForTimelineTime;
    static constexpr TimeMapping extrapolated = &EditState::sourceTimeExtrapolatedForTimelineTime;
    template <class Range>
    static bool moveSpan(const EditState& state, Range& range, double start, TimeMapping map = withinTimeline)
    {
        const auto s = (state.*map)(start);
        const auto e = (state.*map)(start + (range.sourceEnd - range.sourceStart));
        if (!s || !e)
            return false;
        range.sourceStart = *s;
        range.sourceEnd = *e;
        return true;
    }
    // A range given a new start and/or end (timeline times); false, the
    // range untouched, when a side has no source time or leaves the range
    // shorter than `minimum` source seconds.
    template <class Range>
    static bool resizeSpan(const EditState& state, Range& range, std::optional<double> start, std::optional<double> end,
        double minimum, TimeMapping map = withinTimeline)
    {
        Range resized = range;
        if (start) {
            const auto s = (state.*map)(*start);
            if (!s || resized.sourceEnd - *s < minimum)
                return false;
            resized.sourceStart = *s;
        }
        if (end) {
            const auto e = (state.*map)(*end);
            if (!e || *e - resized.sourceStart < minimum)
                return false;
            resized.sourceEnd = *e;
        }
        range = resized;
        return true;
    }
    template <class Range> static void sortBySourceStart(std::vector<Range>& ranges)
    {
        std::stable_sort(
            ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.sourceStart < b.sourceStart; });
    }
    // One stored annotation or subtitle changed by `change` (undoable, the
    // compositor refreshed); subtitle edits are refused during a generation.
    void editAnnotation(const Uuid& id, const std::function<void(Annotation&)>& change);
    void editSubtitle(const Uuid& id, const std::function<bool(Subtitle&, std::vector<Subtitle>&)>& change);
    void editEverySubtitle(const std::function<void(Subtitle&)>& change);
    void editKeystroke(
        const Uuid& id, const std::function<bool(KeystrokeEvent&, std::vector<KeystrokeEvent>&)>& change);
    void editZoomRange(const Uuid& id, const std::function<void(ZoomRange&)>& change);
    // `change` returns whether it changed the range; nothing is recorded
    // when no range changes.
    void editAllZoomRanges(const std::function<bool(ZoomRange&)>& change);
    static EditCycle speedEdit(UndoStep undo);
    // An edit of the camera overrides (started from the positions in effect
    // when the document has none).
    bool editCameraOverrides(const std::function<bool(std::vector<CameraPiPEvent>&, EditState&)>& change);
    // An edit of the override matching published keyframe `id` (its index).
    bool editCameraKeyframe(
        const Uuid& id, const std::function<bool(std::vector<CameraPiPEvent>&, std::size_t, const EditState&)>& change);
    // An edit of a track's stored keyframes (started with one at 0 at the
    // track's volume when it has none).
    bool editVolumeKeyframes(TrackID track, const std::function<bool(std::vector<VolumeKeyframe>&)>& change);
    // As above, with the index of the stored keyframe matching published
    // keyframe `id` (none when no stored keyframe is near its time).
    bool editVolumeKeyframe(TrackID track, const Uuid& id,
        const std::function<bool(std::vector<VolumeKeyframe>&, std::optional<std::size_t>, const EditState&)>& change);

    // Re-derives the published lists and settings named by `derived` from
    // the stored document.
    void republish(DerivedLists derived);
    // Brings the compositor config's copies of `derived` up to date, then
    // redraws the paused frame or rebuilds the composition.
    void refreshPreview(DerivedLists derived, Refresh refresh);
    // Hands the stored document to the writer.
    void save(SaveStamp stamp);
    // Publishes the writes the writer finished (main thread).
    void publishSaveOutcomes();

    // `value` held to lowest...highest; a NaN becomes `lowest`.
    static double heldWithin(double value, double lowest, double highest);
    // The stored click-indicator style as the player's 32-bit code.
    static qint32 clickIndicatorStyleCode(const std::optional<std::int64_t>& stored);
    void selectionDidChange(const OptionalSelection& old);
    // The preview's build options; `renderer` goes to the new compositor.
    CompositionBuilder::BuildOptions buildOptions(std::shared_ptr<PreparedCanvasRenderer> renderer) const;
    // The open session as the preview is built from it (the crop editor
    // shows the uncropped screen).
    SessionInfo previewSession() const;
    std::shared_ptr<PlayerItem> makePlayerItem(const CompositionBuilder::CompositionResult& result) const;
    // What a finished build found: its stems that can't be opened dim their
    // track rows, and its failure (or success) sets previewError.
    void adoptBuildOutcome(const CompositionBuildOutcome& outcome);
    QCoro::Task<> runRebuild(std::shared_ptr<RebuildTask> task, bool wasPlaying, double playhead);
    void performUndoRedo(std::vector<EditState>& from, std::vector<EditState>& to);
    // The styling edits: either styling, or both, as one undo step.
    void applyStylings(std::optional<ScreenStyling> screen, std::optional<CameraStyling> camera);
    // Whether the selected item is on the published lists (a track always is).
    bool selectionExists() const;
    void pushUndoState(EditState state);
    void registerEndObserver();
    void removeEndObserver();
    // True when a surface was released; the caller announces it once the
    // player it belonged to is gone or replaced.
    bool unbindTimeObserverAndLayer();
    void onPlayerTime(const MediaTime& time);
    void playerDidFinish();
    void setDurationFromRegions(const std::vector<TimeRegion>& regions);
    // ---- Loading's steps (TimelinePlayer.cpp) ----------------------------------
    // Reads `folder` on a worker, taking what was read at launch when it
    // still stands.
    QFuture<std::optional<SessionLoadResult>> readSessionOnWorker(const std::filesystem::path& folder,
        const std::optional<SessionPreload::Started>& preloaded, const std::optional<FileStamp>& editsOnDisk) const;
    // Publishes a session read: the session, its tracks and every list and
    // setting its documents hold, in one main-thread step.
    void publishSession(SessionLoadResult result, const std::optional<FileStamp>& editsOnDisk);
    // The lists on the timeline: camera keyframes, regions and duration, zoom
    // and speed ranges, annotations, subtitles, keystrokes.
    void publishTimelineLists();
    // The keystroke and click sounds, indicator style, speed, pitch,
    // parallax and the volume keyframes.
    void publishSoundsAndPlayback();
    // Publishes the session without its camera mask when the mask stem
    // cannot be read (probed on a worker).
    QCoro::Task<> leaveOutUnusableCameraMask();
    // ---- The timeline's cursor events (TimelinePlayerCursorEvents.cpp) ---------
    // Publishes the cursor events mapped where the session was read (when
    // they stand for the session loaded; else they are derived).
    void adoptLoadedCursorEvents(TimelineCursorEvents loaded);
    // Moves the session's recorded cursor events onto the timeline through
    // the kept regions on a worker, publishing them only when the list
    // differs. Nothing is derived when the list in effect (or the one being
    // derived) comes from the same events and region spans.
    struct DerivedCursorEvents {
        TimelineCursorEvents events;
        bool sameAsPublished = false; // as the list published when it started
    };
    struct CursorEventDerivationRun {
        std::uint64_t generation = 0;
        // What it derives from.
        SharedList<TimelineCursorEvent> recorded;
        TimelineCursorEvents::Spans spans;
        SharedList<TimelineCursorEvent> published; // when it started
        // Written by the worker before `done` finishes; taken on the main
        // thread, so no future keeps a list alive behind it.
        std::shared_ptr<DerivedCursorEvents> result;
        QFuture<void> done;
    };
    void deriveCursorEvents();
    QCoro::Task<> awaitCursorEventDerivation(
        std::uint64_t generation, QFuture<void> done, std::shared_ptr<DerivedCursorEvents> result);
    // Publishes the running derivation's list now, waiting for the worker
    // (an edit of the published list must not act on a stale one).
    void settleCursorEvents();
    // Publishes a finished derivation: the derived list becomes cursorEvents
    // when it differs from the published one, which is released on a worker.
    void publishDerivedCursorEvents(CursorEventDerivationRun run);
    void writeTimePitch();
    // Takes the lock of `folder` (kept when it already holds it) and
    // publishes isReadOnly; a reader takes none.
    void lockSession(const std::filesystem::path& folder);
    // While read-only, tries the lock again every kLockWatchIntervalMs.
    void watchSessionLock();
    void retakeSessionLock();
    // Whether this player may write into the loaded folder: a writer that
    // holds it.
    bool writesSessionFolder() const { return m_services.access == SessionAccess::writer && !m_isReadOnly; }
    // Watches the loaded folder and publishes sessionFolderMissing when it is gone.
    void watchSessionFolder();
    void checkSessionFolder();

    TimelinePlayerServices m_services;
    SessionLoader m_sessionLoader;
    std::shared_ptr<ZoomClickCompositorConfig> m_compositorConfig;

    QDateTime m_lastSavedAt;
    QString m_lastSaveError;
    bool m_isReadOnly = false;
    QString m_sessionHolder;
    bool m_sessionFolderMissing = false;
    std::optional<SessionLock> m_sessionLock; // held while this player is the session's writer
    QFileSystemWatcher* m_folderWatcher = nullptr; // the loaded folder
    static constexpr int kLockWatchIntervalMs = 1000;
    QTimer* m_lockWatch = nullptr; // runs while read-only
    QString m_previewError;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    TrackList m_tracks;
    bool m_isLoaded = false;
    bool m_zoomToCursor = false;
    double m_zoomScale = 1.5;
    double m_playbackSpeed = 1.0;
    bool m_preservePitch = true;
    double m_zoomParallaxAmount = 0;
    bool m_showClickIndicators = false;
    OptionalWaveform m_systemAudioWaveform;
    OptionalWaveform m_micWaveform;
    OptionalWaveform m_sourceSystemAudioWaveform;
    OptionalWaveform m_sourceMicWaveform;
    bool m_isReadingWaveforms = false;
    // The running waveform pass: its number (a newer load supersedes it)
    // and its stop, requested when it is superseded or the player goes.
    std::uint64_t m_waveformPass = 0;
    std::stop_source m_waveformStop;
    // Starts the pass of the loaded session: the strips say the audio is
    // being read. readWaveformsOnceShown(), called once the session is
    // loaded, reads the stems on a worker once the preview's surface shows
    // its first frame (at once without a surface); the levels are published
    // on the main thread when it ends (receiveWaveforms).
    void startWaveformPass();
    void readWaveformsOnceShown();
    void readWaveformPass(std::uint64_t number);
    // A first frame that never comes (a stem that cannot be decoded) holds
    // the pass no longer than this.
    static constexpr int kWaveformPassLatestStartMs = 5000;
    QCoro::Task<> receiveWaveforms(QFuture<SourceWaveforms> pass, std::uint64_t number);
    SharedList<TimelineCursorEvent> m_cursorEvents;
    float m_clickVolume = 0.5f;
    double m_clickIndicatorScale = 3.0;
    qint32 m_clickIndicatorStyle = 0;
    RegionList m_regions;
    CameraKeyframeList m_cameraPiPKeyframes;
    ZoomRangeList m_zoomRanges;
    SpeedRangeList m_speedRanges;
    AnnotationList m_annotations;
    ExpandedLanes m_expandedLanes;
    OptionalSelection m_selection;
    OptionalTrimRegion m_trimRegion;
    bool m_isTrimModeActive = false;
    bool m_editStateRecoveryFailed = false;
    double m_maskGenerationProgress = 0;
    bool m_isMaskGenerating = false;
    VolumeKeyframeMap m_volumeKeyframesPerTrack;
    SubtitleList m_subtitles;
    bool m_isGeneratingSubtitles = false;
    double m_subtitleGenerationProgress = 0;
    bool m_subtitleGenerationFoundNoSpeech = false;
    bool m_subtitleGenerationServerUnavailable = false;
    KeystrokeEventList m_keystrokeEvents;
    bool m_keystrokeSoundsEnabled = false;
    bool m_keystrokeOverlayEnabled = false;
    float m_keystrokeVolume = 0.5f;
    float m_keystrokeVelocitySensitivity = 0.7f;
    bool m_isEditingCrop = false;
    double m_timelineZoomLevel = 1.0;
    double m_visibleStartTime = 0;
    OptionalSessionInfo m_sessionInfo;

    std::vector<EditState> m_undoStack;
    std::vector<EditState> m_redoStack;
    std::shared_ptr<Player> m_videoPlayer;
    std::shared_ptr<PlayerItem> m_playerItem;
    std::optional<VideoComposition> m_videoComposition;
    std::optional<CompositionBuilder::CompositionResult> m_compositionResult;
    std::optional<Player::ObserverToken> m_timeObserver;
    // Set while a rebuilt item replaces the one playing: the player's clock
    // stands at the new item's start until the seek to the playhead lands,
    // and that is no time the playhead has been.
    bool m_swappingPlayerItem = false;
    std::optional<Player::ObserverToken> m_endObserver;
    QPointer<PlayerSurface> m_playerLayer;
    std::shared_ptr<RebuildTask> m_rebuildTask;
    // The preview's canvas renderer being made ahead; a load starts a new one
    // once the one before was taken.
    std::shared_ptr<PreparedCanvasRenderer> m_preparedRenderer;
    // Counts the seeks asked for, so a rebuild that lands can tell whether the
    // person moved the playhead while it was building.
    std::uint64_t m_seekCount = 0;
    std::optional<double> m_lastPlayedClickTime;
    // The cursor events derived last (or loaded), with what they were
    // derived from; the builds of the preview take them.
    TimelineCursorEvents m_derivedCursorEvents;
    // The derivation running on a worker: its generation (a newer one or a
    // load supersedes it) and its result.
    std::optional<CursorEventDerivationRun> m_cursorEventsDerivation;
    std::uint64_t m_cursorEventsGeneration = 0;
    // Preview sounds (TimelinePlayerSounds.cpp).
    bool openClickOutput();
    std::unique_ptr<KeystrokeSoundPlayer> m_keystrokeSoundPlayer;
    SharedSoundBuffer m_packClickSound; // the active pack's click; none: the bundled one
    SharedSoundBuffer m_bundledClickSound; // decoded at the first click that needs it
    std::unique_ptr<SoundEffectOutput> m_clickOutput; // one voice, opened at the first click
    bool m_clickOutputFailed = false; // the server refused it: clicks stay silent
    // The clicks of cursorEvents by time (time, index), made at the first tick
    // after cursorEvents changes: a tick looks up its window instead of
    // reading every cursor event of a long recording.
    std::optional<std::vector<std::pair<double, std::size_t>>> m_clickTimes;
    // The document as it was before the handle drag under way (its first
    // shape preview); the drag's commit records it as its undo step.
    std::optional<EditState> m_annotationDragOrigin;
    double m_lastVisibleDuration = 0;
    bool m_lastCanEnterTrimMode = false;
    // Mask and subtitle generation (TimelinePlayerMask.cpp, TimelinePlayerSubtitles.cpp).
    bool replaceSubtitles(const std::vector<Subtitle>& subtitles, UndoStep undo);
    void stopSubtitleGeneration();
    void removeMaskObservers();
    std::optional<std::uint64_t> m_maskProgressObserver;
    std::optional<std::uint64_t> m_maskObserver;
    std::optional<QFuture<void>> m_maskGenerationTask;
    std::stop_source m_subtitleRun; // the running generation's stop
    // Declared last: destroyed first, so its final wait runs while the rest
    // of the player is still whole.
    std::unique_ptr<EditStateWriter> m_writer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TimelinePlayer::DerivedLists)
