// The player's source frames: one decoder per file and track, kept open
// across seeks and across items (a rebuilt item over the same files decodes
// on where the last one stood), and a byte-bounded cache of the frames it
// has decoded for showing.
//
// A request for the frame showing at a source time is served, cheapest
// first: by the decoder's current frame or the cache; by decoding forward
// from where the decoder stands when no key frame lies between, or one only
// a few frames ahead (frames passed on the way are decoded but not
// converted, and pictures nothing refers to are not decoded at all); or by
// a seek to the key frame before it and decoding forward from there.
// A seek for a frame that is kept also keeps, unconverted, the frames it
// passed in the half second before it (within a byte budget per stem): a
// scrub going back asks for those next, and would otherwise decode the whole
// GOP again for each.
// While a scrub moves too fast for exact frames, nearFrameAt() answers
// with the key frame before the time instead, decoded alone by a second
// reader of the stem, unless the exact frame is about as cheap: at hand, or
// a short decode on from where the decoder stands. That decode, and the
// one through an interval whose key frame was shown already, gives up
// after kScrubPictureSeconds for the newest frame it passed: a drag never
// falls behind the decoding, and the next step goes on from there.
// Meanwhile two more readers, each on a thread of its own, decode the key
// frames the next two requests will likely pass, from the pace of the last
// two: a request takes one of those when it lies in the stretch the scrub
// crossed since the request before, so that pictures come at up to three
// key frames' decoding at once rather than one after another. The three
// key-frame readers read through one opening of the file: an hour's stem
// written in fragments takes a second to open, which the first drag would
// otherwise wait for three times over.
// Decoding can be interrupted between packets by the caller's predicate,
// which is told how much source time is still to decode; an interrupted
// decoder keeps its place, so a later request a little further on goes on
// from there instead of seeking again.
//
// frameAt() may run on several threads at once for different files or
// tracks (the player decodes a frame's stems side by side); each decoder is
// used by one of them at a time. keepOnly() runs alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Media/Composition.h"
#include "Platform/Media/DecodedFrameCache.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaReader.h"

class PlayerFrameSource {
public:
    // Decoding forward up to this far beats a seek back to the key frame
    // (for files whose index does not say where the key frames are).
    static constexpr double kForwardDecodeLimitSeconds = 1.0;
    // Decoding on through a key frame this far ahead beats a seek to it: a
    // seek restarts the decoder's frame threads, which on a 1080p60 stem
    // costs as much as decoding on through about 15 frames (a 720p30 one:
    // the same number of its frames).
    static constexpr double kDecodeThroughKeyFrameSeconds = 0.25;
    // Frames of one stem that playback holds at once.
    static constexpr int kFramesInFlight = 3;
    // What a seek keeps of the frames it passed, per stem: those showing in
    // this long before its frame, the nearest ones first, up to this many
    // bytes (twenty 1080p frames).
    static constexpr double kPassedPictureSeconds = 0.5;
    static constexpr int64_t kPassedPictureBytes = 64ll << 20;
    // nearFrameAt() decodes on to the exact frame rather than show a key
    // frame when the decoder stands at most this far before it.
    static constexpr double kNearForwardSeconds = 0.25;
    // A decoder's first frame, when its packets from its key frame on number
    // at most this many, is decoded from them and drained out, rather than
    // wait for the frame threads' pipeline to fill (see
    // MediaReader::readNearKeyFrame).
    static constexpr int kDrainedSeekPackets = 6;
    // A scrub's step decodes its exact frame for this long at most: then
    // the newest picture it passed on the way is shown instead, and the
    // next step decodes on from there. A drag whose steps move a few frames
    // inside one key-frame interval asks for more decoding than a busy
    // machine does in time; this keeps its pictures coming at the
    // preview's pace (their drawing overlaps the next step's decoding).
    static constexpr double kScrubPictureSeconds = 1.0 / 40;

    struct Counters {
        std::atomic<int64_t> decoded { 0 }; // frames returned by the decoders
        std::atomic<int64_t> reused { 0 }; // requests served without decoding
        std::atomic<int64_t> seeks { 0 };
        std::atomic<int64_t> cacheBytes { 0 }; // the cache's pixels now
        std::atomic<int64_t> nearFrames { 0 }; // key frames decoded alone for a scrub
    };
    // Answers whether to give up the request; the argument is the source
    // seconds still to decode before its frame.
    using Interrupt = std::function<bool(double remainingSeconds)>;

    PlayerFrameSource(int64_t cacheByteLimit, Counters& counters);
    ~PlayerFrameSource();

    // The frame of `asset`'s track showing at source time `s`; null past
    // the stem's end. An error of kind Cancelled when `interrupt` gave up.
    // Frames decoded while playing are not kept: playback seldom comes
    // back to them, and keeping them would only hold memory the decoder
    // could reuse.
    enum class Keep { Frame, Nothing };
    std::expected<PixelBuffer, MediaError> frameAt(const std::shared_ptr<const MediaAsset>& asset, int trackID,
        const MediaTime& s, const Interrupt& interrupt = {}, Keep keep = Keep::Frame);

    // A picture for a scrub: the exact frame as frameAt() gives it (and
    // kept), or, when that would take a decoder seek and a decode through
    // the key-frame interval, the key frame before `s` (kept too, as the
    // exact frame of its own time). `exact` says which. A stem's same key
    // frame is not given twice in a row: once it has been shown, the step
    // decodes towards its exact frame, for `decodeSeconds` at most, and
    // gives the newest frame it reached when that was not enough (see
    // kScrubPictureSeconds).
    struct NearFrame {
        PixelBuffer image;
        bool exact = true;
    };
    std::expected<NearFrame, MediaError> nearFrameAt(const std::shared_ptr<const MediaAsset>& asset, int trackID,
        const MediaTime& s, const Interrupt& interrupt = {}, double decodeSeconds = kScrubPictureSeconds);

    // Makes each open decoder's memory ready for the frames playback holds
    // at once (shown, decoded ahead, held back by the reader), so that the
    // first frames played do not wait for fresh memory. Runs alone, as
    // keepOnly(); does nothing once `interrupt` says.
    void reserveFrames(const Interrupt& interrupt = {});
    // Decodes on, past the frame it stands at, each decoder that a drained
    // seek left with nothing in its frame threads, so that playing or
    // stepping on from there does not wait for them to fill. Runs alone,
    // as keepOnly(); gives up when `interrupt` says.
    void prime(const Interrupt& interrupt);
    // Whether a decoder waits for prime(). Not while a request runs.
    bool needsPriming();

    // Where the key frame shown at or before source time `s` of `asset`'s
    // track lies, as the stem's index says (its decoder opened on first
    // use); nothing when the index does not say. Runs alone, as keepOnly().
    std::optional<MediaTime> keyFrameAtOrBefore(
        const std::shared_ptr<const MediaAsset>& asset, int trackID, const MediaTime& s);

    // Forgets the decoders and cached frames of files `composition` does
    // not play.
    void keepOnly(const Composition& composition);

private:
    class KeyAhead;
    // Pictures a stem's pool keeps for reuse: those its readers hold at
    // once while playing and scrubbing (in flight, read ahead, alone).
    static constexpr int kIdlePictures = 8;
    static constexpr int kKeysAhead = 2;
    struct Decoder {
        std::shared_ptr<const MediaAsset> asset;
        std::shared_ptr<PixelBufferPool> pool; // the pictures of all of the stem's readers
        std::unique_ptr<MediaReader> reader;
        std::optional<VideoFrame> current; // the newest frame returned
        bool ended = false; // the reader ran out after `current`
        // Frames showing from here on are reached by decoding forward; not
        // numeric before the first seek.
        MediaTime floor = MediaTime::invalid();
        // Frames the last seek passed, oldest first.
        std::deque<DecodedPicture> passed;
        int64_t passedBytes = 0;
        // Reads key frames alone for nearFrameAt(); opened on first use.
        std::unique_ptr<MediaReader> keyReader;
        // The file as keyReader and the readers ahead read it: opened once,
        // by the first of them.
        std::shared_ptr<SharedMediaFile> keyFile;
        MediaTime lastNearKey = MediaTime::invalid(); // the key frame nearFrameAt() gave last
        MediaTime lastNearPicture = MediaTime::invalid(); // the time of the picture nearFrameAt() gave last
        // Key frames read ahead of a scrub; made on first use.
        std::unique_ptr<KeyAhead> ahead[kKeysAhead];
        MediaTime lastNearTime = MediaTime::invalid(); // the time nearFrameAt() was asked for last
        double lastNearHost = 0; // when, on the monotonic clock in seconds
        bool drained = false; // `current` came from a drained seek: nothing decodes ahead of it
        bool started = false; // the reader has decoded (or tried to)
    };
    // The decoder of `asset`'s track, opened on first use.
    std::expected<Decoder*, MediaError> decoderFor(const std::shared_ptr<const MediaAsset>& asset, int trackID);
    // A key frame read ahead that shows in the stretch [`from`, `to`] (or
    // [`to`, `from`]), other than the one shown last, the nearest to `to`;
    // waited for when still decoding.
    std::optional<VideoFrame> takeKeyAhead(Decoder& decoder, const MediaTime& from, const MediaTime& to);
    // The exact frame at `s` when it decodes within `decodeSeconds`;
    // else, once that time is up, the newest picture passed on the way to
    // it (newer than the one the stem gave last), as a near frame.
    std::expected<NearFrame, MediaError> decodedInTime(Decoder& decoder, const std::shared_ptr<const MediaAsset>& asset,
        int trackID, const MediaTime& s, const Interrupt& interrupt, double decodeSeconds);
    // Sets idle readers ahead on the key frames the next requests will
    // likely pass, the scrub going on from `s` by `step` per request.
    void readKeysAhead(Decoder& decoder, int trackID, const MediaTime& s, const MediaTime& step);

    std::mutex m_mutex;
    std::map<std::pair<std::string, int>, Decoder> m_decoders; // guarded by m_mutex (the map, not the decoders)
    DecodedFrameCache m_cache; // guarded by m_mutex
    Counters& m_counters;
};
