// The composited preview: building the composition for the open session,
// playing it in the preview player, keeping the playhead in step with it,
// pushing the player's settings into its compositor config and rebuilding
// when an edit changes the composition.
//
// Time axes: the player's item plays the composition, whose time is the
// timeline time after the speed ranges; currentTime is timeline time. The
// mapping uses the speed ranges the current composition was built with
// (they differ from the published list only where ranges overlap, which the
// builder resolves), so the playhead always matches the picture.
#include <cmath>

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include "Model/PlayedTime.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Log.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace {
constexpr int32_t kNanoTimescale = 1'000'000'000;

double sumOfLengths(const std::vector<TimeRegion>& regions)
{
    double total = 0;
    for (const TimeRegion& region : regions)
        total += region.sourceEnd - region.sourceStart;
    return total;
}

// Waits for a player seek to complete (or be superseded).
QCoro::Task<bool> seekAndWait(Player& player, const MediaTime& time)
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    player.seek(time, [promise](bool finished) {
        promise->addResult(finished);
        promise->finish();
    });
    co_await future;
    co_return future.resultCount() > 0 && future.result();
}
} // namespace

SessionInfo TimelinePlayer::previewSession() const
{
    SessionInfo session = *m_sessionInfo;
    if (m_isEditingCrop) {
        // The crop editor shows the whole screen (also when the rebuild has
        // to make a new player); the stored crop stays.
        session.styling.cropRect = Rect { { 0, 0 }, { 1, 1 } };
        if (session.editState.screenStyling)
            session.editState.screenStyling->cropRect = Rect { { 0, 0 }, { 1, 1 } };
    }
    return session;
}

CompositionBuilder::BuildOptions TimelinePlayer::buildOptions(std::shared_ptr<PreparedCanvasRenderer> renderer) const
{
    CompositionBuilder::BuildOptions options;
    options.applyZoom = std::any_of(
        m_zoomRanges.begin(), m_zoomRanges.end(), [](const TimelineZoomRange& range) { return range.enabled; });
    options.applyClickIndicators = m_showClickIndicators;
    options.includeAudio = true;
    // The preview mutes through its audio mix, so every track is built.
    options.isSystemAudioMuted = false;
    options.isMicMuted = false;
    options.isCameraMuted = false;
    options.renderEditOverlays = true;
    options.cursorImages = m_services.cursorImages;
    options.preparedRenderer = std::move(renderer);
    // Mapped on a worker already; the build takes them when they stand for
    // the regions it builds.
    options.timelineCursorEvents = m_derivedCursorEvents;
    return options;
}

std::shared_ptr<PlayerItem> TimelinePlayer::makePlayerItem(const CompositionBuilder::CompositionResult& result) const
{
    return std::make_shared<PlayerItem>(result.composition, result.videoComposition, makeAudioMix(),
        m_preservePitch ? TimePitchAlgorithm::Spectral : TimePitchAlgorithm::Varispeed);
}

void TimelinePlayer::adoptBuildOutcome(const CompositionBuildOutcome& outcome)
{
    if (!outcome) {
        // A failed rebuild keeps the picture of the item before it.
        if (outcome.error().kind != CompositionError::Kind::cancelled && !m_playerItem)
            PUBLISH(previewError, QString::fromStdString(outcome.error().localizedDescription()));
        return;
    }
    PUBLISH(previewError, QString());
    if (outcome->unusableStems.empty())
        return;
    TrackList tracks = m_tracks;
    for (TrackState& track : tracks)
        for (const UnusableStem& stem : outcome->unusableStems)
            if (stem.track == track.id) {
                track.exists = false;
                track.unavailableReason = stem.reason;
            }
    PUBLISH(tracks, tracks);
}

void TimelinePlayer::writeTimePitch()
{
    if (m_playerItem)
        m_playerItem->setAudioTimePitchAlgorithm(
            m_preservePitch ? TimePitchAlgorithm::Spectral : TimePitchAlgorithm::Varispeed);
}

void TimelinePlayer::registerEndObserver()
{
    removeEndObserver();
    if (!m_videoPlayer || !m_playerItem)
        return;
    QPointer<TimelinePlayer> self(this);
    m_endObserver = m_videoPlayer->addEndObserver(m_playerItem, [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->playerDidFinish();
            },
            Qt::QueuedConnection);
    });
}

void TimelinePlayer::removeEndObserver()
{
    if (m_endObserver && m_videoPlayer)
        m_videoPlayer->removeEndObserver(*m_endObserver);
    m_endObserver.reset();
}

// The time observer and the preview's surface belong to one player: they go
// before that player is replaced or torn down. The change is not announced
// here: a view answering it would ask for a new surface at once, and get one
// made on the player about to go.
bool TimelinePlayer::unbindTimeObserverAndLayer()
{
    if (m_timeObserver && m_videoPlayer)
        m_videoPlayer->removeTimeObserver(*m_timeObserver);
    m_timeObserver.reset();
    if (!m_playerLayer)
        return false;
    m_playerLayer->detach();
    m_playerLayer->deleteLater();
    m_playerLayer = nullptr;
    return true;
}

void TimelinePlayer::playerDidFinish()
{
    PUBLISH(isPlaying, false);
}

// `probedStems` is held by this frame to its end: an asset is handed out
// again only while someone holds it (MediaAsset::open), and a long take's
// stems take a while to probe.
QCoro::Task<> TimelinePlayer::setupCompositedPlayer(
    [[maybe_unused]] ProbedStems probedStems, std::shared_ptr<PreparedCanvasRenderer> renderer)
{
    QPointer<TimelinePlayer> self(this);
    if (!m_sessionInfo || !m_sessionInfo->hasScreen)
        co_return;
    CompositionBuilder::BuildContext context;
    context.config = m_compositorConfig;
    // (Named tasks: GCC 12 mishandles temporaries inside a co_await expression.)
    QCoro::Task<CompositionBuildOutcome> build
        = m_services.builder->build(previewSession(), buildOptions(std::move(renderer)), context);
    CompositionBuildOutcome outcome = co_await std::move(build);
    if (!self)
        co_return;
    adoptBuildOutcome(outcome);
    if (!outcome) {
        captureError(outcome.error(), QStringLiteral("setup_composited_player"));
        co_return;
    }
    if (outcome->clampedRegions)
        applyClampedRegions(*outcome->clampedRegions);
    m_compositionResult = std::move(*outcome);
    m_videoComposition = m_compositionResult->videoComposition;
    std::shared_ptr<PlayerItem> item = makePlayerItem(*m_compositionResult);

    // A player made before (a set-up after a rebuild without a surface) goes
    // with everything bound to it.
    removeEndObserver();
    unbindTimeObserverAndLayer();

    m_playerItem = item;
    m_videoPlayer = m_services.makePlayer();
    m_videoPlayer->replaceCurrentItem(item);

    double total = 0;
    if (m_sessionInfo) {
        total = sumOfLengths(m_sessionInfo->editState.regions);
        if (total > 0 && std::isfinite(total))
            PUBLISH(duration, total);
    }
    // A reload (after a rename) keeps the playhead: the new player starts at
    // it, so its first frame is the one the playhead names.
    if (m_currentTime > 0) {
        const double target = std::min(m_currentTime, std::max(0.0, total - 0.01));
        m_videoPlayer->seek(
            MediaTime::fromSeconds(speedAdjustedTime(target, m_compositionResult->speedRanges), kNanoTimescale));
        PUBLISH(currentTime, target);
    }
    m_timeObserver
        = m_videoPlayer->addPeriodicTimeObserver(MediaTime(50'000'000, kNanoTimescale), [self](const MediaTime& time) {
              if (!self || self->m_swappingPlayerItem)
                  return;
              // Each tick runs after the current event, as its
              // own step of the main thread.
              QMetaObject::invokeMethod(
                  self,
                  [self, time] {
                      if (self)
                          self->onPlayerTime(time);
                  },
                  Qt::QueuedConnection);
          });
    registerEndObserver();
    emit compositionResultChanged();
    // Whatever surface a view held belongs to a player that is gone (or to
    // none): its next one is made on this player.
    emit playerLayerChanged();
}

void TimelinePlayer::onPlayerTime(const MediaTime& time)
{
    const double previous = m_currentTime;
    const auto& ranges = m_compositionResult ? m_compositionResult->speedRanges : m_speedRanges;
    const double t = timelineTimeFromSpeedAdjustedTime(time.seconds(), ranges);
    PUBLISH(currentTime, t);
    followPlayhead();
    playClickSounds(previous, t);
    playKeystrokeSounds(previous, t);
}

void TimelinePlayer::play()
{
    if (!m_isLoaded)
        return;
    PUBLISH(isPlaying, true);
    if (m_videoPlayer)
        m_videoPlayer->setRate(static_cast<float>(m_playbackSpeed));
}

void TimelinePlayer::pause()
{
    PUBLISH(isPlaying, false);
    if (m_videoPlayer)
        m_videoPlayer->pause();
}

void TimelinePlayer::seek(double t)
{
    if (!FiniteArguments::allFinite(t))
        return;
    const auto& ranges = m_compositionResult ? m_compositionResult->speedRanges : m_speedRanges;
    const double c = speedAdjustedTime(t, ranges);
    if (m_videoPlayer)
        m_videoPlayer->seek(MediaTime::fromSeconds(c, kNanoTimescale));
    m_lastPlayedClickTime.reset();
    ++m_seekCount;
    PUBLISH(currentTime, t);
}

void TimelinePlayer::redrawPausedFrame()
{
    if (m_isPlaying || !m_videoPlayer)
        return;
    // A seek to the time already shown composites that frame again from the
    // frames the player holds; the playhead stays where it is, however many
    // redraws a drag asks for.
    m_videoPlayer->seek(m_videoPlayer->currentTime());
}

void TimelinePlayer::refreshCompositorSettings()
{
    const bool parallaxAllowed = m_sessionInfo && m_sessionInfo->styling.paddingPercent >= 2.0;
    const bool anyEnabled = std::any_of(
        m_zoomRanges.begin(), m_zoomRanges.end(), [](const TimelineZoomRange& range) { return range.enabled; });
    {
        auto config = m_compositorConfig->lock();
        config->applyZoom = anyEnabled;
        config->maxZoomScale = m_zoomScale;
        config->applyClickIndicators = m_showClickIndicators;
        config->clickIndicatorScale = m_clickIndicatorScale;
        config->clickIndicatorStyle = m_clickIndicatorStyle;
        config->parallaxAmount = parallaxAllowed ? m_zoomParallaxAmount : 0;
    }
    redrawPausedFrame();
}

PlayerSurface* TimelinePlayer::playerLayer()
{
    if (!m_playerLayer && m_videoPlayer) {
        m_playerLayer = new PlayerSurface(m_videoPlayer.get(), this);
        emit playerLayerChanged();
    }
    return m_playerLayer;
}

void TimelinePlayer::rebuildForStylingChange()
{
    const bool wasPlaying = m_isPlaying;
    const double playhead = m_currentTime;
    if (m_videoPlayer)
        m_videoPlayer->pause();
    PUBLISH(isPlaying, false);
    if (m_rebuildTask)
        m_rebuildTask->stop.request_stop();
    auto task = std::make_shared<RebuildTask>();
    m_rebuildTask = task;
    runRebuild(task, wasPlaying, playhead);
}

QCoro::Task<> TimelinePlayer::runRebuild(std::shared_ptr<RebuildTask> task, bool wasPlaying, double playhead)
{
    QPointer<TimelinePlayer> self(this);
    const std::uint64_t seekCountAtStart = m_seekCount;
    const auto finished = [&] {
        if (self && m_rebuildTask == task)
            m_rebuildTask.reset();
    };
    if (!m_sessionInfo || !m_sessionInfo->hasScreen) {
        finished();
        co_return;
    }
    CompositionBuildOutcome outcome;
    // Builds of one config take their turn when their worker starts: a
    // superseded build that starts late makes this newer one give way
    // (cancelled without a stop). This build is still the one wanted, so
    // it runs again; the superseded one will not start once more.
    for (int attempt = 0;; ++attempt) {
        SessionInfo session = previewSession();
        CompositionBuilder::BuildContext context;
        context.config = m_compositorConfig;
        context.stopToken = task->stop.get_token();
        QCoro::Task<CompositionBuildOutcome> build
            = m_services.builder->build(std::move(session), buildOptions(m_preparedRenderer), context);
        outcome = co_await std::move(build);
        if (!self)
            co_return;
        const bool gaveWay = !outcome && outcome.error().kind == CompositionError::Kind::cancelled
            && !task->isCancelled() && m_rebuildTask == task;
        if (!gaveWay || attempt == 2)
            break;
    }
    if (!outcome) {
        if (task->isCancelled())
            co_return;
        adoptBuildOutcome(outcome);
        qCCritical(
            Log::timeline(), "rebuildForStylingChange failed: %s", outcome.error().localizedDescription().c_str());
        captureError(outcome.error(), QStringLiteral("rebuild_for_styling_change"));
        finished();
        co_return;
    }
    if (task->isCancelled())
        co_return;
    adoptBuildOutcome(outcome);
    if (outcome->clampedRegions)
        applyClampedRegions(*outcome->clampedRegions);
    m_compositionResult = std::move(*outcome);
    m_videoComposition = m_compositionResult->videoComposition;
    std::shared_ptr<PlayerItem> item = makePlayerItem(*m_compositionResult);
    emit compositionResultChanged();

    const double total = m_sessionInfo ? sumOfLengths(m_sessionInfo->editState.regions) : 0;
    if (total > 0 && std::isfinite(total))
        PUBLISH(duration, total);

    // A seek made while the build ran is where the person wants to be; the
    // playhead saved at the start would take them back.
    if (m_seekCount != seekCountAtStart)
        playhead = m_currentTime;
    if (m_playerLayer && m_videoPlayer) {
        const double target = std::min(playhead, std::max(0.0, total - 0.01));
        removeEndObserver();
        m_swappingPlayerItem = true;
        m_videoPlayer->replaceCurrentItem(item);
        m_swappingPlayerItem = false;
        m_playerItem = item;
        std::shared_ptr<Player> player = m_videoPlayer;
        const MediaTime seekTime = MediaTime::fromSeconds(
            speedAdjustedTime(target, m_compositionResult->speedRanges), MediaTime::kDefaultTimescale);
        QCoro::Task<bool> seeking = seekAndWait(*player, seekTime);
        const std::uint64_t seekCountAtSwap = m_seekCount;
        co_await std::move(seeking);
        if (!self || task->isCancelled())
            co_return;
        registerEndObserver();
        if (m_seekCount == seekCountAtSwap)
            PUBLISH(currentTime, target);
        if (wasPlaying)
            play();
    } else {
        unbindTimeObserverAndLayer();
        QCoro::Task<> setup = setupCompositedPlayer({}, m_preparedRenderer);
        co_await std::move(setup);
        if (!self)
            co_return;
        if (!task->isCancelled() && wasPlaying)
            play();
    }
    finished();
}

double TimelinePlayer::compositionTime(double timelineTime) const
{
    const auto& ranges = m_compositionResult ? m_compositionResult->speedRanges : m_speedRanges;
    return ranges.empty() ? timelineTime : speedAdjustedTime(timelineTime, ranges);
}
