/*
 * Renders a composition's video and mixes its audio, either at times the caller picks or in
 * sequence. A composed frame takes its instruction, gathers one source picture per required track
 * from per-track decoders, and hands them to the compositor; audio is read segment by segment,
 * stretched where the rate differs from 1, scaled by volume and summed. Video and audio have
 * separate mutexes and state, so they can run on different threads. Sequential video adds a decode
 * thread that works a few times ahead and must be joined before another thread touches the
 * decoders. m_stateMutex guards range, errors and progress flags and is the innermost lock.
 */
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "Platform/Media/CompositionReader.h"
#include "Platform/Media/FfmpegSupport.h"
#include "Platform/Media/TimeStretch.h"

namespace {

// A time this far past the current frame is reached by decoding forward; a
// farther one seeks. Forward decoding converts every frame it passes, a seek
// re-decodes from the previous key frame without converting: one second is
// where the two cost about the same for our stems.
constexpr double kForwardDecodeLimitSeconds = 1.0;
// A source time this far past a track's last frame finds no frame there.
constexpr double kFrameEndToleranceSeconds = 0.001;

// The span is half open, so adjacent frames never both match: a frame at 1.0 s lasting 0.5 s
// covers 1.0 and 1.49, but 1.5 belongs to the next one.
bool covers(const VideoFrame& frame, const MediaTime& t)
{
    return frame.presentationTime <= t && t < frame.presentationTime + frame.duration;
}

MediaError readFailed(const std::string& message, int code = 0)
{
    return MediaError { MediaErrorKind::ReadFailed, message, code };
}

// Equal times give equal samples, so segments that touch in time also touch in samples, with no
// gap or overlap from rounding.
int64_t toSample(const MediaTime& t)
{
    return t.convertScale(CompositionReader::kAudioSampleRate).value();
}

} // namespace

// --- Video ----------------------------------------------------------------------

struct CompositionReader::VideoSide {
    // The decoder of one composition track with the last frame it delivered. `current` must match
    // the decoder's position, because the choice between reuse, forward decoding and seeking rests
    // on it.
    struct Source {
        std::shared_ptr<const MediaAsset> asset;
        int sourceTrackID = 0;
        std::unique_ptr<MediaReader> reader;
        std::optional<VideoFrame> current;
        bool ended = false; // the decoder ran out after `current`
    };
    // Entries are made on first use and kept, so a track returning after a gap can go on with its
    // open reader.
    std::map<int, Source> sources; // by composition track id

    // Sequential reading: the source frames of the times after the one
    // drawn, decoded in order by the reader's decode thread while the render
    // thread draws. While that thread runs the decoders are its own; random
    // access, a break in the sequence, an error, cancelling and the end stop
    // and join it first. At most kSequentialLookAheadFrames times are queued,
    // and a time's frames leave the queue as the render thread takes them.
    using Frames = std::expected<std::vector<std::pair<int, PixelBuffer>>, MediaError>;
    // One queued time. `frames` has three states: unset while decoding is pending, a list when it
    // succeeded, and an error when it failed.
    struct LookAhead {
        MediaTime time;
        std::vector<int> trackIDs;
        std::optional<Frames> frames; // set by the decode thread
    };
    // Guards only the queue and the stop flag, not the decoders, and is not held while decoding;
    // otherwise the render thread could not queue or take times meanwhile.
    std::mutex lookAheadMutex;
    std::condition_variable lookAheadChanged;
    std::deque<LookAhead> lookAheads; // guarded by lookAheadMutex
    bool stopDecoding = false; // guarded by lookAheadMutex
    // Joinable also after its function has returned, until stopLookAheadLocked joins it;
    // composeLocked starts a new thread only when it is not joinable.
    std::thread decodeThread;

    std::unique_ptr<VideoCompositor> compositor;
    // Set on the first attempt, even if that yields no compositor, so the factory runs at most
    // once per reader.
    bool compositorMade = false;
    VideoCompositionRenderContext renderContext;
    // Invalid until the first nextVideoFrame call, which sets it to the start of the range. A
    // range set later therefore moves the end of the sequence but not its position.
    MediaTime next = MediaTime::invalid(); // sequential reading
};

// Returns one entry per requested track, in request order. The caller either holds m_videoMutex
// with the decode thread joined, or is the decode thread itself, since the sources have no lock of
// their own.
std::expected<std::vector<std::pair<int, PixelBuffer>>, MediaError> CompositionReader::sourceFramesLocked(
    const MediaTime& t, const std::vector<int>& trackIDs)
{
    std::vector<int> ids = trackIDs;
    // An empty list means every video track of the composition.
    if (ids.empty())
        for (const CompositionTrack* track : m_composition.tracks(MediaType::Video))
            ids.push_back(track->trackID());

    std::vector<std::pair<int, PixelBuffer>> frames;
    for (int id : ids) {
        const CompositionTrack* track = m_composition.track(id);
        const CompositionTrackSegment* segment = track ? track->segmentAt(t) : nullptr;
        // An unknown track, a gap or a track of another type gives a null picture, not an error,
        // so the compositor still finds an entry for the id.
        if (!segment || segment->isEmpty() || track->mediaType() != MediaType::Video) {
            frames.emplace_back(id, PixelBuffer());
            continue;
        }
        const MediaTime s = segment->sourceTime(t);
        VideoSide::Source& source = m_video->sources[id];
        // Segments cut from the same asset and source track share one reader across the cut. The
        // asset is compared by pointer, so a second object for the same file opens a new reader.
        // Replacing the source drops `current` too, which makes the code below seek.
        if (!source.reader || source.asset != segment->asset || source.sourceTrackID != segment->sourceTrackID) {
            auto reader = MediaReader::openVideo(segment->asset, segment->sourceTrackID);
            if (!reader)
                return std::unexpected(reader.error());
            source
                = VideoSide::Source { segment->asset, segment->sourceTrackID, std::move(*reader), std::nullopt, false };
        }

        // Three ways to the frame, cheapest first: reuse the current one, decode forward, or seek.
        // With the current frame at 2.0 s and lasting 0.04 s, 2.03 reuses it, 2.9 decodes forward,
        // and 3.0 or anything before 2.0 seeks.
        std::optional<VideoFrame> found;
        if (source.current && covers(*source.current, s)) {
            // A 30 fps stem composed at 60 fps comes here for every second time, as each source
            // frame spans two output frames.
            ++m_reused;
            found = source.current;
        } else if (source.current && !source.ended && s >= source.current->presentationTime
            && (s - source.current->presentationTime).seconds() < kForwardDecodeLimitSeconds) {
            // Frames over by `s` are never shown: they are decoded (later
            // frames need them) but not converted, which for a 60 fps stem
            // read at 30 is every other frame. The reader never skips a
            // track's last frame (its end is only nominal), so a time just
            // past the end still finds it.
            while (true) {
                // Tested for each frame because a forward run can cover up to a second of video.
                if (cancelled())
                    return std::unexpected(MediaError { MediaErrorKind::Cancelled, "Reading was cancelled", 0 });
                std::optional<VideoFrame> frame = source.reader->nextVideoFrame(s);
                if (!frame) {
                    if (source.reader->status() == MediaReaderStatus::Failed)
                        return std::unexpected(*source.reader->error());
                    // `current` stays as the last frame, so the tolerance check below can still
                    // show it. With `ended` set, a later time outside that frame seeks, since the
                    // decoder has nothing more to give.
                    source.ended = true;
                    break;
                }
                ++m_decoded;
                source.current = std::move(frame);
                // Stops at the first frame that ends after `s`. For `s` = 0.10 and frames of 0.04
                // s that is the one at 0.08, which ends at 0.12.
                if (source.current->presentationTime + source.current->duration > s)
                    break;
            }
            found = source.current;
        } else {
            ++m_seeks;
            // Dropped before the seek: if seeking or decoding fails, no frame is left that
            // disagrees with the decoder's position, and the next request seeks again.
            source.current.reset();
            source.ended = false;
            if (!source.reader->seek(s)) {
                if (auto e = source.reader->error())
                    return std::unexpected(*e);
                return std::unexpected(readFailed("Cannot seek in " + segment->asset->path()));
            }
            std::optional<VideoFrame> frame = source.reader->nextVideoFrame();
            if (!frame) {
                if (source.reader->status() == MediaReaderStatus::Failed)
                    return std::unexpected(*source.reader->error());
                source.ended = true;
            } else {
                ++m_decoded;
                source.current = std::move(frame);
            }
            // This can be a last frame that ends before `s`. If it ends at 2.0 s it is still shown
            // at 2.0005, within the tolerance, but not at 2.002.
            found = source.current;
        }
        // Past the last frame of the stem: the track shows nothing.
        if (found && (s - (found->presentationTime + found->duration)).seconds() >= kFrameEndToleranceSeconds)
            found.reset();
        frames.emplace_back(id, found ? found->image : PixelBuffer());
    }
    return frames;
}

// Body of the decode thread: fills queued times in order, then waits for more. It must not take
// m_videoMutex, because stopLookAheadLocked joins it while its caller holds that mutex.
void CompositionReader::decodeAhead()
{
    ffmpeg::setCurrentThreadName("media.readahead");
    VideoSide& video = *m_video;
    // After an error the decoders may stand anywhere, so later times get the same error without
    // being decoded. The error lives only as long as this thread; a restarted one begins clean.
    std::optional<MediaError> failure; // every time after a failed one fails alike
    std::unique_lock lock(video.lookAheadMutex);
    while (true) {
        if (video.stopDecoding || cancelled())
            return;
        // The first time without frames is the earliest one not yet decoded, which keeps the
        // decoders moving forward.
        auto job = std::ranges::find_if(video.lookAheads, [](const VideoSide::LookAhead& a) { return !a.frames; });
        if (job == video.lookAheads.end()) {
            video.lookAheadChanged.wait(lock);
            continue;
        }
        // Only the render thread removes times, and only those whose frames
        // are set, so this one stays put (a deque keeps references to its
        // elements across pushes and pops at its ends).
        VideoSide::LookAhead& ahead = *job;
        if (failure) {
            ahead.frames = std::unexpected(*failure);
        } else {
            const MediaTime time = ahead.time;
            const std::vector<int> ids = ahead.trackIDs;
            // Decoding runs unlocked so that the render thread can meanwhile take finished times
            // and append new ones.
            lock.unlock();
            VideoSide::Frames frames = sourceFramesLocked(time, ids);
            lock.lock();
            if (!frames)
                failure = frames.error();
            ahead.frames = std::move(frames);
        }
        video.lookAheadChanged.notify_all();
    }
}

// Gives the decoders back to the calling thread, which must hold m_videoMutex. Does no harm when
// no thread runs, so callers need not check first.
void CompositionReader::stopLookAheadLocked()
{
    VideoSide& video = *m_video;
    {
        std::lock_guard lock(video.lookAheadMutex);
        video.stopDecoding = true;
    }
    video.lookAheadChanged.notify_all();
    // The join has to come before the queue is cleared, because the thread keeps a reference to a
    // queue element while it decodes.
    if (video.decodeThread.joinable())
        video.decodeThread.join();
    std::lock_guard lock(video.lookAheadMutex);
    video.lookAheads.clear();
    // Reset for the next decode thread, which would otherwise return at once.
    video.stopDecoding = false;
}

// Takes the frames for `t` from the queue, waiting if they are still being decoded. Returns
// nullopt when `t` is not the next queued time, and the caller must then stop the look-ahead and
// decode for itself.
std::optional<CompositionReader::VideoSide::Frames> CompositionReader::takeLookAheadLocked(
    const MediaTime& t, const std::vector<int>& trackIDs)
{
    VideoSide& video = *m_video;
    std::unique_lock lock(video.lookAheadMutex);
    // The track list is compared as well as the time, since frames decoded for other tracks would
    // not fit the instruction.
    if (video.lookAheads.empty() || video.lookAheads.front().time != t || video.lookAheads.front().trackIDs != trackIDs)
        return std::nullopt;
    // Cancelling also ends the wait, as the decode thread may then return without filling this
    // entry. If the frames are set by then, they are still handed out.
    video.lookAheadChanged.wait(lock, [&] { return video.lookAheads.front().frames || cancelled(); });
    if (!video.lookAheads.front().frames)
        return VideoSide::Frames(std::unexpected(MediaError { MediaErrorKind::Cancelled, "Reading was cancelled", 0 }));
    VideoSide::Frames frames = std::move(*video.lookAheads.front().frames);
    video.lookAheads.pop_front();
    return frames;
}

// Renders the frame at `t`, then queues the times in `next` for the decode thread before drawing,
// so that decoding and drawing overlap. With an empty `next`, as from composedFrame, no thread is
// started.
std::expected<PixelBuffer, MediaError> CompositionReader::composeLocked(
    const MediaTime& t, const std::vector<MediaTime>& next)
{
    if (!m_videoComposition)
        return std::unexpected(
            MediaError { MediaErrorKind::InvalidState, "The composition has no video composition", 0 });
    const VideoCompositionInstruction* instruction = m_videoComposition->instructionAt(t);
    if (!instruction)
        return std::unexpected(MediaError {
            MediaErrorKind::InvalidState, "No video composition instruction at " + t.debugDescription(), 0 });
    VideoSide::Frames frames;
    if (auto ahead = takeLookAheadLocked(t, instruction->requiredSourceTrackIDs)) {
        frames = std::move(*ahead);
    } else {
        // Reached at the first frame, after a break in the sequence, or for random access. The
        // decoders must be free before this thread uses them.
        stopLookAheadLocked();
        frames = sourceFramesLocked(t, instruction->requiredSourceTrackIDs);
    }
    if (!frames) {
        stopLookAheadLocked();
        return std::unexpected(frames.error());
    }
    if (instruction->passthroughTrackID != 0) {
        stopLookAheadLocked(); // the decoders are the decode thread's until then
        auto pass = sourceFramesLocked(t, { instruction->passthroughTrackID });
        if (!pass)
            return std::unexpected(pass.error());
        return pass->front().second;
    }

    VideoSide& video = *m_video;
    bool queued = false;
    {
        std::lock_guard lock(video.lookAheadMutex);
        for (const MediaTime& time : next) {
            if (cancelled())
                break;
            // Successive calls pass overlapping lists. If 1, 2 and 3 were queued while drawing 0,
            // then drawing 1 has taken 1 out, finds 2 and 3 present, and adds only 4.
            if (std::ranges::any_of(video.lookAheads, [&](const VideoSide::LookAhead& a) { return a.time == time; }))
                continue;
            const VideoCompositionInstruction* following = m_videoComposition->instructionAt(time);
            // Stops rather than skips, so that the queue has no holes: takeLookAheadLocked looks
            // only at the front. A passthrough time is decoded by the render thread when its turn
            // comes.
            if (!following || following->passthroughTrackID != 0)
                break;
            video.lookAheads.push_back(VideoSide::LookAhead { time, following->requiredSourceTrackIDs, std::nullopt });
            queued = true;
        }
    }
    if (queued) {
        // The thread survives from frame to frame; it is created only for the first queued time or
        // after a stop.
        if (!video.decodeThread.joinable())
            video.decodeThread = std::thread([this] { decodeAhead(); });
        video.lookAheadChanged.notify_all();
    }

    // The compositor is made on the first frame that needs one, so a composition of passthrough
    // frames alone never creates it. It gets its context before its first request.
    if (!video.compositorMade) {
        video.compositorMade = true;
        if (m_videoComposition->customVideoCompositor)
            video.compositor = m_videoComposition->customVideoCompositor();
        const QSize size = m_videoComposition->pixelSize();
        video.renderContext.size = size;
        video.renderContext.frameDuration = m_videoComposition->frameDuration;
        video.renderContext.pool = std::make_shared<PixelBufferPool>(size.width(), size.height(), 4);
        video.renderContext.config = m_videoComposition->compositorConfig;
        if (video.compositor)
            video.compositor->renderContextChanged(video.renderContext);
    }
    if (!video.compositor)
        return std::unexpected(
            MediaError { MediaErrorKind::InvalidState, "The video composition has no compositor", 0 });

    VideoCompositionRequest request;
    request.compositionTime = t;
    request.instruction = instruction;
    request.sourceFrames = std::move(*frames);
    // The request holds a pointer to the context, not a copy; the context is a member of VideoSide
    // and outlives this call.
    request.renderContext = &video.renderContext;
    auto image = video.compositor->render(request);
    if (!image)
        return std::unexpected(readFailed("The compositor failed at " + std::to_string(t.seconds()) + " s: "
                + image.error().message + " (" + image.error().domain + " " + std::to_string(image.error().code) + ")",
            image.error().code));
    if (image->isNull())
        return std::unexpected(readFailed("The compositor returned no frame"));
    return std::move(*image);
}

// --- Audio ----------------------------------------------------------------------

struct CompositionReader::AudioSide {
    // One audio track's stream. While reads follow each other within a segment it continues where
    // it stopped; anything else reopens it through openAudioSegment.
    struct Track {
        const CompositionTrack* track = nullptr;
        const AudioMixInputParameters* parameters = nullptr;
        // Same order and length as the track's segments, so an index found here is also valid
        // there.
        std::vector<std::pair<int64_t, int64_t>> segmentSamples; // [start, end) per segment

        // Starts at -1, as does `segment`, which matches no segment index, so the first read opens
        // the segment.
        int64_t position = -1; // the composition sample the stream continues at
        int segment = -1;
        std::unique_ptr<MediaReader> reader;
        std::unique_ptr<TimeStretch> stretch;
        // Samples of the last source buffer, interleaved. `pendingRead` counts floats, not frames,
        // and advances by whole frames.
        std::vector<float> pending;
        std::size_t pendingRead = 0;
        bool sourceEnded = false;
    };
    std::vector<Track> tracks;
    TimePitchAlgorithm defaultAlgorithm = TimePitchAlgorithm::Spectral;
    // Touched only by nextAudioBuffer; readAudio leaves the sequential position alone.
    int64_t next = 0; // sequential reading
    // Shared by the tracks in turn, to save an allocation per track and read.
    std::vector<float> scratch;
};

namespace {

// Positions `track` at composition sample `p` inside segment `index`.
std::optional<MediaError> openAudioSegment(
    CompositionReader::AudioSide& side, CompositionReader::AudioSide::Track& track, int index, int64_t p)
{
    const CompositionTrackSegment& segment = track.track->segments()[static_cast<std::size_t>(index)];
    const MediaTime sourceStart = segment.sourceTime(MediaTime(p, CompositionReader::kAudioSampleRate));
    // Everything from the previous position goes first, or leftover samples and stretcher state
    // would sound at the new one.
    track.reader.reset();
    track.stretch.reset();
    track.pending.clear();
    track.pendingRead = 0;
    track.sourceEnded = false;
    track.segment = index;
    track.position = p;
    // A start at or beyond the source's end has nothing to read. It counts as an ended source, and
    // the segment stays silent without an error.
    if (sourceStart >= segment.source.end()) {
        track.sourceEnded = true;
        return std::nullopt;
    }
    auto reader = MediaReader::openAudio(segment.asset, segment.sourceTrackID,
        AudioReadSettings { CompositionReader::kAudioSampleRate, CompositionReader::kAudioChannels },
        MediaTimeRange::fromStartEnd(sourceStart, segment.source.end()));
    if (!reader)
        return reader.error();
    track.reader = std::move(*reader);
    const double rate = segment.rate();
    // Segments at normal speed bypass the stretcher and are copied unchanged. Otherwise the
    // stretcher gets the reciprocal: a rate of 2.0 becomes 0.5, a rate of 0.5 becomes 2.0.
    if (std::abs(rate - 1.0) > 1e-6) {
        const TimePitchAlgorithm algorithm
            = track.parameters ? track.parameters->timePitchAlgorithm() : side.defaultAlgorithm;
        track.stretch = std::make_unique<TimeStretch>(
            algorithm, CompositionReader::kAudioSampleRate, CompositionReader::kAudioChannels, 1.0 / rate);
    }
    return std::nullopt;
}

// Fills `frames` frames of `out` (already silent) from the open segment;
// whatever the source lacks stays silent.
std::optional<MediaError> pullAudioSegment(CompositionReader::AudioSide::Track& track, float* out, int64_t frames)
{
    constexpr int ch = CompositionReader::kAudioChannels;
    int64_t filled = 0;
    // Once the source has ended the reader is not asked again, and a failure looks like an end
    // here; the status check after the loop tells them apart.
    auto nextSource = [&]() -> std::optional<AudioSampleBuffer> {
        if (!track.reader || track.sourceEnded)
            return std::nullopt;
        std::optional<AudioSampleBuffer> buffer = track.reader->nextAudioBuffer();
        if (!buffer)
            track.sourceEnded = true;
        return buffer;
    };
    while (filled < frames) {
        if (track.stretch) {
            const int64_t available = track.stretch->available();
            if (available > 0) {
                filled += track.stretch->pull(out + filled * ch, std::min(available, frames - filled));
                continue;
            }
            // Finished and drained: the rest of `out` keeps its silence. Output is tested first,
            // so samples that finish() releases are still delivered.
            if (track.stretch->isFinished())
                break;
            std::optional<AudioSampleBuffer> buffer = nextSource();
            if (buffer)
                track.stretch->push(buffer->floatSamples().data(), buffer->frameCount());
            else
                track.stretch->finish();
        } else {
            const int64_t pendingFrames = static_cast<int64_t>(track.pending.size() - track.pendingRead) / ch;
            if (pendingFrames > 0) {
                const int64_t n = std::min(pendingFrames, frames - filled);
                std::memcpy(out + filled * ch, track.pending.data() + track.pendingRead,
                    static_cast<std::size_t>(n * ch) * sizeof(float));
                // What does not fit stays for the next call: of a 1000-frame buffer, a request for
                // 600 leaves 400 pending.
                track.pendingRead += static_cast<std::size_t>(n * ch);
                filled += n;
                continue;
            }
            std::optional<AudioSampleBuffer> buffer = nextSource();
            if (!buffer)
                break;
            auto samples = buffer->floatSamples();
            track.pending.assign(samples.begin(), samples.end());
            track.pendingRead = 0;
        }
    }
    if (track.reader && track.reader->status() == MediaReaderStatus::Failed)
        return track.reader->error();
    return std::nullopt;
}

} // namespace

// Mixes the tracks into one buffer of exactly `frameCount` frames; gaps and times outside the
// segments stay silent. A negative count gives an empty buffer, like zero. The caller holds
// m_audioMutex.
std::expected<AudioSampleBuffer, MediaError> CompositionReader::readAudioLocked(int64_t startSample, int64_t frameCount)
{
    constexpr int ch = kAudioChannels;
    AudioSampleBuffer mix(AudioSampleFormat::Float32, kAudioSampleRate, ch, std::max<int64_t>(frameCount, 0),
        MediaTime(startSample, kAudioSampleRate));
    if (frameCount <= 0)
        return mix;
    float* mixed = mix.floatSamples().data();
    std::vector<float>& scratch = m_audio->scratch;

    for (AudioSide::Track& track : m_audio->tracks) {
        // Silence first, because pullAudioSegment writes only the samples it has.
        scratch.assign(static_cast<std::size_t>(frameCount * ch), 0.0f);
        bool any = false;
        int64_t p = startSample;
        const int64_t end = startSample + frameCount;
        while (p < end) {
            if (cancelled())
                return std::unexpected(MediaError { MediaErrorKind::Cancelled, "Reading was cancelled", 0 });
            // Finds the first segment that ends after `p`. With segments [0, 100) and [100, 200),
            // `p` = 99 gives the first and `p` = 100 the second. The search relies on the ends
            // being in ascending order.
            auto it = std::upper_bound(track.segmentSamples.begin(), track.segmentSamples.end(), p,
                [](int64_t s, const std::pair<int64_t, int64_t>& r) { return s < r.second; });
            if (it == track.segmentSamples.end())
                break;
            const int index = static_cast<int>(it - track.segmentSamples.begin());
            const int64_t from = std::max(p, it->first);
            const int64_t to = std::min(end, it->second);
            // The segment starts at or beyond the end of the request, or has no length. `p` moves
            // on by at least one sample, so the loop always ends.
            if (from >= to) {
                p = std::max(p + 1, to);
                continue;
            }
            const CompositionTrackSegment& segment = track.track->segments()[static_cast<std::size_t>(index)];
            if (!segment.isEmpty()) {
                // Consecutive reads inside one segment keep the reader and stretcher running,
                // which avoids a break at buffer borders. A jump or a new segment reopens them.
                if (track.segment != index || track.position != from)
                    if (auto e = openAudioSegment(*m_audio, track, index, from))
                        return std::unexpected(*e);
                if (auto e = pullAudioSegment(track, scratch.data() + (from - startSample) * ch, to - from))
                    return std::unexpected(*e);
                track.position = to;
                any = true;
            }
            p = to;
        }
        if (!any)
            continue;
        const AudioMixInputParameters* parameters = track.parameters;
        if (!parameters || parameters->volumeChanges().empty()) {
            for (int64_t i = 0; i < frameCount * ch; ++i)
                mixed[i] += scratch[static_cast<std::size_t>(i)];
            continue;
        }
        for (int64_t i = 0; i < frameCount; ++i) {
            // Gain is looked up by composition time for each frame, so a ramp runs the same
            // however the audio is divided into buffers.
            const float gain = parameters->volumeAt(double(startSample + i) / kAudioSampleRate);
            for (int c = 0; c < ch; ++c)
                mixed[i * ch + c] += gain * scratch[static_cast<std::size_t>(i * ch + c)];
        }
    }
    return mix;
}

// --- Reader ---------------------------------------------------------------------

CompositionReader::CompositionReader(
    Composition composition, std::optional<VideoComposition> videoComposition, std::optional<AudioMix> audioMix)
    : m_composition(std::move(composition))
    , m_videoComposition(std::move(videoComposition))
    , m_audioMix(std::move(audioMix))
    , m_video(std::make_unique<VideoSide>())
    , m_audio(std::make_unique<AudioSide>())
{
    // The pointers are taken from the members, not from the constructor's arguments, which have
    // been moved from by now.
    for (const CompositionTrack* track : m_composition.tracks(MediaType::Audio)) {
        AudioSide::Track t;
        t.track = track;
        t.parameters = m_audioMix ? m_audioMix->parameters(track->trackID()) : nullptr;
        for (const CompositionTrackSegment& s : track->segments())
            t.segmentSamples.emplace_back(toSample(s.target.start), toSample(s.target.end()));
        m_audio->tracks.push_back(std::move(t));
    }
}

CompositionReader::~CompositionReader()
{
    // Set before locking, since a render thread may hold m_videoMutex while it waits for the
    // decode thread.
    m_cancelled = true; // a look-ahead still decoding stops at its next frame
    std::lock_guard lock(m_videoMutex);
    if (m_video)
        stopLookAheadLocked();
    if (m_video && m_video->compositor)
        m_video->compositor->cancelAllPendingRequests();
}

std::expected<std::unique_ptr<CompositionReader>, MediaError> CompositionReader::create(
    Composition composition, std::optional<VideoComposition> videoComposition, std::optional<AudioMix> audioMix)
{
    // A zero duration would keep nextVideoFrame at the same time forever, and a negative one would
    // run it backwards.
    if (videoComposition && !videoComposition->frameDuration.isPositive())
        return std::unexpected(
            MediaError { MediaErrorKind::InvalidArgument, "The frame duration must be positive", 0 });
    return std::unique_ptr<CompositionReader>(
        new CompositionReader(std::move(composition), std::move(videoComposition), std::move(audioMix)));
}

void CompositionReader::setDefaultTimePitchAlgorithm(TimePitchAlgorithm algorithm)
{
    // Applies to segments opened afterwards; a stretcher already running keeps its algorithm.
    // Tracks with mix parameters use the algorithm given there.
    std::lock_guard lock(m_audioMutex);
    m_audio->defaultAlgorithm = algorithm;
}

std::expected<std::vector<std::pair<int, PixelBuffer>>, MediaError> CompositionReader::sourceFrames(
    const MediaTime& t, const std::vector<int>& trackIDs)
{
    std::lock_guard lock(m_videoMutex);
    stopLookAheadLocked();
    return sourceFramesLocked(t, trackIDs);
}

std::expected<PixelBuffer, MediaError> CompositionReader::composedFrame(const MediaTime& t)
{
    std::lock_guard lock(m_videoMutex);
    // Random access moves the decoders, so frames decoded ahead are given up. A later sequential
    // read restarts the look-ahead from its own position.
    stopLookAheadLocked();
    return composeLocked(t);
}

std::expected<AudioSampleBuffer, MediaError> CompositionReader::readAudio(const MediaTime& start, int64_t frameCount)
{
    if (!start.isNumeric())
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "Invalid audio start time", 0 });
    std::lock_guard lock(m_audioMutex);
    return readAudioLocked(toSample(start), frameCount);
}

void CompositionReader::setTimeRange(const MediaTimeRange& range)
{
    std::lock_guard lock(m_stateMutex);
    m_range = range;
}

MediaTimeRange CompositionReader::timeRange() const
{
    std::lock_guard lock(m_stateMutex);
    if (m_range.isValid())
        return m_range;
    return MediaTimeRange(MediaTime::zero(), m_composition.duration());
}

std::optional<ComposedVideoFrame> CompositionReader::nextVideoFrame()
{
    // Fetched before the block below, because timeRange locks m_stateMutex itself.
    const MediaTimeRange range = timeRange();
    {
        std::lock_guard lock(m_stateMutex);
        if (m_error || m_videoEnded)
            return std::nullopt;
        m_videoStarted = true;
    }
    if (cancelled())
        return std::nullopt;
    std::lock_guard lock(m_videoMutex);
    if (!m_video->next.isValid())
        m_video->next = range.start;
    const MediaTime t = m_video->next;
    if (t >= range.end() || !m_videoComposition) {
        stopLookAheadLocked();
        std::lock_guard state(m_stateMutex);
        m_videoEnded = true;
        return std::nullopt;
    }
    // The times to decode ahead, cut off at the end of the range so that nothing beyond it is
    // decoded.
    std::vector<MediaTime> following;
    for (MediaTime f = t + m_videoComposition->frameDuration;
         f < range.end() && int(following.size()) < kSequentialLookAheadFrames;
         f = f + m_videoComposition->frameDuration)
        following.push_back(f);
    auto image = composeLocked(t, following);
    if (!image) {
        // Cancelling is not stored as an error; status() reports it from the flag.
        if (image.error().kind != MediaErrorKind::Cancelled)
            fail(image.error());
        return std::nullopt;
    }
    // Advances only after a successful frame.
    m_video->next = t + m_videoComposition->frameDuration;
    return ComposedVideoFrame { std::move(*image), t };
}

std::optional<AudioSampleBuffer> CompositionReader::nextAudioBuffer()
{
    const MediaTimeRange range = timeRange();
    {
        std::lock_guard lock(m_stateMutex);
        if (m_error || m_audioEnded)
            return std::nullopt;
        m_audioStarted = true;
    }
    if (cancelled())
        return std::nullopt;
    std::lock_guard lock(m_audioMutex);
    const int64_t first = toSample(range.start);
    const int64_t end = toSample(range.end());
    // Moves up to the range's start, also when the range is changed to a later one between calls.
    if (!m_audio->tracks.empty() && m_audio->next < first)
        m_audio->next = first;
    const int64_t start = std::max(m_audio->next, first);
    if (m_audio->tracks.empty() || start >= end) {
        std::lock_guard state(m_stateMutex);
        m_audioEnded = true;
        return std::nullopt;
    }
    // The last buffer is shortened to the end of the range: with 300 samples left and a larger
    // buffer size, it holds 300.
    auto buffer = readAudioLocked(start, std::min(kAudioBufferFrames, end - start));
    if (!buffer) {
        if (buffer.error().kind != MediaErrorKind::Cancelled)
            fail(buffer.error());
        return std::nullopt;
    }
    m_audio->next = start + buffer->frameCount();
    return std::move(*buffer);
}

// Keeps the first error. Callers hold the video or audio mutex, so code under m_stateMutex must
// not lock either of those.
void CompositionReader::fail(MediaError error)
{
    std::lock_guard lock(m_stateMutex);
    if (!m_error)
        m_error = std::move(error);
}

MediaReaderStatus CompositionReader::status() const
{
    // Cancelling takes precedence over a stored error.
    if (cancelled())
        return MediaReaderStatus::Cancelled;
    std::lock_guard lock(m_stateMutex);
    if (m_error)
        return MediaReaderStatus::Failed;
    const bool started = m_videoStarted || m_audioStarted;
    // Only the sides that were started count: a caller that reads just the audio gets Completed
    // when the audio ends, though no video was read.
    if (started && (!m_videoStarted || m_videoEnded) && (!m_audioStarted || m_audioEnded))
        return MediaReaderStatus::Completed;
    return MediaReaderStatus::Reading;
}

std::optional<MediaError> CompositionReader::error() const
{
    std::lock_guard lock(m_stateMutex);
    return m_error;
}

void CompositionReader::cancelReading()
{
    // Does not take m_videoMutex, which a render thread holds while drawing or waiting, so
    // cancelling can interrupt it from another thread.
    m_cancelled = true;
    // Under the lock, so that the decode thread and a render thread waiting
    // for it either see the flag or are already waiting when woken.
    {
        std::lock_guard lock(m_video->lookAheadMutex);
    }
    m_video->lookAheadChanged.notify_all();
}

CompositionReader::Statistics CompositionReader::statistics() const
{
    // Each counter is loaded on its own without a lock, so during decoding the three may belong to
    // slightly different moments.
    return Statistics { m_decoded.load(), m_seeks.load(), m_reused.load() };
}
