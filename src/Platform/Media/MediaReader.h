// Decodes one track of a media file, in presentation order: video as BGRA
// frames (scaled when asked), audio as interleaved Float32 PCM (resampled and
// remixed when asked), over a time range, with exact seeks.
//
// Each reader opens the file on its own, so readers are independent decoders
// (one per composition segment, thumbnail or waveform). A reader is used from
// one thread at a time; cancelReading() may come from any thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Media/AudioSampleBuffer.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PixelBuffer.h"

struct VideoFrame {
    PixelBuffer image; // BGRA, alpha 255, from the reader's pool
    MediaTime presentationTime; // on the file's timeline
    MediaTime duration; // until the next frame (the nominal frame time for the last)
};

struct AVFrame;

// A frame a video reader decoded and passed on the way to a later one, kept
// unconverted (the decoder's planes, shared): convert() on that reader makes
// it a VideoFrame when it is wanted after all.
struct DecodedPicture {
    std::shared_ptr<const AVFrame> planes;
    MediaTime presentationTime;
    MediaTime duration;
    int64_t bytes = 0; // what holding it keeps allocated
};

// One opening of a file that the key-frame readers of one of its tracks
// read through together (VideoReadSettings::sharedFile). Opaque; made empty,
// opened by the first reader given it. Any thread.
class SharedMediaFile {
public:
    static std::shared_ptr<SharedMediaFile> make();
    ~SharedMediaFile();
    struct State;
    const std::unique_ptr<State> state;

private:
    SharedMediaFile();
};

struct VideoReadSettings {
    int width = 0; // output size; 0 keeps the track's natural size
    int height = 0; // (rotation is not applied; see ThumbnailGenerator)
    // Random seeks are waited for (the player): decode on more threads for
    // a shorter wait, at some processor time.
    bool favourSeeks = false;
    // Only key frames are read, one at a time (readKeyFrame()): no frame
    // threads, whose pipeline would decode the frames after each key frame
    // too before handing it out.
    bool keyFramesOnly = false;
    // Where the converted pictures' memory comes from, when its size is
    // the output size: readers of one stem that share a pool reuse what any
    // of them handed back (a scrub's key frames, read by other readers than
    // the one playing, leave a cache that drops pictures of all of them).
    // Null: a pool of the reader's own.
    std::shared_ptr<PixelBufferPool> pool;
    // keyFramesOnly readers of one track given the same file read it through
    // one demuxer, opened by the first of them, rather than each opening the
    // file: opening a long take written in fragments reads every fragment's
    // header (a second for an hour's screen stem). Each keeps a decoder of
    // its own, and readKeyFrame() and keyFrameAtOrBefore() may run on them
    // from several threads at once; such a reader reads nothing else.
    std::shared_ptr<SharedMediaFile> sharedFile;
};

struct AudioReadSettings {
    int sampleRate = 0; // 0 keeps the track's rate
    int channels = 0; // 0 keeps the track's channel count
};

enum class MediaReaderStatus { Reading, Completed, Failed, Cancelled };

class MediaReader {
public:
    // Readers of one track. `range` limits what is returned: video frames
    // whose display interval meets it (the frame showing at its start comes
    // first), audio samples inside it, trimmed to the sample. An invalid range
    // reads the whole track.
    static std::expected<std::unique_ptr<MediaReader>, MediaError> openVideo(std::shared_ptr<const MediaAsset> asset,
        int trackID, VideoReadSettings settings = {}, MediaTimeRange range = MediaTimeRange::invalid());
    static std::expected<std::unique_ptr<MediaReader>, MediaError> openAudio(std::shared_ptr<const MediaAsset> asset,
        int trackID, AudioReadSettings settings = {}, MediaTimeRange range = MediaTimeRange::invalid());
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const MediaTrack& track() const;
    const std::shared_ptr<const MediaAsset>& asset() const;
    int outputWidth() const;
    int outputHeight() const;
    int outputSampleRate() const;
    int outputChannelCount() const;

    // The next frame, or nothing at the end of the range, on failure (status
    // failed, error set) or after cancellation. Video readers only.
    std::optional<VideoFrame> nextVideoFrame();
    // The same, but frames whose display ends at or before `skipEndingBy`
    // are decoded and dropped without being converted (a reader that only
    // needs the frame showing at a later time saves the conversion).
    std::optional<VideoFrame> nextVideoFrame(const MediaTime& skipEndingBy);
    // While a sink is set, frames that nextVideoFrame(skipEndingBy) passes
    // and that show from `from` on are decoded in full, never left out as
    // pictures nothing refers to, and handed to `sink`; an empty sink stops
    // this. The frame passed on the way to a time is then at hand for a
    // request just before it.
    void setPassedPictureSink(const MediaTime& from, std::function<void(DecodedPicture)> sink);
    // A picture this reader passed, converted as nextVideoFrame() does.
    std::optional<VideoFrame> convert(const DecodedPicture& picture);
    // Makes the memory of `count` frames ready ahead of their decoding
    // (video readers only), for a reader whose first frames must not wait.
    void reserveFrames(int count);
    // The next run of samples (one decoded packet's worth), or nothing as
    // above. Audio readers only.
    std::optional<AudioSampleBuffer> nextAudioBuffer();

    // Moves the reader so that the next frame is the one showing at `time`
    // (video) or the next samples start exactly at `time` (audio). The end of
    // the range stays. False (status failed) when the file cannot seek.
    bool seek(const MediaTime& time);

    // Video readers: `interrupted` is asked between the packets a decode
    // reads (on the reading thread). Once it answers true, nextVideoFrame()
    // returns nothing at once with the status still Reading and
    // wasInterrupted() true; a later call goes on where decoding stopped, so
    // a reader on its way to one time can be turned to a later one without
    // starting over. Empty (the default): never interrupted.
    void setInterruptPredicate(std::function<bool()> interrupted);
    bool wasInterrupted() const;
    // Video readers: the time of the newest frame decoded and not yet
    // returned, if any. A frame that shows before it can no longer be read
    // without a seek.
    std::optional<MediaTime> pendingFrameTime() const;
    // Video readers: the showing time of the last key frame shown at or
    // before `time` that the file's index knows of; nothing when the index
    // does not say. A seek to `time` decodes from there. (A key frame not
    // read yet is taken to follow its decoding time by the reorder delay of
    // the last one read.)
    std::optional<MediaTime> keyFrameAtOrBefore(const MediaTime& time) const;

    // Video readers: the key frame keyFrameAtOrBefore(`time`) names, decoded
    // alone (nothing else of its interval is), with its own frame's
    // duration: a picture near `time` at the cost of one frame, for a
    // scrub that moves too fast for exact frames. Afterwards the reader
    // stands as after a seek to that key frame (unless it shares its file).
    // Nothing when the index does not say where the key frames are or the
    // frame cannot be decoded; the reader stays usable either way.
    std::optional<VideoFrame> readKeyFrame(const MediaTime& time);

    // Video readers: the frame showing at `time`, exact, when it lies close
    // after the key frame before it (the packets from there on decoded by
    // `time` number at most `mostPackets`): those packets are decoded and
    // drained at once, so that a decoder with frame threads hands the frame
    // out about as soon as one thread has decoded it, instead of once as
    // many packets as it has threads have come in. Afterwards the reader
    // stands as after seek(`time`), with nothing decoded yet. Nothing when
    // the frame lies further on, the index does not say where the key
    // frames are, or it cannot be decoded; the reader stays usable.
    std::optional<VideoFrame> readNearKeyFrame(const MediaTime& time, int mostPackets);

    MediaReaderStatus status() const;
    std::optional<MediaError> error() const;
    void cancelReading();

    struct Impl;

private:
    explicit MediaReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
