// Creation, loading and tear-down of the player, and what the editor's views
// set directly: the selection, the crop editor's switch, the recovery alert.
#include <cmath>
#include <coroutine>
#include <limits>

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/System/FileStamp.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"
#include "Timeline/SessionPreload.h"
#include "Timeline/TimelinePlayerPublish.h"
#include "Timeline/UnfinishedShareFile.h"

namespace {

// Resumes a coroutine of the main thread after the events already posted to
// that thread have run.
struct AfterPostedEvents {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        postToMain([handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace

TimelinePlayer::TimelinePlayer(TimelinePlayerServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_sessionLoader(m_services.analytics)
    , m_compositorConfig(std::make_shared<ZoomClickCompositorConfig>())
{
    Q_ASSERT(m_services.now && m_services.notifications);
    if (m_services.access == SessionAccess::reader)
        m_services.saveEditState
            = [](const EditState&, const std::filesystem::path&) { return std::expected<void, SessionFileError> {}; };
    else if (!m_services.saveEditState)
        m_services.saveEditState = &SessionLoader::saveEditState;
    QPointer<TimelinePlayer> self(this);
    m_writer = std::make_unique<EditStateWriter>(m_services.saveEditState, [self] {
        postToMain([self] {
            if (self)
                self->publishSaveOutcomes();
        });
    });
    // Quitting waits for the last document, as closing the window does.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { waitForSaves(); });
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
    connect(this, &TimelinePlayer::cursorEventsChanged, this, [this] { m_clickTimes.reset(); });
    // What a run reported is old news once the subtitles have been edited.
    connect(this, &TimelinePlayer::subtitlesChanged, this, [this] {
        assign(m_subtitleGenerationFoundNoSpeech, false, &TimelinePlayer::subtitleGenerationFoundNoSpeechChanged);
        assign(
            m_subtitleGenerationServerUnavailable, false, &TimelinePlayer::subtitleGenerationServerUnavailableChanged);
    });
    connect(this, &TimelinePlayer::durationChanged, this, trimModeMayChange);
    connect(this, &TimelinePlayer::sessionInfoChanged, this, trimModeMayChange);
    connect(this, &TimelinePlayer::isTrimModeActiveChanged, this, trimModeMayChange);
}

TimelinePlayer::~TimelinePlayer()
{
    stopSubtitleGeneration();
    m_waveformStop.request_stop();
    waitForSaves();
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

void TimelinePlayer::select(const OptionalSelection& selection)
{
    const OptionalSelection old = m_selection;
    if (assign(m_selection, selection, &TimelinePlayer::selectionChanged))
        selectionDidChange(old);
}

void TimelinePlayer::setEditingCrop(bool editing)
{
    if (assign(m_isEditingCrop, editing, &TimelinePlayer::isEditingCropChanged))
        rebuildForStylingChange();
}

void TimelinePlayer::dismissEditStateRecoveryFailure()
{
    assign(m_editStateRecoveryFailed, false, &TimelinePlayer::editStateRecoveryFailedChanged);
}

// ---- Loading -------------------------------------------------------------------------

void TimelinePlayer::setDurationFromRegions(const std::vector<TimeRegion>& regions)
{
    double total = 0;
    for (const TimeRegion& region : regions)
        total += region.sourceEnd - region.sourceStart;
    PUBLISH(duration, total);
}

void TimelinePlayer::lockSession(const std::filesystem::path& folder)
{
    if (m_services.access == SessionAccess::reader)
        return;
    if (!m_sessionLock || !m_sessionLock->isFolder(folder)) {
        m_sessionLock.reset();
        auto lock = SessionLock::acquire(folder);
        if (lock)
            m_sessionLock.emplace(std::move(*lock));
        else if (lock.error().kind == SessionLockError::Kind::heldElsewhere)
            qCInfo(Log::timeline(), "The session is open elsewhere, showing it read-only: %s", folder.c_str());
        else
            // Without locks (a file system that has none) the save's own
            // check still keeps another writer's edits.
            qCWarning(Log::timeline(), "%s", lock.error().message().c_str());
        const bool heldElsewhere = !lock && lock.error().kind == SessionLockError::Kind::heldElsewhere;
        PUBLISH(sessionHolder, heldElsewhere ? QString::fromStdString(lock.error().holder) : QString());
        PUBLISH(isReadOnly, heldElsewhere);
    }
    watchSessionLock();
}

void TimelinePlayer::watchSessionLock()
{
    // The kernel says nothing when a lock is let go: a read-only player asks
    // again now and then, and becomes the writer once the other one is gone.
    if (!m_isReadOnly) {
        if (m_lockWatch)
            m_lockWatch->stop();
        return;
    }
    if (!m_lockWatch) {
        m_lockWatch = new QTimer(this);
        m_lockWatch->setInterval(kLockWatchIntervalMs);
        connect(m_lockWatch, &QTimer::timeout, this, &TimelinePlayer::retakeSessionLock);
    }
    m_lockWatch->start();
}

void TimelinePlayer::retakeSessionLock()
{
    if (!m_isReadOnly || !m_isLoaded || !m_sessionInfo || m_sessionFolderMissing)
        return;
    auto lock = SessionLock::acquire(m_sessionInfo->folderURL);
    if (!lock) {
        // Another writer may have taken over from the one that held it.
        if (lock.error().kind == SessionLockError::Kind::heldElsewhere)
            PUBLISH(sessionHolder, QString::fromStdString(lock.error().holder));
        return;
    }
    qCInfo(Log::timeline(), "The other writer let go of the session, editing it here: %s",
        m_sessionInfo->folderURL.c_str());
    m_sessionLock.emplace(std::move(*lock));
    m_lockWatch->stop();
    PUBLISH(sessionHolder, QString());
    PUBLISH(isReadOnly, false);
}

void TimelinePlayer::watchSessionFolder()
{
    if (!m_folderWatcher) {
        m_folderWatcher = new QFileSystemWatcher(this);
        connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, &TimelinePlayer::checkSessionFolder);
    }
    if (const QStringList watched = m_folderWatcher->directories(); !watched.isEmpty())
        m_folderWatcher->removePaths(watched);
    PUBLISH(sessionFolderMissing, false);
    if (m_sessionInfo)
        m_folderWatcher->addPath(QString::fromStdString(m_sessionInfo->folderURL.string()));
}

void TimelinePlayer::checkSessionFolder()
{
    if (!m_sessionInfo || m_sessionFolderMissing)
        return;
    // Any change inside the folder (every save is one) lands here too; only
    // a folder no longer there under its name, or removed, counts.
    std::error_code error;
    const bool present = std::filesystem::is_directory(m_sessionInfo->folderURL, error)
        && !(
            m_sessionLock && (m_sessionLock->folderWasRemoved() || !m_sessionLock->isFolder(m_sessionInfo->folderURL)));
    if (present)
        return;
    qCCritical(Log::timeline(), "The session folder is gone: %s", m_sessionInfo->folderURL.c_str());
    PUBLISH(sessionFolderMissing, true);
}

QCoro::Task<> TimelinePlayer::loadSession(std::filesystem::path folder)
{
    QPointer<TimelinePlayer> self(this);
    // The GPU side of the preview needs no session: it is made while the
    // session is read and built.
    if (m_services.prepareCanvasRenderer && (!m_preparedRenderer || m_preparedRenderer->isSpent()))
        m_preparedRenderer = m_services.prepareCanvasRenderer();
    std::shared_ptr<PreparedCanvasRenderer> renderer = m_preparedRenderer;
    // So are the stems, which take a long recording a while to probe; a
    // folder named at launch has been read and probed since the start.
    std::optional<SessionPreload::Started> preloaded;
    ProbedStems probedStems;
    if (!m_isLoaded) {
        preloaded = SessionPreload::take(folder);
        probedStems = preloaded ? QtConcurrent::run([stems = preloaded->stems] { return stems.get(); })
                                : QtConcurrent::run([folder] { return CompositionBuilder::probeStems(folder); });
    }
    lockSession(folder);
    // Taken before "edits.json" is read: a write by someone else in between
    // makes the next save refuse rather than overwrite it.
    const std::optional<FileStamp> editsOnDisk = FileStamp::of(folder / "edits.json");
    std::optional<SessionLoadResult> result;
    if (m_isLoaded) {
        // A session already shown (taken over from another writer, renamed)
        // is read again at once: an edit made while a worker read it would
        // land on the state this read replaces, and its save be refused.
        result = m_sessionLoader.loadSession(folder);
    } else {
        QFuture<std::optional<SessionLoadResult>> reading = readSessionOnWorker(folder, preloaded, editsOnDisk);
        co_await reading;
        if (!self)
            co_return;
        result = reading.takeResult();
    }
    if (!result) {
        m_sessionLock.reset();
        if (m_lockWatch)
            m_lockWatch->stop();
        co_return;
    }
    publishSession(std::move(*result), editsOnDisk);

    QCoro::Task<> mask = leaveOutUnusableCameraMask();
    co_await std::move(mask);
    if (!self)
        co_return;
    if (m_sessionInfo && m_sessionInfo->hasCamera)
        observeMaskGeneration(*m_sessionInfo);

    QCoro::Task<> setup = setupCompositedPlayer(std::move(probedStems), std::move(renderer));
    co_await std::move(setup);
    if (!self)
        co_return;
    // The new player asks for its first frame with an event posted to this
    // thread: that event runs first, so that the frame is decoded while the
    // editor builds what it shows of a loaded session, not after it.
    co_await AfterPostedEvents {};
    if (!self)
        co_return;
    // The stems are read for the waveforms after the first frame, not
    // before it: making the pass's thread on this thread waited for the
    // dynamic loader while the preview's renderer, being prepared, loaded
    // the graphics driver (tens of milliseconds), and its reading took cores
    // the first frame decodes on. The strips say the audio is being read
    // from here on; the reading itself waits for the preview's first frame.
    startWaveformPass();

    // What a reload kept of the recording's levels, cut to the regions
    // loaded; the pass under way replaces them.
    remapWaveformsToRegions();
    PUBLISH(isLoaded, true);
    // The editor has made its preview for the loaded session by now.
    if (self)
        readWaveformsOnceShown();
}

QFuture<std::optional<SessionLoadResult>> TimelinePlayer::readSessionOnWorker(const std::filesystem::path& folder,
    const std::optional<SessionPreload::Started>& preloaded, const std::optional<FileStamp>& editsOnDisk) const
{
    // A long recording's manifest (megabytes of pointer events) is read on a
    // worker: the window stays responsive meanwhile. What was read at launch
    // stands unless a document changed since.
    return QtConcurrent::run(
        [loader = m_sessionLoader, folder, preloaded, editsOnDisk]() -> std::optional<SessionLoadResult> {
            if (preloaded) {
                if (auto read = SessionPreload::usableRead(*preloaded, folder, editsOnDisk)) {
                    SessionLoader::removeLeftoverTemporaries(folder);
                    return read;
                }
            }
            return loader.loadSession(folder);
        });
}

void TimelinePlayer::publishSession(SessionLoadResult result, const std::optional<FileStamp>& editsOnDisk)
{
    m_writer->expect(result.sessionInfo.folderURL, editsOnDisk);
    PUBLISH(sessionInfo, std::move(result.sessionInfo));
    watchSessionFolder();
    // Another writer's mask run or share may be under way: only the writer
    // clears what killed ones left.
    if (writesSessionFolder()) {
        removeLeftoverMaskFiles(m_sessionInfo->folderURL);
        UnfinishedShareFile::removeLeftovers(m_sessionInfo->folderURL);
    }
    PUBLISH(tracks, std::move(result.tracks));
    PUBLISH(editStateRecoveryFailed, result.editStateRecoveryFailed);
    restoreTrackMutes();
    if (m_sessionInfo->editState.expandedLanes)
        PUBLISH(expandedLanes, *m_sessionInfo->editState.expandedLanes);
    adoptLoadedCursorEvents(std::move(result.cursorEvents));
    publishTimelineLists();
    publishSoundsAndPlayback();
    if (!m_sessionInfo->editState.expandedLanes && !m_cameraPiPKeyframes.empty()) {
        ExpandedLanes lanes = m_expandedLanes;
        lanes.camera = true;
        PUBLISH(expandedLanes, lanes);
        saveExpandedLanes();
    }
}

void TimelinePlayer::publishTimelineLists()
{
    PUBLISH(cameraPiPKeyframes, m_sessionInfo->editState.timelineCameraPiPEvents(m_sessionInfo->cameraPiPEvents));
    setDurationFromRegions(m_sessionInfo->editState.regions);
    PUBLISH(regions, m_sessionInfo->editState.regions);
    createAutoZoomRangesIfNeeded();
    PUBLISH(speedRanges,
        m_sessionInfo->editState.timelineSpeedRanges(
            m_sessionInfo->editState.speedRanges.value_or(std::vector<SpeedRange> {})));
    applyLastUsedStyling();
    PUBLISH(annotations,
        m_sessionInfo->editState.timelineAnnotations(
            m_sessionInfo->editState.annotations.value_or(std::vector<Annotation> {})));
    PUBLISH(subtitles,
        m_sessionInfo->editState.timelineSubtitles(
            m_sessionInfo->editState.subtitles.value_or(std::vector<Subtitle> {})));
    loadKeystrokeEvents();
    PUBLISH(keystrokeEvents,
        m_sessionInfo->editState.timelineKeystrokeEvents(
            m_sessionInfo->editState.keystrokeEvents.value_or(std::vector<KeystrokeEvent> {})));
}

void TimelinePlayer::publishSoundsAndPlayback()
{
    {
        const EditState& state = m_sessionInfo->editState;
        PUBLISH(keystrokeSoundsEnabled, state.keystrokeSoundsEnabled.value_or(false));
        PUBLISH(keystrokeOverlayEnabled, state.keystrokeOverlayEnabled.value_or(false));
        PUBLISH(keystrokeVolume, state.keystrokeVolume.value_or(0.5f));
        PUBLISH(keystrokeVelocitySensitivity, state.keystrokeVelocitySensitivity.value_or(0.7f));
    }
    // A session's own pack choices become the application's active ones.
    if (const auto id = m_sessionInfo->editState.soundPackId; id && m_services.soundPacks)
        m_services.soundPacks->setActivePackId(*id);
    if (m_keystrokeSoundsEnabled)
        loadKeystrokeSoundPack();
    if (const auto id = m_sessionInfo->editState.clickSoundPackId; id && m_services.clickSoundPacks)
        m_services.clickSoundPacks->setActivePackId(*id);
    loadClickSound();
    PUBLISH(clickIndicatorStyle, clickIndicatorStyleCode(m_sessionInfo->editState.clickIndicatorStyle));
    PUBLISH(playbackSpeed, usablePlaybackSpeed(m_sessionInfo->editState.playbackSpeed));
    PUBLISH(preservePitch, m_sessionInfo->editState.preservePitch.value_or(true));
    PUBLISH(zoomParallaxAmount, m_sessionInfo->editState.zoomParallaxAmount.value_or(0));
    migrateZoomPanDuration();
    loadVolumeKeyframes(m_sessionInfo->editState);
}

QCoro::Task<> TimelinePlayer::leaveOutUnusableCameraMask()
{
    if (!m_sessionInfo || !m_sessionInfo->hasCamera || !m_sessionInfo->hasCameraMask)
        co_return;
    QPointer<TimelinePlayer> self(this);
    // Built without an unusable mask; nothing is saved.
    QFuture<bool> probe = QtConcurrent::run(&TimelinePlayer::cameraMaskIsUsable, m_sessionInfo->folderURL);
    co_await probe;
    const bool usable = probe.result();
    if (!self)
        co_return;
    if (!usable && m_sessionInfo) {
        SessionInfo session = *m_sessionInfo;
        session.hasCameraMask = false;
        PUBLISH(sessionInfo, session);
    }
}

QCoro::Task<> TimelinePlayer::waitForWaveforms()
{
    QPointer<TimelinePlayer> self(this);
    while (self && m_isReadingWaveforms)
        co_await qCoro(this, &TimelinePlayer::isReadingWaveformsChanged);
}

void TimelinePlayer::tearDown()
{
    stopSubtitleGeneration();
    PUBLISH(isPlaying, false);
    if (m_videoPlayer)
        m_videoPlayer->pause();
    if (m_rebuildTask) {
        m_rebuildTask->stop.request_stop();
        m_rebuildTask.reset();
    }
    const bool surfaceReleased = unbindTimeObserverAndLayer();
    m_keystrokeSoundPlayer.reset(); // stops it
    m_clickOutput.reset();
    removeEndObserver();
    m_videoPlayer.reset();
    m_playerItem.reset();
    m_videoComposition.reset();
    const bool hadComposition = m_compositionResult.has_value();
    m_compositionResult.reset();
    // Announced with no player left, so a view asking for a surface gets
    // none until the next player is made.
    if (surfaceReleased)
        emit playerLayerChanged();
    if (hadComposition)
        emit compositionResultChanged();
    waitForSaves();
}
