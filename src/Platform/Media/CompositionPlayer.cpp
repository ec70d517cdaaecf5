#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <pthread.h>
#include <set>
#include <string>
#include <time.h>
#include <typeinfo>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/CompositionReader.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/PlayerFrameSource.h"
#include "Platform/Media/PlayerIdleWork.h"
#include "Platform/Media/PlayerRendering.h"
#include "Platform/Media/PlayerSurface.h"
#include "Platform/Media/TimeStretch.h"

namespace {

Q_LOGGING_CATEGORY(playerLog, "digital.zarne.norvella.Player")

constexpr int kRate = PlayerAudioOutput::kSampleRate;
constexpr int kChannels = PlayerAudioOutput::kChannels;
// Each audio write: 10 ms, so a pause or a seek interrupts within that.
constexpr int64_t kAudioChunkFrames = kRate / 100;
// A decode on its way to a superseded seek's frame finishes when this
// little is left (its frame is then shown on the way to the newer one).
constexpr double kFinishDecodeSeconds = 0.1;
// During a scrub, a superseded seek's frame is drawn and shown only when the
// last frame shown is at least this old: enough pictures to follow the
// pointer, without drawing every one of them.
constexpr double kInterimFrameSpacingSeconds = 1.0 / 30;
// A seek that comes this soon after the one before is a step of a scrub:
// where its exact frame lies a decode through a key-frame interval away,
// the key frame before it is shown first (see showSeekFrame()).
constexpr double kScrubStepSeconds = 0.25;
// Playing picks each frame far enough ahead that drawing it takes no longer
// than the clock needs to reach it. One that still comes more than a frame
// late is dropped while frames have been shown at about the frame rate (a
// hiccup, after which the next is on time again); a machine too slow for
// the frame rate shows each frame it manages, late.
constexpr double kDropWithinFrames = 2.5;
// The picture waits this long at most for the first sound to be heard.
constexpr double kLongestAudioStart = 0.5;
// Item times are kept at nanosecond precision while playing.
constexpr int32_t kNanoTimescale = 1'000'000'000;

void nameThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

template <class F> void postTo(QObject* context, F&& work)
{
    QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::QueuedConnection);
}

} // namespace

double CompositionPlayer::hostSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// --- Audio ------------------------------------------------------------------------

struct CompositionPlayer::AudioSide {
    std::unique_ptr<PlayerAudioOutput> output;
    std::shared_ptr<PlayerItem> item;
    uint64_t itemGeneration = 0;
    uint64_t revision = ~uint64_t(0);
    std::unique_ptr<CompositionReader> reader;
    uint64_t epoch = ~uint64_t(0);
    MediaTime segmentStart;
    double segmentHost = 0; // when the segment began
    float rate = 1;
    int64_t readSample = 0; // next item sample to read
    int64_t framesWritten = 0; // output frames written in this segment
    std::unique_ptr<TimeStretch> stretch;
    std::vector<float> buffer;
    bool loggedFailure = false;
};

// --- Player -----------------------------------------------------------------------

CompositionPlayer::CompositionPlayer(PlayerAudioOutputFactory audioOutput, int64_t frameCacheBytes)
    : m_audioFactory(std::move(audioOutput))
    , m_context(std::make_unique<QObject>())
    , m_video(std::make_unique<VideoSide>(frameCacheBytes, m_frameCounters))
    , m_audio(std::make_unique<AudioSide>())
{
    m_tickTimer = new QTimer(m_context.get());
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_tickTimer, &QTimer::timeout, m_context.get(), [this] { fireTimeObservers(); });
    m_anchorHost = hostSeconds();
    m_renderThread = std::thread([this] { renderLoop(); });
    m_audioThread = std::thread([this] { audioLoop(); });
}

CompositionPlayer::~CompositionPlayer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_renderThread.join();
    m_audioThread.join();
    m_video.reset(); // its decode thread may still be giving up a job
    for (PlayerSurface* surface : std::vector<PlayerSurface*>(m_surfaces))
        surface->detach();
    // Work posted by the threads dies with the context.
    m_context.reset();
}

MediaTime CompositionPlayer::mediaNowLocked(double host) const
{
    if (m_rate <= 0 || m_clockHeld)
        return m_anchorMedia;
    const double elapsed = std::max(0.0, host - m_anchorHost) * m_rate;
    MediaTime t = m_anchorMedia + MediaTime::fromSeconds(elapsed, kNanoTimescale);
    // The sound stops where what was written ends; so does the picture.
    if (m_anchorLimit)
        t = MediaTime::min(t, *m_anchorLimit);
    if (m_item)
        t = MediaTime::min(t, m_item->duration());
    // Never back: when the sound turns out to be behind what was already
    // shown, time stands until the sound reaches it.
    if (m_reportedEpoch == m_epoch)
        t = MediaTime::max(t, m_reported);
    m_reported = t;
    m_reportedEpoch = m_epoch;
    return t;
}

void CompositionPlayer::setClockLocked(const MediaTime& media, double host)
{
    m_anchorMedia = media;
    m_anchorHost = host;
    m_anchorLimit.reset();
}

void CompositionPlayer::rebaseClockLocked(double host)
{
    setClockLocked(mediaNowLocked(host), host);
}

void CompositionPlayer::replaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    failPendingSeeks();
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        m_item = std::move(item);
        generation = ++m_itemGeneration;
        ++m_epoch;
        setClockLocked(MediaTime::zero(), hostSeconds());
        m_clockHeld = false;
        m_seekPending = false;
        m_firstFramePending = false;
        m_seekedSinceReplace = false;
    }
    // The new item's first frame is drawn after the current event, unless a
    // seek follows at once (as after a rebuild): then only the seek's frame
    // is decoded and shown, never a flash of the item's start.
    postTo(m_context.get(), [this, generation] {
        {
            std::lock_guard lock(m_mutex);
            if (generation != m_itemGeneration || m_seekedSinceReplace || !m_item)
                return;
            m_firstFramePending = true;
        }
        m_wake.notify_all();
    });
    fireTimeObservers();
}

std::shared_ptr<PlayerItem> CompositionPlayer::currentItem() const
{
    std::lock_guard lock(m_mutex);
    return m_item;
}

void CompositionPlayer::setRate(float rate)
{
    rate = std::isfinite(rate) ? std::max(rate, 0.0f) : 0.0f;
    bool jump = false;
    {
        std::lock_guard lock(m_mutex);
        if (rate == m_rate)
            return;
        rebaseClockLocked(hostSeconds());
        jump = (rate == 0) != (m_rate == 0);
        m_rate = rate;
        m_clockHeld = false;
        ++m_epoch;
    }
    m_wake.notify_all();
    updateTickTimer();
    if (jump)
        fireTimeObservers();
}

float CompositionPlayer::rate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

MediaTime CompositionPlayer::currentTime() const
{
    std::lock_guard lock(m_mutex);
    return mediaNowLocked(hostSeconds());
}

void CompositionPlayer::seek(const MediaTime& time, std::function<void(bool)> completion)
{
    failPendingSeeks();
    // The largest picture a surface shows; the render size when one does
    // not say.
    QSize shown;
    for (const PlayerSurface* surface : m_surfaces) {
        const QSize size = surface->shownSize();
        if (size.isEmpty()) {
            shown = QSize();
            break;
        }
        shown = shown.expandedTo(size);
    }
    uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        MediaTime target = time.isNumeric() ? MediaTime::max(time, MediaTime::zero()) : MediaTime::zero();
        if (m_item)
            target = MediaTime::min(target, m_item->duration());
        id = ++m_seekId;
        m_seekTarget = target;
        const double host = hostSeconds();
        m_seekIsScrubStep = host - m_lastSeekHost < kScrubStepSeconds;
        m_shownSize = shown;
        m_lastSeekHost = host;
        m_seekPending = true;
        m_firstFramePending = false;
        m_seekedSinceReplace = true;
        setClockLocked(target, hostSeconds());
        m_clockHeld = false;
        ++m_epoch;
    }
    if (completion)
        m_seekCompletions[id] = std::move(completion);
    m_wake.notify_all();
}

void CompositionPlayer::failPendingSeeks()
{
    auto pending = std::move(m_seekCompletions);
    m_seekCompletions.clear();
    for (auto& [id, completion] : pending)
        completion(false);
}

void CompositionPlayer::onSeekDone(uint64_t seekId)
{
    auto it = m_seekCompletions.find(seekId);
    fireTimeObservers();
    if (it == m_seekCompletions.end())
        return;
    auto completion = std::move(it->second);
    m_seekCompletions.erase(it);
    completion(true);
}

Player::ObserverToken CompositionPlayer::addPeriodicTimeObserver(
    const MediaTime& interval, std::function<void(const MediaTime&)> observer)
{
    const ObserverToken token = m_nextToken++;
    m_timeObservers[token] = TimeObserver { interval, std::move(observer) };
    updateTickTimer();
    return token;
}

void CompositionPlayer::removeTimeObserver(ObserverToken token)
{
    m_timeObservers.erase(token);
    updateTickTimer();
}

Player::ObserverToken CompositionPlayer::addEndObserver(
    const std::shared_ptr<PlayerItem>& item, std::function<void()> observer)
{
    const ObserverToken token = m_nextToken++;
    m_endObservers[token] = EndObserver { item, std::move(observer) };
    return token;
}

void CompositionPlayer::removeEndObserver(ObserverToken token)
{
    m_endObservers.erase(token);
}

void CompositionPlayer::attachSurface(PlayerSurface* surface)
{
    if (std::find(m_surfaces.begin(), m_surfaces.end(), surface) != m_surfaces.end())
        return;
    m_surfaces.push_back(surface);
    // A surface attached to a paused player shows the frame already shown,
    // not black until the next seek or play.
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_itemGeneration;
    }
    if (m_lastPresentedFrame && m_lastPresentedGeneration == generation)
        surface->present(m_lastPresentedFrame, m_lastPresentedTime);
}

void CompositionPlayer::detachSurface(PlayerSurface* surface)
{
    std::erase(m_surfaces, surface);
}

void CompositionPlayer::updateTickTimer()
{
    float rate = 0;
    {
        std::lock_guard lock(m_mutex);
        rate = m_rate;
    }
    double interval = 0;
    for (const auto& [token, observer] : m_timeObservers)
        if (observer.interval.isPositive())
            interval = interval == 0 ? observer.interval.seconds() : std::min(interval, observer.interval.seconds());
    if (rate <= 0 || interval <= 0) {
        m_tickTimer->stop();
        return;
    }
    // The interval is item time: at rate 2 the ticks come twice as often.
    const int ms = std::max(1, int(std::lround(interval / rate * 1000)));
    if (!m_tickTimer->isActive() || m_tickTimer->interval() != ms)
        m_tickTimer->start(ms);
}

void CompositionPlayer::fireTimeObservers()
{
    const MediaTime now = currentTime();
    std::vector<ObserverToken> tokens;
    for (const auto& [token, observer] : m_timeObservers)
        tokens.push_back(token);
    for (ObserverToken token : tokens)
        if (auto it = m_timeObservers.find(token); it != m_timeObservers.end()) {
            auto callback = it->second.callback;
            callback(now);
        }
}

void CompositionPlayer::onPresented(uint64_t generation, const PixelBuffer& frame, const MediaTime& time)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_itemGeneration)
            return;
    }
    m_lastPresentedFrame = frame;
    m_lastPresentedTime = time;
    m_lastPresentedGeneration = generation;
    for (PlayerSurface* surface : std::vector<PlayerSurface*>(m_surfaces))
        surface->present(frame, time);
}

void CompositionPlayer::onEnded(const std::shared_ptr<PlayerItem>& item)
{
    updateTickTimer();
    fireTimeObservers();
    std::vector<std::function<void()>> callbacks;
    for (const auto& [token, observer] : m_endObservers)
        if (observer.item.lock() == item)
            callbacks.push_back(observer.callback);
    for (auto& callback : callbacks)
        callback();
}

CompositionPlayer::Statistics CompositionPlayer::statistics() const
{
    return Statistics { m_composed.load(), m_frameCounters.decoded.load(), m_frameCounters.reused.load(),
        m_frameCounters.seeks.load(), m_late.load(), m_audioFrames.load(), m_frameCounters.cacheBytes.load(),
        m_nearShown.load() };
}

bool CompositionPlayer::isAudioClockActive() const
{
    std::lock_guard lock(m_mutex);
    return m_audioActive;
}

bool CompositionPlayer::waitForAudioOutput(double timeoutSeconds) const
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return m_audioDecided; });
    return m_audioActive;
}

void CompositionPlayer::setAudioScheduleProbe(AudioScheduleProbe probe)
{
    std::lock_guard lock(m_mutex);
    m_probe = std::move(probe);
}

// --- Render thread ------------------------------------------------------------------

using PlayerRendering::composeFrame;
using SourceFrames = CompositionPlayer::SourceFrames;

// What the render thread carries from one turn of its loop to the next.
struct CompositionPlayer::RenderLoop {
    explicit RenderLoop(VideoSide& side)
        : video(side)
        , decoder(side.decodeThread)
    {
    }
    VideoSide& video;
    DecodeThread& decoder;
    int64_t lastFrameIndex = -1;
    uint64_t lastEpoch = ~uint64_t(0);
    double lastPresentedHost = -1;
    double frameCycleSeconds = 0; // waiting for a frame's sources and drawing it, smoothed
    struct Prefetch {
        uint64_t epoch;
        uint64_t generation;
        int64_t index;
    };
    std::optional<Prefetch> prefetch; // the next playing frame, decoding
    struct SeekAhead {
        uint64_t generation;
        uint64_t seekId;
        MediaTime target;
    };
    std::optional<SeekAhead> seekAhead; // a scrub's newest step, decoding
    bool idling = false; // the decode thread does the idle work's job
    PlayerIdleWork idle;
    struct PausedFrame {
        uint64_t generation;
        int64_t index;
    };
    // The paused frame on screen, while nothing else was presented since:
    // play starting at its time goes on from the frame after it.
    std::optional<PausedFrame> pausedShown;
};

// The playing frame the render thread is about to draw.
struct CompositionPlayer::PlayingFrame {
    uint64_t generation = 0;
    uint64_t epoch = 0;
    float rate = 0;
    int64_t index = 0;
    MediaTime time;
    bool prefetched = false; // its sources are the ones decoding ahead
    double frameSeconds = 0;
    MediaTime frameDuration;
    MediaTime end; // the item's
};

// The render thread draws and presents; the decode thread decodes the
// sources of the frame it asks for. While playing, the next frame's sources
// are decoded while the current frame is drawn and waits for its time. A
// seek's decoding gives up for a newer seek it is not on the way to (unless
// little is left), and a superseded seek's frame is shown when nothing has
// been for a while, so that a scrub shows pictures as it goes; the frame of
// the newest seek always comes last.
//
// Every step below is entered and left with m_mutex held through `lock`.
void CompositionPlayer::renderLoop()
{
    nameThread("norvella.player");
    RenderLoop r(*m_video);
    std::unique_lock lock(m_mutex);
    while (true) {
        const auto asked = [this, &r] {
            return m_stop || m_seekPending || m_firstFramePending || r.seekAhead || (m_rate > 0 && m_item);
        };
        if (r.idle.due() == PlayerIdleWork::kNotDue) {
            m_wake.wait(lock, asked);
        } else if (!m_wake.wait_until(lock, r.idle.due(), asked)) {
            workWhileIdle(r, lock);
            continue;
        }
        if (m_stop) {
            lock.unlock();
            settle(r);
            return;
        }
        const std::shared_ptr<PlayerItem> item = m_item;
        const uint64_t generation = m_itemGeneration;
        if (item && r.video.preparedGeneration != generation)
            prepareItem(r, lock, item, generation);
        else if (m_seekPending || m_firstFramePending || r.seekAhead)
            showSeekFrame(r, lock, item, generation);
        else if (item)
            playNextFrame(r, lock, item, generation);
    }
}

// Unlocked: waits for a job still decoding (its interrupt sees why it is no
// longer wanted) and drops it.
void CompositionPlayer::settle(RenderLoop& r)
{
    if (r.prefetch || r.idling || r.seekAhead)
        r.decoder.take();
    r.prefetch.reset();
    r.idling = false;
    r.seekAhead.reset();
}

// Seeks keep the frames they decode, for a scrub coming back; playing does
// not.
void CompositionPlayer::startDecoding(RenderLoop& r, const std::shared_ptr<PlayerItem>& item, const MediaTime& t,
    PlayerFrameSource::Interrupt interrupt, PlayerFrameSource::Keep keep, Precision precision)
{
    PlayerRendering::startDecoding(r.video, item, t, std::move(interrupt), keep, precision);
}

// Playing decodes give up at any discontinuity.
PlayerFrameSource::Interrupt CompositionPlayer::playingInterrupt(uint64_t epoch, uint64_t generation)
{
    return [this, epoch, generation](double) {
        std::lock_guard lock(m_mutex);
        return m_stop || generation != m_itemGeneration || epoch != m_epoch || m_seekPending;
    };
}

// Unlocked: the frame at `t` drawn now; nothing when interrupted.
std::optional<PixelBuffer> CompositionPlayer::drawNow(
    RenderLoop& r, const std::shared_ptr<PlayerItem>& item, const MediaTime& t, PlayerFrameSource::Interrupt interrupt)
{
    settle(r);
    startDecoding(r, item, t, std::move(interrupt));
    SourceFrames sources = r.decoder.take();
    if (sources.state == SourceFrames::State::Interrupted)
        return std::nullopt;
    return composeFrame(r.video, *item, t, std::move(sources), m_composed);
}

void CompositionPlayer::present(RenderLoop& r, uint64_t generation, const PixelBuffer& frame, const MediaTime& time,
    std::optional<uint64_t> completesSeek)
{
    r.lastPresentedHost = hostSeconds();
    r.pausedShown.reset();
    postTo(m_context.get(), [this, generation, frame, time, completesSeek] {
        onPresented(generation, frame, time);
        if (completesSeek)
            onSeekDone(*completesSeek);
    });
}

// Shown, paused and left alone: the idle work that is due, on this
// thread and the decode thread (see PlayerIdleWork). Anything asked of the
// player meanwhile moves the epoch on or asks for a first frame, which
// stops it (a seek is taken from pending before this job is waited for).
void CompositionPlayer::workWhileIdle(RenderLoop& r, std::unique_lock<std::mutex>& lock)
{
    const std::shared_ptr<PlayerItem> item = m_item;
    PlayerFrameSource::Interrupt asked = idleInterrupt();
    lock.unlock();
    settle(r);
    r.idling = r.idle.run(r.video, item, r.lastFrameIndex, asked);
    lock.lock();
}

// Idle work gives up once anything is asked of the player. Locked.
PlayerFrameSource::Interrupt CompositionPlayer::idleInterrupt()
{
    return [this, generation = m_itemGeneration, epoch = m_epoch](double) {
        std::lock_guard lock(m_mutex);
        return m_stop || epoch != m_epoch || m_firstFramePending || m_rate > 0 || generation != m_itemGeneration;
    };
}

// A new item: the frames kept for others are let go.
void CompositionPlayer::prepareItem(
    RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item, uint64_t generation)
{
    r.video.preparedGeneration = generation;
    lock.unlock();
    settle(r);
    r.decoder.start([video = &r.video, item] {
        video->frames.keepOnly(item->composition());
        return SourceFrames {};
    });
    r.decoder.take();
    lock.lock();
}

// A seek's decoding gives up for a newer seek it is not on the way to
// (unless little is left); the first frame's gives up for any seek.
PlayerFrameSource::Interrupt CompositionPlayer::seekInterrupt(
    uint64_t generation, uint64_t seekId, const MediaTime& target, bool isSeek)
{
    return [this, generation, seekId, target, isSeek](double remainingSeconds) {
        std::lock_guard lock(m_mutex);
        if (m_stop || generation != m_itemGeneration)
            return true;
        if (!isSeek)
            return m_seekPending; // a seek makes the first frame moot
        if (m_seekId == seekId)
            return false;
        // Going on is the way to a newer target a little later.
        const MediaTime newer = m_seekTarget;
        if (newer >= target && (newer - target).seconds() < PlayerFrameSource::kForwardDecodeLimitSeconds)
            return false;
        return remainingSeconds > kFinishDecodeSeconds;
    };
}

// The frame of the pending seek, or the item's first frame. A step of a
// scrub whose exact frame is a decode through a key-frame interval away
// shows the key frame before it first, at the cost of one frame; the exact
// frame follows unless a newer seek came meanwhile, so the picture of the
// newest seek is always the exact one. While a scrub's steps keep coming,
// the newest step's sources decode while the step before is drawn.
void CompositionPlayer::showSeekFrame(
    RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item, uint64_t generation)
{
    if (r.seekAhead) {
        const RenderLoop::SeekAhead ahead = *r.seekAhead;
        lock.unlock();
        SourceFrames sources = r.decoder.take();
        r.seekAhead.reset();
        lock.lock();
        if (ahead.generation != generation || !item)
            return;
        // Still the newest, or superseded on its way and shown as a step
        // of the scrub (the newest one's frame follows).
        return finishSeekFrame(r, lock, item, generation, ahead.target, ahead.seekId, true, std::move(sources));
    }
    const bool isSeek = m_seekPending;
    const MediaTime target = isSeek ? m_seekTarget : MediaTime::zero();
    const uint64_t seekId = m_seekId;
    const bool scrubStep = isSeek && m_seekIsScrubStep;
    m_seekPending = false;
    m_firstFramePending = false;
    lock.unlock();
    settle(r);
    SourceFrames sources;
    if (item) {
        startDecoding(r, item, target, seekInterrupt(generation, seekId, target, isSeek),
            PlayerFrameSource::Keep::Frame, scrubStep ? Precision::Near : Precision::Exact);
        sources = r.decoder.take();
    }
    lock.lock();
    finishSeekFrame(r, lock, item, generation, target, seekId, isSeek, std::move(sources));
}

// The newest seek, when it is a step of a scrub, starts decoding now, taken
// from the pending ones: its sources decode while the frame before it is
// drawn. Locked; the decode thread must be free.
bool CompositionPlayer::startSeekAhead(RenderLoop& r, const std::shared_ptr<PlayerItem>& item, uint64_t generation)
{
    if (!m_seekPending || !m_seekIsScrubStep || generation != m_itemGeneration || m_stop)
        return false;
    const uint64_t seekId = m_seekId;
    const MediaTime target = m_seekTarget;
    m_seekPending = false;
    m_firstFramePending = false;
    startDecoding(r, item, target, seekInterrupt(generation, seekId, target, true), PlayerFrameSource::Keep::Frame,
        Precision::Near);
    r.seekAhead = RenderLoop::SeekAhead { generation, seekId, target };
    return true;
}

// Draws and presents a seek's frame from its decoded sources: a near one as
// a step of the scrub, followed by the exact one; a superseded one only
// when nothing was shown for a moment; the newest one's with its completion.
void CompositionPlayer::finishSeekFrame(RenderLoop& r, std::unique_lock<std::mutex>& lock,
    const std::shared_ptr<PlayerItem>& item, uint64_t generation, const MediaTime& target, uint64_t seekId, bool isSeek,
    SourceFrames sources)
{
    if (item && sources.state == SourceFrames::State::Ready && !sources.exact) {
        if (generation != m_itemGeneration)
            return;
        // Drawn even when superseded: the next step decodes meanwhile, and
        // its decoding, not this drawing, paces the scrub.
        const bool ahead = startSeekAhead(r, item, generation);
        const QSize shown = m_shownSize;
        lock.unlock();
        PixelBuffer frame = composeFrame(r.video, *item, target, std::move(sources), m_composed, shown);
        lock.lock();
        if (generation != m_itemGeneration)
            return;
        if (!frame.isNull()) {
            present(r, generation, frame, target, std::nullopt);
            ++m_nearShown;
        }
        if (ahead || m_stop || seekId != m_seekId || generation != m_itemGeneration)
            return; // the newer seek is decoding or pending, and comes next
        lock.unlock();
        startDecoding(r, item, target, seekInterrupt(generation, seekId, target, isSeek),
            PlayerFrameSource::Keep::Frame, Precision::Exact);
        sources = r.decoder.take();
        lock.lock();
    }
    if (sources.state == SourceFrames::State::Interrupted || generation != m_itemGeneration
        || (!isSeek && m_seekPending))
        return;
    const bool superseded = isSeek && seekId != m_seekId;
    // A superseded step of a scrub is drawn while the newer step decodes,
    // as a near picture is: its decoding is done, and drawing it costs the
    // newer one no time. Dropping it would leave the next picture to a
    // decode and a drawing one after the other.
    const bool ahead = superseded && item && startSeekAhead(r, item, generation);
    if (superseded && !ahead && hostSeconds() - r.lastPresentedHost < kInterimFrameSpacingSeconds)
        return; // superseded, and a frame was shown just now
    // Decoders a drained seek left empty start filling their frame threads
    // while this frame is drawn (the decode thread is free): under load that
    // takes a few hundred milliseconds, which play pressed as soon as the
    // frame shows would otherwise wait for.
    const bool drained = !superseded && r.video.frames.needsPriming();
    if (drained) {
        r.idle.readyWhileDrawing(r.video, idleInterrupt());
        r.idling = true;
    }
    // A superseded step passes by: drawn at the size it is shown at. The
    // newest seek's frame is drawn at the render size.
    const QSize shown = superseded ? m_shownSize : QSize();
    lock.unlock();
    PixelBuffer frame
        = item ? composeFrame(r.video, *item, target, std::move(sources), m_composed, shown) : PixelBuffer();
    lock.lock();
    if (generation != m_itemGeneration)
        return;
    if (superseded) {
        // Shown on the way to the newer seek, whose frame follows; its
        // completion already said it was superseded.
        if (!frame.isNull())
            present(r, generation, frame, target, std::nullopt);
        return;
    }
    r.lastFrameIndex = item && item->videoComposition()
        ? int64_t(std::floor(target.seconds() / item->videoComposition()->frameDuration.seconds()))
        : -1;
    r.lastEpoch = m_epoch;
    present(r, generation, frame, target, isSeek ? std::optional<uint64_t>(seekId) : std::nullopt);
    if (!frame.isNull() && r.lastFrameIndex >= 0)
        r.pausedShown = RenderLoop::PausedFrame { generation, r.lastFrameIndex };
    r.idle.frameShown(drained);
}

// Playing: the next frame due, drawn, held until its time and presented;
// at the end, the item's end.
void CompositionPlayer::playNextFrame(
    RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item, uint64_t generation)
{
    const double host = hostSeconds();
    const MediaTime now = mediaNowLocked(host);
    const MediaTime end = item->duration();
    if (now >= end && !m_clockHeld)
        return endPlayback(r, lock, item, generation, host, end);
    const std::optional<VideoComposition>& videoComposition = item->videoComposition();
    const bool hasVideo = !item->composition().tracks(MediaType::Video).empty();
    if (!hasVideo)
        return waitForEnd(lock, now, end);
    PlayingFrame frame;
    frame.generation = generation;
    frame.end = end;
    frame.frameSeconds = videoComposition ? videoComposition->frameDuration.seconds() : 1.0 / 60;
    frame.frameDuration = videoComposition ? videoComposition->frameDuration : MediaTime(1, 60);
    choosePlayingFrame(r, now, frame);
    if (frame.time >= end)
        return waitForEnd(lock, now, end);
    frame.epoch = m_epoch;
    frame.rate = m_rate;
    lock.unlock();
    std::optional<PixelBuffer> drawn = decodePlayingFrame(r, item, frame);
    lock.lock();
    if (!drawn)
        return;
    holdUntilDue(lock, frame);
    if (m_stop || m_epoch != frame.epoch || m_seekPending)
        return;
    presentPlayingFrame(r, *drawn, frame);
}

// The item has played to its end: its last frame is left on screen, the
// clock stops there and the end is reported.
void CompositionPlayer::endPlayback(RenderLoop& r, std::unique_lock<std::mutex>& lock,
    const std::shared_ptr<PlayerItem>& item, uint64_t generation, double host, const MediaTime& end)
{
    // A render thread that fell behind (a busy machine) still leaves the
    // item's last frame on screen when playback ends.
    if (!item->composition().tracks(MediaType::Video).empty()) {
        const std::optional<VideoComposition>& composition = item->videoComposition();
        const MediaTime frameDuration = composition ? composition->frameDuration : MediaTime(1, 60);
        const int64_t lastIndex
            = std::max<int64_t>(0, int64_t(std::ceil(end.seconds() / frameDuration.seconds() - 1e-6)) - 1);
        if (m_epoch != r.lastEpoch || r.lastFrameIndex < lastIndex) {
            const uint64_t epoch = m_epoch;
            const MediaTime frameTime = frameDuration.multiplied(lastIndex);
            lock.unlock();
            std::optional<PixelBuffer> frame = drawNow(r, item, frameTime, playingInterrupt(epoch, generation));
            lock.lock();
            if (!frame || m_stop || m_epoch != epoch || m_seekPending)
                return;
            r.lastEpoch = epoch;
            r.lastFrameIndex = lastIndex;
            present(r, generation, *frame, frameTime, std::nullopt);
        }
    }
    setClockLocked(end, host);
    m_rate = 0;
    ++m_epoch;
    postTo(m_context.get(), [this, item] { onEnded(item); });
}

// Nothing left to draw before the end: a short wait for it.
void CompositionPlayer::waitForEnd(std::unique_lock<std::mutex>& lock, const MediaTime& now, const MediaTime& end)
{
    const double untilEnd = (end - now).seconds() / std::max(m_rate, 0.01f);
    m_wake.wait_for(lock, std::chrono::duration<double>(std::clamp(untilEnd, 0.001, 0.02)));
}

// Which frame is drawn next (its index, time and whether it is the one
// decoding ahead).
void CompositionPlayer::choosePlayingFrame(RenderLoop& r, const MediaTime& now, PlayingFrame& frame)
{
    if (m_epoch != r.lastEpoch) {
        r.lastEpoch = m_epoch;
        const int64_t at = int64_t(std::floor(now.seconds() / frame.frameSeconds));
        // The paused frame on screen is the clock's own: drawing it again
        // would only put the first moving picture off by a drawing.
        const bool onScreen
            = r.pausedShown && r.pausedShown->generation == frame.generation && r.pausedShown->index == at;
        r.lastFrameIndex = onScreen ? at : at - 1;
    }
    int64_t index = std::max(int64_t(std::floor(now.seconds() / frame.frameSeconds)), r.lastFrameIndex + 1);
    // The frame decoding ahead is the next one drawn: chosen to be on time
    // once drawn, it is drawn even when the clock passed it by a frame (a
    // busy machine), since decoding another instead would only be later; one
    // further behind is dropped, so that the picture stays with the sound.
    const bool prefetched = r.prefetch && r.prefetch->epoch == m_epoch && r.prefetch->generation == frame.generation
        && r.prefetch->index > r.lastFrameIndex && r.prefetch->index >= index - 1;
    if (prefetched)
        index = r.prefetch->index;
    frame.index = index;
    frame.prefetched = prefetched;
    frame.time = frame.frameDuration.multiplied(index);
}

// Unlocked: the frame's sources (decoding ahead, or decoded now), the next
// frame set decoding ahead, and the frame drawn; nothing when interrupted.
std::optional<PixelBuffer> CompositionPlayer::decodePlayingFrame(
    RenderLoop& r, const std::shared_ptr<PlayerItem>& item, const PlayingFrame& frame)
{
    const double cycleStart = hostSeconds();
    SourceFrames sources;
    if (frame.prefetched) {
        sources = r.decoder.take();
        r.prefetch.reset();
    } else {
        settle(r);
        startDecoding(r, item, frame.time, playingInterrupt(frame.epoch, frame.generation));
        sources = r.decoder.take();
    }
    const bool interrupted = sources.state == SourceFrames::State::Interrupted;
    // The next frame decoded is as far ahead as drawing one takes, so that it
    // is not already late once drawn.
    const int64_t nextIndex
        = frame.index + std::max<int64_t>(1, int64_t(std::ceil(r.frameCycleSeconds * frame.rate / frame.frameSeconds)));
    const MediaTime nextTime = frame.frameDuration.multiplied(nextIndex);
    if (!interrupted && nextTime < frame.end) {
        startDecoding(r, item, nextTime, playingInterrupt(frame.epoch, frame.generation));
        r.prefetch = RenderLoop::Prefetch { frame.epoch, frame.generation, nextIndex };
    }
    PixelBuffer drawn
        = interrupted ? PixelBuffer() : composeFrame(r.video, *item, frame.time, std::move(sources), m_composed);
    if (!interrupted)
        r.frameCycleSeconds = 0.8 * r.frameCycleSeconds + 0.2 * (hostSeconds() - cycleStart);
    if (interrupted)
        return std::nullopt;
    return drawn;
}

// Holds the frame until the clock reaches its time, or until it is no longer
// wanted.
void CompositionPlayer::holdUntilDue(std::unique_lock<std::mutex>& lock, const PlayingFrame& frame)
{
    while (!m_stop && m_epoch == frame.epoch && !m_seekPending) {
        const MediaTime clock = mediaNowLocked(hostSeconds());
        if (!m_clockHeld && clock >= frame.time - MediaTime(1, 2000))
            break;
        const double wait
            = m_clockHeld ? 0.002 : std::clamp((frame.time - clock).seconds() / std::max(m_rate, 0.01f), 0.0005, 0.05);
        m_wake.wait_for(lock, std::chrono::duration<double>(wait));
    }
}

// Presents the frame, or drops it when it is more than a frame late and one
// was shown just now.
void CompositionPlayer::presentPlayingFrame(RenderLoop& r, const PixelBuffer& drawn, const PlayingFrame& frame)
{
    r.lastFrameIndex = frame.index;
    if ((mediaNowLocked(hostSeconds()) - frame.time).seconds() > frame.frameSeconds) {
        if (hostSeconds() - r.lastPresentedHost < kDropWithinFrames * frame.frameSeconds / std::max(frame.rate, 0.01f))
            return; // too late to show; the next one is nearer its time
        ++m_late;
    }
    present(r, frame.generation, drawn, frame.time, std::nullopt);
}

// --- Audio thread -------------------------------------------------------------------

void CompositionPlayer::audioLoop()
{
    nameThread("norvella.audio");
    AudioSide& audio = *m_audio;
    bool opened = false;
    if (m_audioFactory) {
        audio.output = m_audioFactory();
        opened = audio.output && audio.output->open();
    }
    {
        std::lock_guard lock(m_mutex);
        m_audioDecided = true;
        m_audioActive = opened;
    }
    m_wake.notify_all();
    if (!opened)
        return; // silent: the render thread times playback on the host clock

    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this, &audio] {
            return m_stop || (m_rate > 0 && m_item && m_item->hasAudio()) || m_epoch != audio.epoch;
        });
        if (m_stop)
            return;
        if (!(m_rate > 0 && m_item && m_item->hasAudio())) {
            // Paused, or nothing to hear: what is still queued must not play on.
            audio.epoch = m_epoch;
            lock.unlock();
            audio.output->flush();
            lock.lock();
            continue;
        }
        const std::shared_ptr<PlayerItem> item = m_item;
        const uint64_t generation = m_itemGeneration;
        const float rate = m_rate;
        const uint64_t epoch = m_epoch;
        const bool newSegment = epoch != audio.epoch || generation != audio.itemGeneration;
        if (newSegment) {
            // A discontinuity: start hearing from where the clock stands now,
            // and hold the clock there until the first sample is heard.
            rebaseClockLocked(hostSeconds());
            m_clockHeld = true;
            audio.epoch = epoch;
            audio.segmentStart = m_anchorMedia;
            audio.segmentHost = m_anchorHost;
            audio.rate = rate;
        }
        lock.unlock();

        if (newSegment) {
            audio.output->flush();
            audio.framesWritten = 0;
            audio.readSample = audio.segmentStart.convertScale(kRate).value();
            audio.stretch.reset();
        }
        const uint64_t revision = item->audioRevision();
        if (generation != audio.itemGeneration || revision != audio.revision || !audio.reader) {
            audio.item = item;
            audio.itemGeneration = generation;
            audio.revision = revision;
            // The item's time-pitch choice holds for every change of speed it
            // plays, its scaled segments included.
            std::optional<AudioMix> mix = item->audioMix();
            if (mix)
                for (AudioMixInputParameters& parameters : mix->inputParameters)
                    parameters.setTimePitchAlgorithm(item->audioTimePitchAlgorithm());
            auto reader = CompositionReader::create(item->composition(), std::nullopt, std::move(mix));
            audio.reader = reader ? std::move(*reader) : nullptr;
            if (audio.reader)
                audio.reader->setDefaultTimePitchAlgorithm(item->audioTimePitchAlgorithm());
            audio.stretch.reset();
        }
        if (std::abs(audio.rate - 1.0f) > 1e-4f && !audio.stretch)
            audio.stretch
                = std::make_unique<TimeStretch>(item->audioTimePitchAlgorithm(), kRate, kChannels, 1.0 / audio.rate);

        // One chunk of output.
        audio.buffer.assign(size_t(kAudioChunkFrames * kChannels), 0.0f);
        bool ok = audio.reader != nullptr;
        if (ok && !audio.stretch) {
            auto samples = audio.reader->readAudio(MediaTime(audio.readSample, kRate), kAudioChunkFrames);
            if (samples)
                std::copy(samples->floatSamples().begin(), samples->floatSamples().end(), audio.buffer.begin());
            else
                ok = false;
            audio.readSample += kAudioChunkFrames;
        } else if (ok) {
            while (audio.stretch->available() < kAudioChunkFrames) {
                const int64_t want = std::max<int64_t>(audio.stretch->inputFramesWanted(), 256);
                auto samples = audio.reader->readAudio(MediaTime(audio.readSample, kRate), want);
                if (!samples) {
                    ok = false;
                    break;
                }
                audio.stretch->push(samples->floatSamples().data(), samples->frameCount());
                audio.readSample += want;
            }
            if (ok)
                audio.stretch->pull(audio.buffer.data(), kAudioChunkFrames);
        }
        if (!ok) {
            if (!audio.loggedFailure)
                qCWarning(playerLog, "Preview audio could not be read; playing on silently");
            audio.loggedFailure = true;
            std::fill(audio.buffer.begin(), audio.buffer.end(), 0.0f);
        }
        const MediaTime chunkItemStart = audio.segmentStart
            + MediaTime::fromSeconds(double(audio.framesWritten) * audio.rate / kRate, kNanoTimescale);

        if (!audio.output->write(audio.buffer.data(), kAudioChunkFrames)) {
            lock.lock();
            m_audioActive = false;
            m_clockHeld = false;
            rebaseClockLocked(hostSeconds());
            return; // the stream broke: the host clock takes over, silently
        }
        const int64_t chunkStartFrame = audio.framesWritten;
        audio.framesWritten += kAudioChunkFrames;
        m_audioFrames += kAudioChunkFrames;
        const std::optional<PlayerAudioOutput::Position> heard = audio.output->position();
        const double host = hostSeconds();

        lock.lock();
        if (m_epoch != audio.epoch || m_itemGeneration != audio.itemGeneration)
            continue; // a seek or pause came while writing; that chunk was for nothing
        if (heard && m_probe)
            m_probe(chunkItemStart.seconds(),
                heard->hostSeconds + (double(chunkStartFrame) - heard->heardFrames) / kRate, kAudioChunkFrames,
                audio.rate);
        // Nothing heard yet (the server has not answered since the flush, or
        // the stream has not started): the clock waits at the segment start,
        // but never longer than a sound server that is slow to wake may take;
        // then the host clock runs and the sound takes over once it is heard.
        if (!heard || heard->heardAt(host) <= 0) {
            if (m_clockHeld && host - audio.segmentHost > kLongestAudioStart) {
                m_clockHeld = false;
                m_audioActive = heard.has_value();
                setClockLocked(m_anchorMedia, host);
                m_wake.notify_all();
            } else if (m_clockHeld) {
                m_anchorHost = host;
            }
            continue;
        }
        m_audioActive = true;
        auto itemTime = [&](double frames) {
            return audio.segmentStart + MediaTime::fromSeconds(frames * audio.rate / kRate, kNanoTimescale);
        };
        m_anchorMedia = itemTime(heard->heardFrames);
        m_anchorHost = heard->hostSeconds;
        m_anchorLimit = itemTime(heard->limitFrames);
        if (m_clockHeld) {
            m_clockHeld = false;
            m_wake.notify_all();
        }
    }
}
