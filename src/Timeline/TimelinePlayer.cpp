// Creation, loading and tear-down of the player, its selection and crop
// handlers, and the one path by which it saves "edits.json".
#include <cmath>
#include <limits>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Platform/Media/MediaAsset.h"
#include "Platform/System/Log.h"
#include "Timeline/TimelinePlayer.h"

TimelinePlayer::TimelinePlayer(QObject* parent)
    : TimelinePlayer(TimelinePlayerServices::standard(), parent)
{
}

TimelinePlayer::TimelinePlayer(TimelinePlayerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_compositorConfig(std::make_shared<ZoomClickCompositorConfig>())
{
    if (!m_services.now)
        m_services.now = [] { return QDateTime::currentDateTimeUtc(); };
    // Derived values tell their observers when what they are made of changes.
    const auto visibleDurationMayChange = [this] {
        const double value = visibleDuration();
        if (value != m_lastVisibleDuration) {
            m_lastVisibleDuration = value;
            emit visibleDurationChanged();
        }
    };
    connect(this, &TimelinePlayer::durationChanged, this, visibleDurationMayChange);
    connect(this, &TimelinePlayer::timelineZoomLevelChanged, this, visibleDurationMayChange);
    const auto trimModeMayChange = [this] {
        const bool value = canEnterTrimMode();
        if (value != m_lastCanEnterTrimMode) {
            m_lastCanEnterTrimMode = value;
            emit canEnterTrimModeChanged();
        }
    };
    connect(this, &TimelinePlayer::durationChanged, this, trimModeMayChange);
    connect(this, &TimelinePlayer::sessionInfoChanged, this, trimModeMayChange);
    connect(this, &TimelinePlayer::isTrimModeActiveChanged, this, trimModeMayChange);
}

TimelinePlayer::~TimelinePlayer()
{
    if (m_rebuildTask)
        m_rebuildTask->stop.request_stop();
    removeEndObserver();
    if (m_videoPlayer && m_timeObserver)
        m_videoPlayer->removeTimeObserver(*m_timeObserver);
    if (m_playerLayer)
        m_playerLayer->detach();
}

bool TimelinePlayer::cameraMaskIsUsable(const std::filesystem::path& sessionFolder)
{
    auto asset = MediaAsset::open((sessionFolder / "camera_mask.mov").string());
    return asset && !(*asset)->tracks().empty();
}

// ---- Selection ------------------------------------------------------------------

namespace {
std::optional<Uuid> idOf(const std::optional<TimelineSelection>& selection, TimelineSelection::Kind kind)
{
    if (selection && selection->kind() == kind)
        return selection->id();
    return std::nullopt;
}
} // namespace

TimelinePlayer::OptionalUuid TimelinePlayer::selectedZoomRangeId() const
{
    return idOf(m_selection, TimelineSelection::Kind::zoomRange);
}

TimelinePlayer::OptionalUuid TimelinePlayer::selectedSpeedRangeId() const
{
    return idOf(m_selection, TimelineSelection::Kind::speedRange);
}

TimelinePlayer::OptionalUuid TimelinePlayer::selectedVolumeKeyframeId() const
{
    return idOf(m_selection, TimelineSelection::Kind::volumeKeyframe);
}

TimelinePlayer::OptionalUuid TimelinePlayer::selectedCameraPiPKeyframeId() const
{
    return idOf(m_selection, TimelineSelection::Kind::cameraPiPKeyframe);
}

TimelinePlayer::OptionalUuid TimelinePlayer::selectedAnnotationId() const
{
    return idOf(m_selection, TimelineSelection::Kind::annotation);
}

double TimelinePlayer::visibleDuration() const
{
    return m_duration > 0 ? m_duration / m_timelineZoomLevel : 0;
}

void TimelinePlayer::selectionDidChange(const OptionalSelection& old)
{
    const auto newAnnotation = idOf(m_selection, TimelineSelection::Kind::annotation);
    const auto oldAnnotation = idOf(old, TimelineSelection::Kind::annotation);
    const auto newZoomRange = idOf(m_selection, TimelineSelection::Kind::zoomRange);
    const auto oldZoomRange = idOf(old, TimelineSelection::Kind::zoomRange);
    if (newAnnotation == oldAnnotation && newZoomRange == oldZoomRange)
        return;
    {
        auto config = m_compositorConfig->lock();
        config->selectedAnnotationId = newAnnotation;
        config->selectedZoomRangeId = newZoomRange;
    }
    redrawPausedFrame();
}

void TimelinePlayer::isEditingCropDidChange(bool)
{
    rebuildForStylingChange();
}

// ---- Saving --------------------------------------------------------------------------

bool TimelinePlayer::saveEditState(const EditState& state, SaveStamp stamp)
{
    if (!m_sessionInfo)
        return false;
    // A failure is logged and reported by the loader; here it is published so
    // the editor can tell the user, and the save time is left alone so the
    // editor never claims a save that did not happen.
    auto saved = SessionLoader::saveEditState(state, m_sessionInfo->folderURL);
    if (!saved) {
        const QString message = QString::fromStdString(saved.error().message());
        setLastSaveError(message);
        emit saveFailed(message);
        return false;
    }
    setLastSaveError(QString());
    if (stamp == SaveStamp::lastSavedAt)
        setLastSavedAt(m_services.now());
    return true;
}

// ---- Loading -------------------------------------------------------------------------

namespace {
// A stored style code beyond 32 bits cannot be a style this editor knows; it
// is read as the default rather than wrapped into some other style.
qint32 clickIndicatorStyleCode(const std::optional<std::int64_t>& stored)
{
    if (!stored || *stored < std::numeric_limits<qint32>::min() || *stored > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(*stored);
}
} // namespace

void TimelinePlayer::setDurationFromRegions(const std::vector<TimeRegion>& regions)
{
    double total = 0;
    for (const TimeRegion& region : regions)
        total += region.sourceEnd - region.sourceStart;
    setDuration(total);
}

QCoro::Task<> TimelinePlayer::loadSession(std::filesystem::path folder)
{
    QPointer<TimelinePlayer> self(this);
    std::optional<SessionLoadResult> result = m_sessionLoader.loadSession(folder);
    if (!result)
        co_return;

    setSessionInfo(result->sessionInfo);
    setTracks(result->tracks);
    setEditStateRecoveryFailed(result->editStateRecoveryFailed);
    restoreTrackMutes();
    if (m_sessionInfo->editState.expandedLanes)
        setExpandedLanes(*m_sessionInfo->editState.expandedLanes);
    setCursorEvents(m_sessionInfo->editState.timelineCursorEvents(result->cursorEvents));
    {
        const EditState& state = m_sessionInfo->editState;
        setCameraPiPKeyframes(
            state.timelineCameraPiPEvents(state.resolvedCameraPiPEvents(m_sessionInfo->cameraPiPEvents, {})));
    }
    setDurationFromRegions(m_sessionInfo->editState.regions);
    setRegions(m_sessionInfo->editState.regions);
    createAutoZoomRangesIfNeeded();
    setSpeedRanges(m_sessionInfo->editState.timelineSpeedRanges(
        m_sessionInfo->editState.speedRanges.value_or(std::vector<SpeedRange> {})));
    applyLastUsedStyling();
    setAnnotations(m_sessionInfo->editState.timelineAnnotations(
        m_sessionInfo->editState.annotations.value_or(std::vector<Annotation> {})));
    setSubtitles(m_sessionInfo->editState.timelineSubtitles(
        m_sessionInfo->editState.subtitles.value_or(std::vector<Subtitle> {})));
    loadKeystrokeEvents();
    setKeystrokeEvents(m_sessionInfo->editState.timelineKeystrokeEvents(
        m_sessionInfo->editState.keystrokeEvents.value_or(std::vector<KeystrokeEvent> {})));
    {
        const EditState& state = m_sessionInfo->editState;
        setKeystrokeSoundsEnabled(state.keystrokeSoundsEnabled.value_or(false));
        setKeystrokeOverlayEnabled(state.keystrokeOverlayEnabled.value_or(false));
        setKeystrokeVolume(state.keystrokeVolume.value_or(0.5f));
        setKeystrokeVelocitySensitivity(state.keystrokeVelocitySensitivity.value_or(0.7f));
    }
    if (m_keystrokeSoundsEnabled)
        loadKeystrokeSoundPack();
    loadClickSound();
    setClickIndicatorStyle(clickIndicatorStyleCode(m_sessionInfo->editState.clickIndicatorStyle));
    setPlaybackSpeed(m_sessionInfo->editState.playbackSpeed.value_or(1.0));
    setPreservePitch(m_sessionInfo->editState.preservePitch.value_or(true));
    setZoomParallaxAmount(m_sessionInfo->editState.zoomParallaxAmount.value_or(0));
    migrateZoomPanDuration();
    loadVolumeKeyframes(m_sessionInfo->editState);
    if (!m_sessionInfo->editState.expandedLanes && !m_cameraPiPKeyframes.empty()) {
        ExpandedLanes lanes = m_expandedLanes;
        lanes.camera = true;
        setExpandedLanes(lanes);
        saveExpandedLanes();
    }

    if (m_sessionInfo->hasCamera && m_sessionInfo->hasCameraMask) {
        // Built without an unusable mask; nothing is saved.
        QFuture<bool> probe = QtConcurrent::run(&TimelinePlayer::cameraMaskIsUsable, m_sessionInfo->folderURL);
        co_await probe;
        const bool usable = probe.result();
        if (!self)
            co_return;
        if (!usable && m_sessionInfo) {
            SessionInfo session = *m_sessionInfo;
            session.hasCameraMask = false;
            setSessionInfo(session);
        }
    }
    if (m_sessionInfo && m_sessionInfo->hasCamera)
        observeMaskGeneration(*m_sessionInfo);

    QCoro::Task<> setup = setupCompositedPlayer();
    co_await std::move(setup);
    if (!self)
        co_return;

    // Waveform extraction joins here; until then the source levels stay as they are.
    remapWaveformsToRegions();
    setIsLoaded(true);
}

void TimelinePlayer::tearDown()
{
    setIsPlaying(false);
    if (m_videoPlayer)
        m_videoPlayer->pause();
    if (m_rebuildTask) {
        m_rebuildTask->stop.request_stop();
        m_rebuildTask.reset();
    }
    unbindTimeObserverAndLayer();
    removeEndObserver();
    m_videoPlayer.reset();
    m_playerItem.reset();
    m_videoComposition.reset();
    m_compositionResult.reset();
}
