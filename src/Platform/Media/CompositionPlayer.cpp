#include <algorithm>
#include <cmath>
#include <optional>
#include <pthread.h>
#include <time.h>
#include <typeinfo>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/CompositionReader.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/PlayerSurface.h"
#include "Platform/Media/TimeStretch.h"

namespace {

Q_LOGGING_CATEGORY(playerLog, "digital.zarne.norvella.Player")

constexpr int kRate = PlayerAudioOutput::kSampleRate;
constexpr int kChannels = PlayerAudioOutput::kChannels;
// Each audio write: 10 ms, so a pause or a seek interrupts within that.
constexpr int64_t kAudioChunkFrames = kRate / 100;
// Decoding forward up to this far beats a seek back to the key frame.
constexpr double kForwardDecodeLimitSeconds = 1.0;
// A source time this far past a stem's last frame finds nothing there.
constexpr double kFrameEndToleranceSeconds = 0.001;
// The picture waits this long at most for the first sound to be heard.
constexpr double kLongestAudioStart = 0.5;
// Item times are kept at nanosecond precision while playing.
constexpr int32_t kNanoTimescale = 1'000'000'000;

void nameThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

bool covers(const VideoFrame& frame, const MediaTime& t)
{
    return frame.presentationTime <= t && t < frame.presentationTime + frame.duration;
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

// --- Source frames, kept by file and track across items ------------------------

struct CompositionPlayer::FrameSource {
    struct Decoder {
        std::shared_ptr<const MediaAsset> asset;
        std::unique_ptr<MediaReader> reader;
        std::optional<VideoFrame> current;
        bool ended = false;
    };
    std::map<std::pair<std::string, int>, Decoder> decoders;

    // The frame of `asset`'s track showing at source time `s`; null past the
    // stem's end. Errors are logged by the caller.
    std::expected<PixelBuffer, MediaError> frameAt(
        const std::shared_ptr<const MediaAsset>& asset, int trackID, const MediaTime& s, CompositionPlayer& player)
    {
        Decoder& decoder = decoders[{ asset->path(), trackID }];
        if (!decoder.reader) {
            auto reader = MediaReader::openVideo(asset, trackID);
            if (!reader)
                return std::unexpected(reader.error());
            decoder = Decoder { asset, std::move(*reader), std::nullopt, false };
        }
        if (decoder.current && covers(*decoder.current, s)) {
            ++player.m_reused;
        } else if (decoder.current && !decoder.ended && s >= decoder.current->presentationTime
            && (s - decoder.current->presentationTime).seconds() < kForwardDecodeLimitSeconds) {
            while (true) {
                std::optional<VideoFrame> frame = decoder.reader->nextVideoFrame();
                if (!frame) {
                    if (decoder.reader->status() == MediaReaderStatus::Failed)
                        return std::unexpected(*decoder.reader->error());
                    decoder.ended = true;
                    break;
                }
                ++player.m_decoded;
                decoder.current = std::move(frame);
                if (decoder.current->presentationTime + decoder.current->duration > s)
                    break;
            }
        } else {
            ++player.m_seeks;
            decoder.current.reset();
            decoder.ended = false;
            if (!decoder.reader->seek(s)) {
                if (auto error = decoder.reader->error())
                    return std::unexpected(*error);
                return std::unexpected(MediaError { MediaErrorKind::ReadFailed, "Cannot seek in " + asset->path(), 0 });
            }
            std::optional<VideoFrame> frame = decoder.reader->nextVideoFrame();
            if (frame) {
                ++player.m_decoded;
                decoder.current = std::move(frame);
            } else if (decoder.reader->status() == MediaReaderStatus::Failed) {
                return std::unexpected(*decoder.reader->error());
            } else {
                decoder.ended = true;
            }
        }
        if (!decoder.current
            || (s - (decoder.current->presentationTime + decoder.current->duration)).seconds()
                >= kFrameEndToleranceSeconds)
            return PixelBuffer();
        return decoder.current->image;
    }

    // Forgets the decoders of files the new composition does not play.
    void keepOnly(const Composition& composition)
    {
        std::vector<std::pair<std::string, int>> used;
        for (const CompositionTrack* track : composition.tracks(MediaType::Video))
            for (const CompositionTrackSegment& segment : track->segments())
                if (!segment.isEmpty())
                    used.emplace_back(segment.asset->path(), segment.sourceTrackID);
        std::erase_if(decoders,
            [&](const auto& entry) { return std::find(used.begin(), used.end(), entry.first) == used.end(); });
    }
};

struct CompositionPlayer::VideoSide {
    FrameSource frames;
    uint64_t preparedGeneration = 0;
    std::unique_ptr<VideoCompositor> compositor;
    const std::type_info* compositorType = nullptr;
    std::shared_ptr<void> compositorConfig;
    VideoCompositionRenderContext renderContext;
    bool loggedFailure = false;
};

namespace {

// Makes sure the compositor and render context fit `item`. A rebuilt item
// with the same kind of compositor and the same config keeps the compositor
// (it only hears of the new render context), so a rebuild does not pay for a
// new compositor's set-up.
void prepareCompositor(CompositionPlayer::VideoSide& video, const VideoComposition& composition)
{
    const QSize size = composition.pixelSize();
    const std::type_info& type
        = composition.customVideoCompositor ? composition.customVideoCompositor.target_type() : typeid(void);
    const bool sameKind
        = video.compositor && video.compositorType == &type && video.compositorConfig == composition.compositorConfig;
    if (!sameKind) {
        video.compositor.reset();
        if (composition.customVideoCompositor)
            video.compositor = composition.customVideoCompositor();
        video.compositorType = &type;
        video.compositorConfig = composition.compositorConfig;
    }
    const bool contextChanged = !sameKind || video.renderContext.size != size
        || video.renderContext.frameDuration != composition.frameDuration;
    if (contextChanged) {
        video.renderContext.size = size;
        video.renderContext.frameDuration = composition.frameDuration;
        if (!video.renderContext.pool || video.renderContext.pool->width() != size.width()
            || video.renderContext.pool->height() != size.height())
            video.renderContext.pool = std::make_shared<PixelBufferPool>(size.width(), size.height(), 4);
        video.renderContext.config = composition.compositorConfig;
        if (video.compositor)
            video.compositor->renderContextChanged(video.renderContext);
    }
}

} // namespace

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

CompositionPlayer::CompositionPlayer(PlayerAudioOutputFactory audioOutput)
    : m_audioFactory(std::move(audioOutput))
    , m_context(std::make_unique<QObject>())
    , m_video(std::make_unique<VideoSide>())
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
    uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        MediaTime target = time.isNumeric() ? MediaTime::max(time, MediaTime::zero()) : MediaTime::zero();
        if (m_item)
            target = MediaTime::min(target, m_item->duration());
        id = ++m_seekId;
        m_seekTarget = target;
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
    if (std::find(m_surfaces.begin(), m_surfaces.end(), surface) == m_surfaces.end())
        m_surfaces.push_back(surface);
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
    ++m_presented;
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
    return Statistics { m_presented.load(), m_composed.load(), m_decoded.load(), m_reused.load(), m_seeks.load(),
        m_late.load(), m_audioFrames.load() };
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

namespace {

// The frame the item shows at `t`: its compositor's, or the first video
// track's own frame when the item has no compositor. Null when nothing plays.
PixelBuffer composeFrame(CompositionPlayer::VideoSide& video, const PlayerItem& item, const MediaTime& t,
    const std::function<std::expected<PixelBuffer, MediaError>(
        const std::shared_ptr<const MediaAsset>&, int, const MediaTime&)>& frameAt,
    std::atomic<int64_t>& composed)
{
    const Composition& composition = item.composition();
    auto sourceFrame = [&](int trackID) -> std::expected<PixelBuffer, MediaError> {
        const CompositionTrack* track = composition.track(trackID);
        const CompositionTrackSegment* segment = track ? track->segmentAt(t) : nullptr;
        if (!segment || segment->isEmpty() || track->mediaType() != MediaType::Video)
            return PixelBuffer();
        return frameAt(segment->asset, segment->sourceTrackID, segment->sourceTime(t));
    };
    auto fail = [&](const std::string& message) {
        if (!video.loggedFailure)
            qCWarning(playerLog, "Preview frame at %.3f s failed: %s", t.seconds(), message.c_str());
        video.loggedFailure = true;
        return PixelBuffer();
    };

    const std::optional<VideoComposition>& videoComposition = item.videoComposition();
    const VideoCompositionInstruction* instruction = videoComposition ? videoComposition->instructionAt(t) : nullptr;
    if (!videoComposition || !videoComposition->customVideoCompositor || !instruction
        || instruction->passthroughTrackID != 0) {
        int trackID = instruction ? instruction->passthroughTrackID : 0;
        if (trackID == 0) {
            const auto tracks = composition.tracks(MediaType::Video);
            if (tracks.empty())
                return PixelBuffer();
            trackID = tracks.front()->trackID();
        }
        auto frame = sourceFrame(trackID);
        if (!frame)
            return fail(frame.error().message);
        ++composed;
        return *frame;
    }

    std::vector<int> ids = instruction->requiredSourceTrackIDs;
    if (ids.empty())
        for (const CompositionTrack* track : composition.tracks(MediaType::Video))
            ids.push_back(track->trackID());
    VideoCompositionRequest request;
    request.compositionTime = t;
    request.instruction = instruction;
    for (int id : ids) {
        auto frame = sourceFrame(id);
        if (!frame)
            return fail(frame.error().message);
        request.sourceFrames.emplace_back(id, *frame);
    }
    prepareCompositor(video, *videoComposition);
    if (!video.compositor)
        return fail("no compositor");
    request.renderContext = &video.renderContext;
    auto image = video.compositor->render(request);
    if (!image)
        return fail(image.error().message);
    video.loggedFailure = false;
    ++composed;
    return *image;
}

} // namespace

void CompositionPlayer::renderLoop()
{
    nameThread("norvella.player");
    VideoSide& video = *m_video;
    auto frameAt = [this, &video](const std::shared_ptr<const MediaAsset>& asset, int trackID, const MediaTime& s) {
        return video.frames.frameAt(asset, trackID, s, *this);
    };
    int64_t lastFrameIndex = -1;
    uint64_t lastEpoch = ~uint64_t(0);

    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stop || m_seekPending || m_firstFramePending || (m_rate > 0 && m_item); });
        if (m_stop)
            return;
        const std::shared_ptr<PlayerItem> item = m_item;
        const uint64_t generation = m_itemGeneration;
        if (item && video.preparedGeneration != generation) {
            video.preparedGeneration = generation;
            lock.unlock();
            video.frames.keepOnly(item->composition());
            lock.lock();
            continue;
        }

        if (m_seekPending || m_firstFramePending) {
            const bool isSeek = m_seekPending;
            const MediaTime target = isSeek ? m_seekTarget : MediaTime::zero();
            const uint64_t seekId = m_seekId;
            m_seekPending = false;
            m_firstFramePending = false;
            lock.unlock();
            PixelBuffer frame = item ? composeFrame(video, *item, target, frameAt, m_composed) : PixelBuffer();
            lock.lock();
            if (generation != m_itemGeneration || (isSeek && seekId != m_seekId))
                continue; // superseded; its completion already said so
            const int64_t index = item && item->videoComposition()
                ? int64_t(std::floor(target.seconds() / item->videoComposition()->frameDuration.seconds()))
                : -1;
            lastFrameIndex = index;
            lastEpoch = m_epoch;
            postTo(m_context.get(), [this, generation, frame, target, isSeek, seekId] {
                onPresented(generation, frame, target);
                if (isSeek)
                    onSeekDone(seekId);
            });
            continue;
        }

        // Playing.
        if (!item)
            continue;
        const double host = hostSeconds();
        const MediaTime now = mediaNowLocked(host);
        const MediaTime end = item->duration();
        if (now >= end && !m_clockHeld) {
            // A render thread that fell behind (a busy machine) still leaves
            // the item's last frame on screen when playback ends.
            if (!item->composition().tracks(MediaType::Video).empty()) {
                const std::optional<VideoComposition>& composition = item->videoComposition();
                const MediaTime frameDuration = composition ? composition->frameDuration : MediaTime(1, 60);
                const int64_t lastIndex
                    = std::max<int64_t>(0, int64_t(std::ceil(end.seconds() / frameDuration.seconds() - 1e-6)) - 1);
                if (m_epoch != lastEpoch || lastFrameIndex < lastIndex) {
                    const uint64_t epoch = m_epoch;
                    const MediaTime frameTime = frameDuration.multiplied(lastIndex);
                    lock.unlock();
                    PixelBuffer frame = composeFrame(video, *item, frameTime, frameAt, m_composed);
                    lock.lock();
                    if (m_stop || m_epoch != epoch || m_seekPending)
                        continue;
                    lastEpoch = epoch;
                    lastFrameIndex = lastIndex;
                    postTo(m_context.get(),
                        [this, generation, frame, frameTime] { onPresented(generation, frame, frameTime); });
                }
            }
            setClockLocked(end, host);
            m_rate = 0;
            ++m_epoch;
            postTo(m_context.get(), [this, item] { onEnded(item); });
            continue;
        }
        const std::optional<VideoComposition>& videoComposition = item->videoComposition();
        const bool hasVideo = !item->composition().tracks(MediaType::Video).empty();
        if (!hasVideo) {
            const double untilEnd = (end - now).seconds() / std::max(m_rate, 0.01f);
            m_wake.wait_for(lock, std::chrono::duration<double>(std::clamp(untilEnd, 0.001, 0.02)));
            continue;
        }
        const double frameSeconds = videoComposition ? videoComposition->frameDuration.seconds() : 1.0 / 60;
        const MediaTime frameDuration = videoComposition ? videoComposition->frameDuration : MediaTime(1, 60);
        if (m_epoch != lastEpoch) {
            lastEpoch = m_epoch;
            lastFrameIndex = int64_t(std::floor(now.seconds() / frameSeconds)) - 1;
        }
        int64_t index = std::max(int64_t(std::floor(now.seconds() / frameSeconds)), lastFrameIndex + 1);
        const MediaTime frameTime = frameDuration.multiplied(index);
        if (frameTime >= end) {
            const double untilEnd = (end - now).seconds() / std::max(m_rate, 0.01f);
            m_wake.wait_for(lock, std::chrono::duration<double>(std::clamp(untilEnd, 0.001, 0.02)));
            continue;
        }
        const uint64_t epoch = m_epoch;
        lock.unlock();
        PixelBuffer frame = composeFrame(video, *item, frameTime, frameAt, m_composed);
        lock.lock();
        // Hold the frame until the clock reaches its time.
        while (!m_stop && m_epoch == epoch && !m_seekPending) {
            const MediaTime clock = mediaNowLocked(hostSeconds());
            if (!m_clockHeld && clock >= frameTime - MediaTime(1, 2000))
                break;
            const double wait = m_clockHeld
                ? 0.002
                : std::clamp((frameTime - clock).seconds() / std::max(m_rate, 0.01f), 0.0005, 0.05);
            m_wake.wait_for(lock, std::chrono::duration<double>(wait));
        }
        if (m_stop || m_epoch != epoch || m_seekPending)
            continue;
        if ((mediaNowLocked(hostSeconds()) - frameTime).seconds() > frameSeconds)
            ++m_late;
        lastFrameIndex = index;
        postTo(m_context.get(), [this, generation, frame, frameTime] { onPresented(generation, frame, frameTime); });
    }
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
