#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <pthread.h>
#include <thread>

#include "Platform/Media/PlayerFrameSource.h"

namespace {

// A source time this far past a stem's last frame finds nothing there.
constexpr double kFrameEndToleranceSeconds = 0.001;

bool covers(const VideoFrame& frame, const MediaTime& t)
{
    return frame.presentationTime <= t && t < frame.presentationTime + frame.duration;
}

MediaError interrupted()
{
    return MediaError { MediaErrorKind::Cancelled, "A newer request came first", 0 };
}

// Requests further apart than this are not steps of one scrub: no pace is
// taken from them.
constexpr double kPaceWindowSeconds = 0.25;

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// A reader of a stem's key frames on a thread of its own: one key frame at
// a time, asked for ahead of a scrub and taken (or left) later.
class PlayerFrameSource::KeyAhead {
public:
    KeyAhead(std::shared_ptr<const MediaAsset> asset, int trackID, std::shared_ptr<PixelBufferPool> pool,
        std::shared_ptr<SharedMediaFile> file)
        : m_asset(std::move(asset))
        , m_trackID(trackID)
        , m_pool(std::move(pool))
        , m_file(std::move(file))
        , m_thread([this] { run(); })
    {
    }
    ~KeyAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join(); // after the key frame it may be decoding
    }

    // The key frame asked for last, while it decodes or waits to be taken.
    std::optional<MediaTime> key() const
    {
        std::lock_guard lock(m_mutex);
        return m_key;
    }
    // Starts on the key frame `key` shown at or before `t`; what was read
    // before and not taken is dropped.
    void start(const MediaTime& key, const MediaTime& t)
    {
        {
            std::lock_guard lock(m_mutex);
            m_key = key;
            m_job = t;
            m_frame.reset();
        }
        m_changed.notify_all();
    }
    // The key frame asked for, once decoded; nothing when it could not be.
    std::optional<VideoFrame> take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_job && !m_decoding; });
        m_key.reset();
        return std::exchange(m_frame, std::nullopt);
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "norvella.keys");
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            const MediaTime t = *m_job;
            m_job.reset();
            m_decoding = true;
            lock.unlock();
            if (!m_reader) {
                auto opened = MediaReader::openVideo(m_asset, m_trackID,
                    VideoReadSettings { .keyFramesOnly = true, .pool = m_pool, .sharedFile = m_file });
                if (opened)
                    m_reader = std::move(*opened);
            }
            std::optional<VideoFrame> frame = m_reader ? m_reader->readKeyFrame(t) : std::nullopt;
            lock.lock();
            m_decoding = false;
            if (!m_job) // else asked again meanwhile: that one counts
                m_frame = std::move(frame);
            m_changed.notify_all();
        }
    }

    const std::shared_ptr<const MediaAsset> m_asset;
    const int m_trackID;
    const std::shared_ptr<PixelBufferPool> m_pool;
    const std::shared_ptr<SharedMediaFile> m_file;
    std::unique_ptr<MediaReader> m_reader; // this thread's
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false; // guarded by m_mutex
    std::optional<MediaTime> m_job; // guarded by m_mutex
    bool m_decoding = false; // guarded by m_mutex
    std::optional<MediaTime> m_key; // guarded by m_mutex
    std::optional<VideoFrame> m_frame; // guarded by m_mutex
    std::thread m_thread;
};

PlayerFrameSource::PlayerFrameSource(int64_t cacheByteLimit, Counters& counters)
    : m_cache(cacheByteLimit)
    , m_counters(counters)
{
}

PlayerFrameSource::~PlayerFrameSource() = default;

std::optional<VideoFrame> PlayerFrameSource::takeKeyAhead(Decoder& decoder, const MediaTime& from, const MediaTime& to)
{
    const MediaTime low = MediaTime::min(from, to);
    const MediaTime high = MediaTime::max(from, to);
    KeyAhead* best = nullptr;
    MediaTime bestKey;
    for (std::unique_ptr<KeyAhead>& ahead : decoder.ahead) {
        const std::optional<MediaTime> key = ahead ? ahead->key() : std::nullopt;
        if (!key || *key < low || *key > high || *key == decoder.lastNearKey)
            continue;
        if (!best
            || (*key - to).seconds() * (*key - to).seconds() < (bestKey - to).seconds() * (bestKey - to).seconds()) {
            best = ahead.get();
            bestKey = *key;
        }
    }
    if (!best)
        return std::nullopt;
    std::optional<VideoFrame> frame = best->take();
    if (!frame || frame->presentationTime < low || frame->presentationTime > high)
        return std::nullopt;
    return frame;
}

void PlayerFrameSource::readKeysAhead(Decoder& decoder, int trackID, const MediaTime& s, const MediaTime& step)
{
    MediaReader& reader = *decoder.reader;
    const MediaTimeRange range = reader.track().timeRange;
    // Aimed a little short of where each request will likely land, so that
    // the key frame lies in the stretch it crosses.
    for (int i = 1; i <= kKeysAhead; ++i) {
        MediaTime t = s + MediaTime::fromSeconds(step.seconds() * (i - 0.15), 6000);
        if (range.isValid())
            t = MediaTime::max(range.start, MediaTime::min(t, range.end()));
        const std::optional<MediaTime> key = reader.keyFrameAtOrBefore(t);
        if (!key || *key == decoder.lastNearKey)
            continue;
        bool asked = false;
        KeyAhead* idle = nullptr;
        for (std::unique_ptr<KeyAhead>& ahead : decoder.ahead) {
            if (!ahead)
                ahead = std::make_unique<KeyAhead>(decoder.asset, trackID, decoder.pool, decoder.keyFile);
            const std::optional<MediaTime> aheadKey = ahead->key();
            asked = asked || aheadKey == key;
            // One with no key frame, or one the scrub has gone past, is
            // free (what it still decodes is dropped); one ahead of the
            // scrub is left to be taken.
            const bool passed = !aheadKey || (step.isPositive() ? *aheadKey <= s : *aheadKey >= s);
            if (!idle && passed)
                idle = ahead.get();
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_cache.find(decoder.asset->path(), trackID, *key))
                asked = true;
        }
        if (!asked && idle)
            idle->start(*key, t);
    }
}

std::expected<PlayerFrameSource::Decoder*, MediaError> PlayerFrameSource::decoderFor(
    const std::shared_ptr<const MediaAsset>& asset, int trackID)
{
    Decoder* entry = nullptr;
    {
        std::lock_guard lock(m_mutex);
        entry = &m_decoders[{ asset->path(), trackID }]; // stays put while others are added
    }
    if (!entry->reader) {
        // One pool for all of the stem's readers: the cache drops their
        // pictures in its own order, and each comes back where any reader
        // of the stem takes it again, rather than a key frame's reader
        // faulting in fresh memory while the playing reader's idles.
        const MediaTrack* track = asset->track(trackID);
        std::shared_ptr<PixelBufferPool> pool = track && track->naturalWidth > 0 && track->naturalHeight > 0
            ? std::make_shared<PixelBufferPool>(track->naturalWidth, track->naturalHeight, kIdlePictures)
            : nullptr;
        auto reader = MediaReader::openVideo(asset, trackID, VideoReadSettings { .favourSeeks = true, .pool = pool });
        if (!reader)
            return std::unexpected(reader.error());
        *entry = Decoder {};
        entry->asset = asset;
        entry->pool = std::move(pool);
        entry->keyFile = SharedMediaFile::make();
        entry->reader = std::move(*reader);
    }
    return entry;
}

std::expected<PlayerFrameSource::NearFrame, MediaError> PlayerFrameSource::nearFrameAt(
    const std::shared_ptr<const MediaAsset>& asset, int trackID, const MediaTime& s, const Interrupt& interrupt,
    double decodeSeconds)
{
    auto exactly = [&]() -> std::expected<NearFrame, MediaError> {
        auto frame = frameAt(asset, trackID, s, interrupt, Keep::Frame);
        if (!frame)
            return std::unexpected(frame.error());
        return NearFrame { std::move(*frame), true };
    };
    auto entry = decoderFor(asset, trackID);
    if (!entry)
        return std::unexpected(entry.error());
    Decoder& decoder = **entry;
    MediaReader& reader = *decoder.reader;
    if (decoder.current && covers(*decoder.current, s))
        return exactly();
    bool cached = false;
    {
        std::lock_guard lock(m_mutex);
        cached = m_cache.find(asset->path(), trackID, s).has_value();
    }
    if (cached)
        return exactly();
    for (const DecodedPicture& picture : decoder.passed)
        if (picture.presentationTime <= s && s < picture.presentationTime + picture.duration)
            return exactly();
    // A short decode on from where the decoder stands (through a key frame
    // too, as frameAt() goes on through one just ahead) costs about what a
    // key frame does.
    const std::optional<MediaTime> key = reader.keyFrameAtOrBefore(s);
    const std::optional<MediaTime> pending = reader.pendingFrameTime();
    const MediaTime from
        = pending && decoder.floor.isNumeric() ? MediaTime::max(decoder.floor, *pending) : decoder.floor;
    const bool onward = !decoder.ended && from.isNumeric() && s >= from && (s - from).seconds() <= kNearForwardSeconds;
    // Past the stem's end, or where the index does not say, only the exact
    // path knows what shows.
    const MediaTimeRange range = reader.track().timeRange;
    const bool pastEnd = range.isValid() && s >= range.end();
    if (!key || pastEnd)
        return exactly();
    if (onward || *key == decoder.lastNearKey)
        return decodedInTime(decoder, asset, trackID, s, interrupt, decodeSeconds);
    // A drag moving on into the next key-frame interval while the decoder
    // lags behind: the next steps decode on from that key frame, so the
    // decoder seeks to it now (and this step shows it, or a frame after
    // it) rather than a second reader decoding the same key frame first.
    if (decoder.lastNearPicture.isNumeric() && *key > decoder.lastNearPicture) {
        const std::optional<MediaTime> shownKey = reader.keyFrameAtOrBefore(decoder.lastNearPicture);
        if (shownKey && reader.keyFrameAtOrBefore(*key - MediaTime(1, 6000)) == shownKey)
            return decodedInTime(decoder, asset, trackID, s, interrupt, decodeSeconds);
    }

    // The pace of the scrub: how far it went since the request before.
    const double host = monotonicSeconds();
    const bool stepping = decoder.lastNearTime.isNumeric() && host - decoder.lastNearHost < kPaceWindowSeconds;
    const MediaTime step = stepping ? s - decoder.lastNearTime : MediaTime::zero();
    const MediaTime crossedFrom = stepping ? decoder.lastNearTime : s;
    decoder.lastNearTime = s;
    decoder.lastNearHost = host;
    std::optional<VideoFrame> cachedKey;
    {
        std::lock_guard lock(m_mutex);
        cachedKey = m_cache.find(asset->path(), trackID, *key);
    }
    if (cachedKey) {
        decoder.lastNearKey = *key;
        decoder.lastNearPicture = cachedKey->presentationTime;
        ++m_counters.reused;
        if (stepping && step != MediaTime::zero())
            readKeysAhead(decoder, trackID, s, step);
        return NearFrame { cachedKey->image, covers(*cachedKey, s) };
    }
    // A key frame read ahead in the stretch crossed since the request
    // before, or this time's own, read here beside those ahead.
    std::optional<VideoFrame> frame = stepping ? takeKeyAhead(decoder, crossedFrom, s) : std::nullopt;
    if (stepping && step != MediaTime::zero())
        readKeysAhead(decoder, trackID, s, step);
    if (!frame) {
        if (!decoder.keyReader) {
            auto opened = MediaReader::openVideo(asset, trackID,
                VideoReadSettings { .keyFramesOnly = true, .pool = decoder.pool, .sharedFile = decoder.keyFile });
            if (!opened)
                return exactly();
            decoder.keyReader = std::move(*opened);
        }
        frame = decoder.keyReader->readKeyFrame(s);
    }
    if (!frame)
        return exactly();
    decoder.lastNearKey = frame->presentationTime;
    decoder.lastNearPicture = frame->presentationTime;
    ++m_counters.decoded;
    ++m_counters.nearFrames;
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(asset->path(), trackID, *frame);
        m_counters.cacheBytes = m_cache.bytes();
    }
    return NearFrame { frame->image, covers(*frame, s) };
}

std::expected<PlayerFrameSource::NearFrame, MediaError> PlayerFrameSource::decodedInTime(Decoder& decoder,
    const std::shared_ptr<const MediaAsset>& asset, int trackID, const MediaTime& s, const Interrupt& interrupt,
    double decodeSeconds)
{
    // A picture newer than the one this stem gave the scrub last, passed on
    // the way to `s`: what stops the decoding once its time is up.
    auto newerPassed = [&decoder] {
        return !decoder.passed.empty()
            && (!decoder.lastNearPicture.isNumeric()
                || decoder.passed.back().presentationTime > decoder.lastNearPicture);
    };
    const double deadline = monotonicSeconds() + decodeSeconds;
    bool outOfTime = false;
    const Interrupt inTime = [&](double remainingSeconds) {
        if (interrupt && interrupt(remainingSeconds))
            return true;
        if (monotonicSeconds() < deadline || !newerPassed())
            return false;
        outOfTime = true;
        return true;
    };
    auto frame = frameAt(asset, trackID, s, inTime, Keep::Frame);
    if (frame) {
        decoder.lastNearPicture = s;
        return NearFrame { std::move(*frame), true };
    }
    if (!outOfTime)
        return std::unexpected(frame.error());
    // The decoder keeps its place: the next step decodes on from there.
    std::optional<VideoFrame> reached = decoder.reader->convert(decoder.passed.back());
    if (!reached)
        return std::unexpected(decoder.reader->error().value_or(
            MediaError { MediaErrorKind::DecoderFailed, "Cannot convert a frame of " + asset->path(), 0 }));
    decoder.lastNearPicture = reached->presentationTime;
    ++m_counters.nearFrames;
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(asset->path(), trackID, *reached);
        m_counters.cacheBytes = m_cache.bytes();
    }
    return NearFrame { std::move(reached->image), false };
}

std::expected<PixelBuffer, MediaError> PlayerFrameSource::frameAt(const std::shared_ptr<const MediaAsset>& asset,
    int trackID, const MediaTime& s, const Interrupt& interrupt, Keep keepFrame)
{
    auto entry = decoderFor(asset, trackID);
    if (!entry)
        return std::unexpected(entry.error());
    Decoder& decoder = **entry;
    auto shown = [&](const VideoFrame& frame) {
        // Past the last frame of the stem: the track shows nothing.
        if ((s - (frame.presentationTime + frame.duration)).seconds() >= kFrameEndToleranceSeconds)
            return PixelBuffer();
        return frame.image;
    };
    if (decoder.current && covers(*decoder.current, s)) {
        ++m_counters.reused;
        return decoder.current->image;
    }
    {
        std::lock_guard lock(m_mutex);
        if (std::optional<VideoFrame> cached = m_cache.find(asset->path(), trackID, s)) {
            ++m_counters.reused;
            return cached->image;
        }
    }

    MediaReader& reader = *decoder.reader;
    // A sink of passed pictures is set for one request only.
    struct StopPassing {
        MediaReader& reader;
        ~StopPassing() { reader.setPassedPictureSink(MediaTime::invalid(), {}); }
    } stopPassing { reader };
    auto keep = [&](const VideoFrame& frame) {
        if (keepFrame == Keep::Frame) {
            std::lock_guard lock(m_mutex);
            m_cache.insert(asset->path(), trackID, frame);
            m_counters.cacheBytes = m_cache.bytes();
        }
    };
    for (const DecodedPicture& picture : decoder.passed) {
        if (picture.presentationTime <= s && s < picture.presentationTime + picture.duration) {
            std::optional<VideoFrame> frame = reader.convert(picture);
            if (!frame)
                return std::unexpected(reader.error().value_or(
                    MediaError { MediaErrorKind::DecoderFailed, "Cannot convert a frame of " + asset->path(), 0 }));
            ++m_counters.reused;
            keep(*frame);
            return frame->image;
        }
    }
    // Where forward decoding starts: frames before the newest one decoded
    // are gone.
    auto floor = [&] {
        const std::optional<MediaTime> pending = reader.pendingFrameTime();
        return pending && decoder.floor.isNumeric() ? MediaTime::max(decoder.floor, *pending) : decoder.floor;
    };
    const MediaTime from = floor();
    bool forward = !decoder.ended && from.isNumeric() && s >= from;
    if (forward) {
        // Decoding on from where the decoder stands beats a seek unless a
        // key frame lies between (a seek decodes from there) further ahead
        // than a seek's restart costs. A file whose index does not say is
        // decoded on for a second at most.
        const std::optional<MediaTime> key = reader.keyFrameAtOrBefore(s);
        forward = key ? (*key - from).seconds() <= kDecodeThroughKeyFrameSeconds
                      : (s - from).seconds() < kForwardDecodeLimitSeconds;
    }
    if (!forward) {
        if (decoder.ended && decoder.current && s >= decoder.current->presentationTime)
            return shown(*decoder.current); // at or past the stem's end
        ++m_counters.seeks;
        decoder.current.reset();
        decoder.ended = false;
        decoder.floor = MediaTime::invalid();
        decoder.passed.clear();
        decoder.passedBytes = 0;
        // A decoder's first frame, when a few packets after its key frame,
        // comes out of frame threads about as fast as one thread decodes it
        // when drained at once; the frames after it then wait until
        // prime(). Only the first: a seek near a key frame later on would
        // leave warm frame threads empty, and playing on from it late.
        // A time before the stem's first frame (a stem starts a moment after
        // the recording) shows that frame.
        const MediaTimeRange range = reader.track().timeRange;
        const MediaTime at = range.isValid() && s < range.start ? range.start : s;
        const std::optional<MediaTime> key = reader.keyFrameAtOrBefore(at);
        const double fps = reader.track().nominalFrameRate > 0 ? reader.track().nominalFrameRate : 60;
        std::optional<VideoFrame> frame;
        if (!decoder.started && key && (at - *key).seconds() * fps < kDrainedSeekPackets)
            frame = reader.readNearKeyFrame(at, kDrainedSeekPackets);
        decoder.started = true;
        if (frame) {
            ++m_counters.decoded;
            decoder.current = std::move(frame);
            decoder.floor = s;
            decoder.drained = true;
            keep(*decoder.current);
            return shown(*decoder.current);
        }
        if (reader.status() == MediaReaderStatus::Failed)
            return std::unexpected(*reader.error());
        if (!reader.seek(s)) {
            if (auto error = reader.error())
                return std::unexpected(*error);
            return std::unexpected(MediaError { MediaErrorKind::ReadFailed, "Cannot seek in " + asset->path(), 0 });
        }
        decoder.floor = s;
    }
    if (keepFrame == Keep::Nothing && !decoder.passed.empty()) {
        // Playing moves on from there: the decoder may have the memory back.
        decoder.passed.clear();
        decoder.passedBytes = 0;
    }
    if (keepFrame == Keep::Frame)
        reader.setPassedPictureSink(
            s - MediaTime::fromSeconds(kPassedPictureSeconds, 6000), [&decoder](DecodedPicture picture) {
                decoder.passedBytes += picture.bytes;
                decoder.passed.push_back(std::move(picture));
                while (decoder.passedBytes > kPassedPictureBytes) {
                    decoder.passedBytes -= decoder.passed.front().bytes;
                    decoder.passed.pop_front();
                }
            });
    if (interrupt)
        reader.setInterruptPredicate([&] { return interrupt((s - floor()).seconds()); });
    else
        reader.setInterruptPredicate({});
    decoder.started = true;
    while (true) {
        // Frames over by `s` are decoded (later ones may need them) but not
        // converted; the reader never skips a stem's last frame, so a time
        // just past the end still finds it.
        std::optional<VideoFrame> frame = reader.nextVideoFrame(s);
        if (!frame) {
            const bool wasInterrupted = reader.wasInterrupted();
            reader.setInterruptPredicate({});
            if (wasInterrupted)
                return std::unexpected(interrupted());
            if (reader.status() == MediaReaderStatus::Failed)
                return std::unexpected(*reader.error());
            decoder.ended = true;
            break;
        }
        ++m_counters.decoded;
        decoder.current = std::move(frame);
        decoder.floor = decoder.current->presentationTime;
        decoder.drained = false;
        if (decoder.current->presentationTime + decoder.current->duration > s)
            break;
    }
    reader.setInterruptPredicate({});
    if (!decoder.current)
        return PixelBuffer();
    keep(*decoder.current);
    return shown(*decoder.current);
}

void PlayerFrameSource::prime(const Interrupt& interrupt)
{
    std::vector<std::pair<std::shared_ptr<const MediaAsset>, int>> drained;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, decoder] : m_decoders)
            if (decoder.reader && decoder.drained && decoder.current)
                drained.emplace_back(decoder.asset, key.second);
    }
    // Side by side, as a frame's stems decode.
    std::vector<std::future<void>> running;
    for (const auto& [asset, trackID] : drained) {
        Decoder& decoder = m_decoders.at({ asset->path(), trackID });
        const MediaTime next = decoder.current->presentationTime + decoder.current->duration;
        // Given up or failed: the next request finds out.
        auto work = [this, &interrupt, asset, trackID, next] { (void)frameAt(asset, trackID, next, interrupt); };
        if (running.size() + 1 < drained.size())
            running.push_back(std::async(std::launch::async, work));
        else
            work();
    }
    for (std::future<void>& done : running)
        done.get();
}

bool PlayerFrameSource::needsPriming()
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_decoders.begin(), m_decoders.end(),
        [](const auto& entry) { return entry.second.reader && entry.second.drained && entry.second.current; });
}

void PlayerFrameSource::reserveFrames(const Interrupt& interrupt)
{
    std::lock_guard lock(m_mutex);
    const std::function<bool()> stop = [&interrupt] { return interrupt && interrupt(0); };
    for (auto& [key, decoder] : m_decoders) {
        if (!decoder.reader || stop())
            continue;
        decoder.reader->reserveFrames(kFramesInFlight);
    }
}

std::optional<MediaTime> PlayerFrameSource::keyFrameAtOrBefore(
    const std::shared_ptr<const MediaAsset>& asset, int trackID, const MediaTime& s)
{
    auto entry = decoderFor(asset, trackID);
    if (!entry)
        return std::nullopt;
    return (*entry)->reader->keyFrameAtOrBefore(s);
}

void PlayerFrameSource::keepOnly(const Composition& composition)
{
    std::vector<std::pair<std::string, int>> used;
    for (const CompositionTrack* track : composition.tracks(MediaType::Video))
        for (const CompositionTrackSegment& segment : track->segments())
            if (!segment.isEmpty())
                used.emplace_back(segment.asset->path(), segment.sourceTrackID);
    std::lock_guard lock(m_mutex);
    std::erase_if(
        m_decoders, [&](const auto& entry) { return std::find(used.begin(), used.end(), entry.first) == used.end(); });
    m_cache.keepOnly(used);
    m_counters.cacheBytes = m_cache.bytes();
}
