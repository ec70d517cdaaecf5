// The controller of one session opened in an editor window: it holds the open
// session (whose edit document is the one source of truth), publishes the
// lists and settings that the timeline, the inspector and the preview draw,
// drives the preview player and carries out every edit.
//
// Every published value is a Q_PROPERTY whose NOTIFY signal fires only when an
// assignment changes the value. The published lists are timeline-time copies
// derived from sessionInfo().editState (source time).
//
// The player renders with its own compositor config: two editor windows, or
// the editor and an export, never paint each other's settings.
//
// Main thread only. The operations of the player are spread over several
// files, one per group (playback, history, viewport, regions and trim, and
// one per kind of timeline item).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Compositor/CompositionBuilder.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Model/EditState.h"
#include "Model/ExpandedLanes.h"
#include "Model/SessionInfo.h"
#include "Model/TimelineSelection.h"
#include "Model/TrackState.h"
#include "Model/TrimRegion.h"
#include "Model/WaveformData.h"
#include "Platform/Media/PlayerSurface.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayerServices.h"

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

    Q_PROPERTY(QDateTime lastSavedAt READ lastSavedAt WRITE setLastSavedAt NOTIFY lastSavedAtChanged)
    Q_PROPERTY(QString lastSaveError READ lastSaveError WRITE setLastSaveError NOTIFY lastSaveErrorChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setIsPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(TrackList tracks READ tracks WRITE setTracks NOTIFY tracksChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded WRITE setIsLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(bool zoomToCursor READ zoomToCursor WRITE setZoomToCursor NOTIFY zoomToCursorChanged)
    Q_PROPERTY(double zoomScale READ zoomScale WRITE setZoomScale NOTIFY zoomScaleChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeed WRITE setPlaybackSpeed NOTIFY playbackSpeedChanged)
    Q_PROPERTY(bool preservePitch READ preservePitch WRITE setPreservePitch NOTIFY preservePitchChanged)
    Q_PROPERTY(
        double zoomParallaxAmount READ zoomParallaxAmount WRITE setZoomParallaxAmount NOTIFY zoomParallaxAmountChanged)
    Q_PROPERTY(bool showClickIndicators READ showClickIndicators WRITE setShowClickIndicators NOTIFY
            showClickIndicatorsChanged)
    Q_PROPERTY(OptionalWaveform systemAudioWaveform READ systemAudioWaveform WRITE setSystemAudioWaveform NOTIFY
            systemAudioWaveformChanged)
    Q_PROPERTY(OptionalWaveform micWaveform READ micWaveform WRITE setMicWaveform NOTIFY micWaveformChanged)
    Q_PROPERTY(OptionalWaveform sourceSystemAudioWaveform READ sourceSystemAudioWaveform WRITE
            setSourceSystemAudioWaveform NOTIFY sourceSystemAudioWaveformChanged)
    Q_PROPERTY(OptionalWaveform sourceMicWaveform READ sourceMicWaveform WRITE setSourceMicWaveform NOTIFY
            sourceMicWaveformChanged)
    Q_PROPERTY(CursorEventList cursorEvents READ cursorEvents WRITE setCursorEvents NOTIFY cursorEventsChanged)
    Q_PROPERTY(float clickVolume READ clickVolume WRITE setClickVolume NOTIFY clickVolumeChanged)
    Q_PROPERTY(double clickIndicatorScale READ clickIndicatorScale WRITE setClickIndicatorScale NOTIFY
            clickIndicatorScaleChanged)
    Q_PROPERTY(qint32 clickIndicatorStyle READ clickIndicatorStyle WRITE setClickIndicatorStyle NOTIFY
            clickIndicatorStyleChanged)
    Q_PROPERTY(RegionList regions READ regions WRITE setRegions NOTIFY regionsChanged)
    Q_PROPERTY(CameraKeyframeList cameraPiPKeyframes READ cameraPiPKeyframes WRITE setCameraPiPKeyframes NOTIFY
            cameraPiPKeyframesChanged)
    Q_PROPERTY(ZoomRangeList zoomRanges READ zoomRanges WRITE setZoomRanges NOTIFY zoomRangesChanged)
    Q_PROPERTY(SpeedRangeList speedRanges READ speedRanges WRITE setSpeedRanges NOTIFY speedRangesChanged)
    Q_PROPERTY(AnnotationList annotations READ annotations WRITE setAnnotations NOTIFY annotationsChanged)
    Q_PROPERTY(ExpandedLanes expandedLanes READ expandedLanes WRITE setExpandedLanes NOTIFY expandedLanesChanged)
    Q_PROPERTY(OptionalSelection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(OptionalTrimRegion trimRegion READ trimRegion WRITE setTrimRegion NOTIFY trimRegionChanged)
    Q_PROPERTY(bool isTrimModeActive READ isTrimModeActive WRITE setIsTrimModeActive NOTIFY isTrimModeActiveChanged)
    Q_PROPERTY(bool editStateRecoveryFailed READ editStateRecoveryFailed WRITE setEditStateRecoveryFailed NOTIFY
            editStateRecoveryFailedChanged)
    Q_PROPERTY(double maskGenerationProgress READ maskGenerationProgress WRITE setMaskGenerationProgress NOTIFY
            maskGenerationProgressChanged)
    Q_PROPERTY(bool isMaskGenerating READ isMaskGenerating WRITE setIsMaskGenerating NOTIFY isMaskGeneratingChanged)
    Q_PROPERTY(VolumeKeyframeMap volumeKeyframesPerTrack READ volumeKeyframesPerTrack WRITE setVolumeKeyframesPerTrack
            NOTIFY volumeKeyframesPerTrackChanged)
    Q_PROPERTY(SubtitleList subtitles READ subtitles WRITE setSubtitles NOTIFY subtitlesChanged)
    Q_PROPERTY(bool isGeneratingSubtitles READ isGeneratingSubtitles WRITE setIsGeneratingSubtitles NOTIFY
            isGeneratingSubtitlesChanged)
    Q_PROPERTY(double subtitleGenerationProgress READ subtitleGenerationProgress WRITE setSubtitleGenerationProgress
            NOTIFY subtitleGenerationProgressChanged)
    Q_PROPERTY(
        KeystrokeEventList keystrokeEvents READ keystrokeEvents WRITE setKeystrokeEvents NOTIFY keystrokeEventsChanged)
    Q_PROPERTY(bool keystrokeSoundsEnabled READ keystrokeSoundsEnabled WRITE setKeystrokeSoundsEnabled NOTIFY
            keystrokeSoundsEnabledChanged)
    Q_PROPERTY(bool keystrokeOverlayEnabled READ keystrokeOverlayEnabled WRITE setKeystrokeOverlayEnabled NOTIFY
            keystrokeOverlayEnabledChanged)
    Q_PROPERTY(float keystrokeVolume READ keystrokeVolume WRITE setKeystrokeVolume NOTIFY keystrokeVolumeChanged)
    Q_PROPERTY(float keystrokeVelocitySensitivity READ keystrokeVelocitySensitivity WRITE
            setKeystrokeVelocitySensitivity NOTIFY keystrokeVelocitySensitivityChanged)
    Q_PROPERTY(bool isEditingCrop READ isEditingCrop WRITE setIsEditingCrop NOTIFY isEditingCropChanged)
    Q_PROPERTY(
        double timelineZoomLevel READ timelineZoomLevel WRITE setTimelineZoomLevel NOTIFY timelineZoomLevelChanged)
    Q_PROPERTY(double visibleStartTime READ visibleStartTime WRITE setVisibleStartTime NOTIFY visibleStartTimeChanged)
    Q_PROPERTY(OptionalSessionInfo sessionInfo READ sessionInfo WRITE setSessionInfo NOTIFY sessionInfoChanged)
    Q_PROPERTY(OptionalUuid selectedZoomRangeId READ selectedZoomRangeId NOTIFY selectionChanged)
    Q_PROPERTY(OptionalUuid selectedSpeedRangeId READ selectedSpeedRangeId NOTIFY selectionChanged)
    Q_PROPERTY(OptionalUuid selectedVolumeKeyframeId READ selectedVolumeKeyframeId NOTIFY selectionChanged)
    Q_PROPERTY(OptionalUuid selectedCameraPiPKeyframeId READ selectedCameraPiPKeyframeId NOTIFY selectionChanged)
    Q_PROPERTY(double visibleDuration READ visibleDuration NOTIFY visibleDurationChanged)
    Q_PROPERTY(PlayerSurface* playerLayer READ playerLayer NOTIFY playerLayerChanged)
    Q_PROPERTY(bool canEnterTrimMode READ canEnterTrimMode NOTIFY canEnterTrimModeChanged)

public:
    // The real services (TimelinePlayerServices::standard()).
    explicit TimelinePlayer(QObject* parent = nullptr);
    explicit TimelinePlayer(TimelinePlayerServices services, QObject* parent = nullptr);
    ~TimelinePlayer() override;

    // Whether the session folder's "camera_mask.mov" opens and holds a track.
    // A mask that does not is as good as none: a session is composed without
    // it. Blocks on the file; not for the main thread.
    static bool cameraMaskIsUsable(const std::filesystem::path& sessionFolder);

    // ---- Published values ---------------------------------------------------
    const QDateTime& lastSavedAt() const { return m_lastSavedAt; }
    const QString& lastSaveError() const { return m_lastSaveError; }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const TrackList& tracks() const { return m_tracks; }
    bool isLoaded() const { return m_isLoaded; }
    bool zoomToCursor() const { return m_zoomToCursor; }
    double zoomScale() const { return m_zoomScale; }
    double playbackSpeed() const { return m_playbackSpeed; }
    bool preservePitch() const { return m_preservePitch; }
    double zoomParallaxAmount() const { return m_zoomParallaxAmount; }
    bool showClickIndicators() const { return m_showClickIndicators; }
    const OptionalWaveform& systemAudioWaveform() const { return m_systemAudioWaveform; }
    const OptionalWaveform& micWaveform() const { return m_micWaveform; }
    const OptionalWaveform& sourceSystemAudioWaveform() const { return m_sourceSystemAudioWaveform; }
    const OptionalWaveform& sourceMicWaveform() const { return m_sourceMicWaveform; }
    const CursorEventList& cursorEvents() const { return m_cursorEvents; }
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
    QCoro::Task<> loadSession(std::filesystem::path folder);
    // Releases the preview (player, item, surface, rebuild); the session and
    // every published value stay.
    void tearDown();

    // ---- Preview playback (TimelinePlayerPlayback.cpp) -------------------------
    QCoro::Task<> setupCompositedPlayer();
    // Rebuilds the composition for a changed session and swaps it into the
    // running preview; returns at once. A newer call supersedes a running one.
    void rebuildForStylingChange();
    // Copies the player's zoom, click and parallax settings into the
    // compositor config and redraws the paused frame.
    void refreshCompositorSettings();
    void play();
    // An exact seek to timeline time `t` (not clamped).
    void seek(double t);
    // The preview's surface, made on first use; null without a player.
    PlayerSurface* playerLayer();
    Player* videoPlayer() const { return m_videoPlayer.get(); }
    std::shared_ptr<PlayerItem> playerItem() const { return m_playerItem; }
    const std::optional<CompositionBuilder::CompositionResult>& compositionResult() const
    {
        return m_compositionResult;
    }
    const std::shared_ptr<ZoomClickCompositorConfig>& compositorConfig() const { return m_compositorConfig; }
    bool isRebuilding() const { return m_rebuildTask != nullptr; }

    // ---- Undo, redo and the edit cycle (TimelinePlayerHistory.cpp) ------------
    void pushUndoSnapshot();
    void undo();
    void redo();
    // Makes `state` the current document: saves it and re-derives every
    // published list and setting from it. No undo step.
    void applyEditState(const EditState& state);
    const std::vector<EditState>& undoStack() const { return m_undoStack; }
    const std::vector<EditState>& redoStack() const { return m_redoStack; }

    // ---- Viewport (TimelinePlayerViewport.cpp) ---------------------------------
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

    // Makes `regions` the kept regions and re-derives what depends on them.
    // No undo step (callers take it).
    void commitRegions(const std::vector<TimeRegion>& regions);
    // Moves the cut between regions `index` and `index` + 1 to timeline time `t`.
    void moveRegionBoundary(int index, double t);
    bool canEnterTrimMode() const;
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
    void createAutoZoomRangesIfNeeded();
    void syncZoomRangesToCompositor();
    void saveExpandedLanes();

    // ---- Volume keyframes and the preview mix (TimelinePlayerAudioMix.cpp) -----
    void loadVolumeKeyframes(const EditState& state);
    void restoreTrackMutes();
    void applyAudioMix();
    std::optional<AudioMix> makeAudioMix() const;

    // ---- Keystrokes (TimelinePlayerKeystrokes.cpp) ------------------------------
    void loadKeystrokeEvents();
    void syncKeystrokeEvents(const std::vector<KeystrokeEvent>& events);
    void syncKeystrokeOverlay();

    // ---- Annotations (TimelinePlayerAnnotations.cpp) ----------------------------
    void syncAnnotationsToCompositor();

    // ---- Styling and playback settings (TimelinePlayerStyling.cpp) -------------
    void applyLastUsedStyling();
    void migrateZoomPanDuration();

    // ---- Waveforms (TimelinePlayerWaveforms.cpp) --------------------------------
    void remapWaveformsToRegions();

    // ---- Sounds and camera masks (TimelinePlayerSounds.cpp, TimelinePlayerMask.cpp)
    void loadKeystrokeSoundPack();
    void loadClickSound();
    void playClickSounds(double from, double to);
    void playKeystrokeSounds(double from, double to);
    void observeMaskGeneration(const SessionInfo& session);

    // ---- Published setters -------------------------------------------------------
    void setLastSavedAt(const QDateTime& value);
    void setLastSaveError(const QString& value);
    void setIsPlaying(bool value);
    void setCurrentTime(double value);
    void setDuration(double value);
    void setTracks(const TrackList& value);
    void setIsLoaded(bool value);
    void setZoomToCursor(bool value);
    void setZoomScale(double value);
    void setPlaybackSpeed(double value);
    void setPreservePitch(bool value);
    void setZoomParallaxAmount(double value);
    void setShowClickIndicators(bool value);
    void setSystemAudioWaveform(const OptionalWaveform& value);
    void setMicWaveform(const OptionalWaveform& value);
    void setSourceSystemAudioWaveform(const OptionalWaveform& value);
    void setSourceMicWaveform(const OptionalWaveform& value);
    void setCursorEvents(const CursorEventList& value);
    void setClickVolume(float value);
    void setClickIndicatorScale(double value);
    void setClickIndicatorStyle(qint32 value);
    void setRegions(const RegionList& value);
    void setCameraPiPKeyframes(const CameraKeyframeList& value);
    void setZoomRanges(const ZoomRangeList& value);
    void setSpeedRanges(const SpeedRangeList& value);
    void setAnnotations(const AnnotationList& value);
    void setExpandedLanes(const ExpandedLanes& value);
    void setSelection(const OptionalSelection& value);
    void setTrimRegion(const OptionalTrimRegion& value);
    void setIsTrimModeActive(bool value);
    void setEditStateRecoveryFailed(bool value);
    void setMaskGenerationProgress(double value);
    void setIsMaskGenerating(bool value);
    void setVolumeKeyframesPerTrack(const VolumeKeyframeMap& value);
    void setSubtitles(const SubtitleList& value);
    void setIsGeneratingSubtitles(bool value);
    void setSubtitleGenerationProgress(double value);
    void setKeystrokeEvents(const KeystrokeEventList& value);
    void setKeystrokeSoundsEnabled(bool value);
    void setKeystrokeOverlayEnabled(bool value);
    void setKeystrokeVolume(float value);
    void setKeystrokeVelocitySensitivity(float value);
    void setIsEditingCrop(bool value);
    void setTimelineZoomLevel(double value);
    void setVisibleStartTime(double value);
    void setSessionInfo(const OptionalSessionInfo& value);

signals:
    void lastSavedAtChanged();
    void lastSaveErrorChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void tracksChanged();
    void isLoadedChanged();
    void zoomToCursorChanged();
    void zoomScaleChanged();
    void playbackSpeedChanged();
    void preservePitchChanged();
    void zoomParallaxAmountChanged();
    void showClickIndicatorsChanged();
    void systemAudioWaveformChanged();
    void micWaveformChanged();
    void sourceSystemAudioWaveformChanged();
    void sourceMicWaveformChanged();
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
    void canEnterTrimModeChanged();
    // A save of "edits.json" failed (the message says why); the document in
    // memory is intact and the next successful save clears lastSaveError.
    void saveFailed(const QString& message);

private:
    struct RebuildTask {
        std::stop_source stop;
        bool isCancelled() const { return stop.stop_requested(); }
    };
    enum class SaveStamp { none, lastSavedAt };

    void selectionDidChange(const OptionalSelection& old);
    void isEditingCropDidChange(bool old);

    // The one save path: writes "edits.json" for the open session, sets
    // lastSavedAt when asked and the write succeeded, publishes a failure.
    bool saveEditState(const EditState& state, SaveStamp stamp);
    // The paused frame is drawn again with the current settings.
    void redrawPausedFrame();
    CompositionBuilder::BuildOptions buildOptions() const;
    // The open session as the preview is built from it (the crop editor
    // shows the uncropped screen).
    SessionInfo previewSession() const;
    std::shared_ptr<PlayerItem> makePlayerItem(const CompositionBuilder::CompositionResult& result) const;
    QCoro::Task<> runRebuild(std::shared_ptr<RebuildTask> task, bool wasPlaying, double playhead);
    void performUndoRedo(std::vector<EditState>& from, std::vector<EditState>& to);
    void registerEndObserver();
    void removeEndObserver();
    void unbindTimeObserverAndLayer();
    void onPlayerTime(const MediaTime& time);
    void playerDidFinish();
    void setDurationFromRegions(const std::vector<TimeRegion>& regions);
    void writeTimePitch();
    // Timeline time on the axis of the compositor config's lists: the played
    // time of the composition now in the player.
    double compositionTime(double timelineTime) const;

    TimelinePlayerServices m_services;
    SessionLoader m_sessionLoader;
    std::shared_ptr<ZoomClickCompositorConfig> m_compositorConfig;

    QDateTime m_lastSavedAt;
    QString m_lastSaveError;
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
    CursorEventList m_cursorEvents;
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
    std::optional<Player::ObserverToken> m_endObserver;
    QPointer<PlayerSurface> m_playerLayer;
    std::shared_ptr<RebuildTask> m_rebuildTask;
    std::optional<double> m_lastPlayedClickTime;
    double m_lastVisibleDuration = 0;
    bool m_lastCanEnterTrimMode = false;
};
