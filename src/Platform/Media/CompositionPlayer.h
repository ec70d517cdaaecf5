// The real Player: plays a PlayerItem with its frames composited on a render
// thread and its mixed audio on a playback stream.
//
// Threads:
//   - the main thread makes every call of the Player interface and receives
//     every callback (time observers on a timer, seek completions, end of
//     item, frames handed to the surfaces);
//   - the render thread ("norvella.player") runs the item's video
//     compositor with the item's own compositor config and presents each
//     frame when the clock reaches its time (a frame that would be more
//     than a frame late is dropped instead);
//   - the decode thread ("norvella.decode") decodes the source frames the
//     render thread asks for: while playing, those of the next frame while
//     the current one is drawn;
//   - the audio thread ("norvella.player.audio") reads the item's audio mix,
//     stretches it for a rate other than 1 (pitch kept or not, as the item
//     asks) and writes it to the audio output.
//
// The clock: while audio plays, the item time is the time of the sample
// being heard (written minus what the output still holds), so the picture
// follows the sound. Without a sound server, or for an item without audio,
// the host's monotonic clock times playback and nothing is heard.
//
// Decoded source frames are kept by file and track across items: a paused
// redraw (a seek to a time the shown frames still cover), also right after
// the item was replaced by a rebuilt one over the same files, re-runs the
// compositor on them without decoding again. Frames decoded for showing are
// also kept in a cache bounded in bytes, so that a scrub back over them
// does not decode them again.
//
// Seeks while scrubbing: a later seek supersedes an earlier one. The
// decoding of the earlier one gives up at once unless it is on the way to
// the later one (or nearly done); its frame is still shown when nothing has
// been shown for a moment, so that a scrub shows pictures while it goes.
// A seek that follows the one before within a moment is a step of a scrub:
// where its exact frame would be a decode through a key-frame interval
// away (a fast drag over a long take lands in a new interval at every
// step), the key frame before it is shown first, decoded alone, and the
// exact frame follows when no newer seek has come by then. A step whose
// exact frame is a decode on within its interval (a drag over a short
// take) decodes for a moment at most and shows the newest frame reached,
// so that a drag never falls behind the decoding.
// The last frame shown is always the newest seek's, exact.
// The pictures a scrub passes by (near ones, superseded steps) are drawn
// at the size the surfaces show the picture at, where they say one smaller
// than the render size (PlayerSurface::setShownSize); the newest seek's
// exact frame is drawn at the render size.
//
// What the player does while nobody asks anything of it (readying its
// decoders for playing, a rehearsed seek) is PlayerIdleWork's, and gives
// way at once to anything asked; the parts of the render thread both use
// are in PlayerRendering.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QSize>

#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerAudioOutput.h"
#include "Platform/Media/PlayerFrameSource.h"

class QObject;
class QTimer;

class CompositionPlayer final : public Player {
public:
    struct Statistics {
        int64_t composedFrames = 0; // compositor runs (or pass-through frames)
        int64_t decodedFrames = 0; // source frames the decoders produced
        int64_t reusedFrames = 0; // source frames served from what was already decoded
        int64_t decoderSeeks = 0;
        int64_t lateFrames = 0; // composed too late for their time and shown anyway
        int64_t audioFramesWritten = 0;
        int64_t frameCacheBytes = 0; // pixels in the decoded-frame cache now
        int64_t nearFramesShown = 0; // scrub pictures shown from key frames before their exact frame
    };
    // What the decoded-frame cache holds at most by default: a dozen or so
    // 1080p screen frames with their camera and mask frames.
    static constexpr int64_t kDefaultFrameCacheBytes = 160ll << 20;

    // Where each written audio buffer will be heard, for measuring sync:
    // item time of its first frame, the host's monotonic seconds
    // (CLOCK_MONOTONIC) at which that frame is expected to be heard, frames,
    // rate. Called on the audio thread.
    using AudioScheduleProbe = std::function<void(double itemSeconds, double hostSeconds, int64_t frames, float rate)>;

    // `audioOutput` makes the output (none, null or an output that fails to
    // open: silent playback); the decoded-frame cache holds at most
    // `frameCacheBytes` of pixels. Call on the main thread.
    explicit CompositionPlayer(
        PlayerAudioOutputFactory audioOutput = {}, int64_t frameCacheBytes = kDefaultFrameCacheBytes);
    ~CompositionPlayer() override;

    void replaceCurrentItem(std::shared_ptr<PlayerItem> item) override;
    std::shared_ptr<PlayerItem> currentItem() const override;
    void setRate(float rate) override;
    float rate() const override;
    MediaTime currentTime() const override;
    void seek(const MediaTime& time, std::function<void(bool)> completion = {}) override;
    ObserverToken addPeriodicTimeObserver(
        const MediaTime& interval, std::function<void(const MediaTime&)> observer) override;
    void removeTimeObserver(ObserverToken token) override;
    ObserverToken addEndObserver(const std::shared_ptr<PlayerItem>& item, std::function<void()> observer) override;
    void removeEndObserver(ObserverToken token) override;
    void attachSurface(PlayerSurface* surface) override;
    void detachSurface(PlayerSurface* surface) override;

    // The host's monotonic clock in seconds (CLOCK_MONOTONIC), which every
    // host time of the player uses. Any thread.
    static double hostSeconds();

    // Any thread.
    Statistics statistics() const;
    // Whether sound is being heard through the output (the audio clock leads).
    bool isAudioClockActive() const;
    // Blocks until the audio output has been opened or given up (tests).
    bool waitForAudioOutput(double timeoutSeconds) const;
    void setAudioScheduleProbe(AudioScheduleProbe probe);

    // Whether a seek's sources are its exact frames, or key frames near
    // them where exact ones cost a decode through their interval.
    enum class Precision { Exact, Near };

    struct SourceFrames;
    class DecodeThread;
    struct VideoSide;
    struct AudioSide;

private:
    // Main thread.
    void fireTimeObservers();
    void updateTickTimer();
    void onPresented(uint64_t generation, const PixelBuffer& frame, const MediaTime& time);
    void onSeekDone(uint64_t seekId);
    void onEnded(const std::shared_ptr<PlayerItem>& item);
    void failPendingSeeks();

    // Any thread, m_mutex held.
    MediaTime mediaNowLocked(double hostSeconds) const;
    void rebaseClockLocked(double hostSeconds);
    void setClockLocked(const MediaTime& media, double hostSeconds);

    void renderLoop();
    void audioLoop();

    // ---- The render thread's steps ----------------------------------------------
    struct RenderLoop;
    struct PlayingFrame;
    // The turns of renderLoop(), entered and left with m_mutex held.
    void workWhileIdle(RenderLoop& r, std::unique_lock<std::mutex>& lock);
    PlayerFrameSource::Interrupt idleInterrupt();
    void prepareItem(RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item,
        uint64_t generation);
    void showSeekFrame(RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item,
        uint64_t generation);
    // The steps of showSeekFrame().
    void finishSeekFrame(RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item,
        uint64_t generation, const MediaTime& target, uint64_t seekId, bool isSeek, SourceFrames sources);
    bool startSeekAhead(RenderLoop& r, const std::shared_ptr<PlayerItem>& item, uint64_t generation);
    PlayerFrameSource::Interrupt seekInterrupt(
        uint64_t generation, uint64_t seekId, const MediaTime& target, bool isSeek);
    void playNextFrame(RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item,
        uint64_t generation);
    // The steps of playNextFrame().
    void endPlayback(RenderLoop& r, std::unique_lock<std::mutex>& lock, const std::shared_ptr<PlayerItem>& item,
        uint64_t generation, double host, const MediaTime& end);
    void waitForEnd(std::unique_lock<std::mutex>& lock, const MediaTime& now, const MediaTime& end);
    void choosePlayingFrame(RenderLoop& r, const MediaTime& now, PlayingFrame& frame);
    std::optional<PixelBuffer> decodePlayingFrame(
        RenderLoop& r, const std::shared_ptr<PlayerItem>& item, const PlayingFrame& frame);
    void holdUntilDue(std::unique_lock<std::mutex>& lock, const PlayingFrame& frame);
    void presentPlayingFrame(RenderLoop& r, const PixelBuffer& drawn, const PlayingFrame& frame);
    // What the turns share.
    static void settle(RenderLoop& r);
    static void startDecoding(RenderLoop& r, const std::shared_ptr<PlayerItem>& item, const MediaTime& t,
        PlayerFrameSource::Interrupt interrupt, PlayerFrameSource::Keep keep = PlayerFrameSource::Keep::Nothing,
        Precision precision = Precision::Exact);
    PlayerFrameSource::Interrupt playingInterrupt(uint64_t epoch, uint64_t generation);
    std::optional<PixelBuffer> drawNow(RenderLoop& r, const std::shared_ptr<PlayerItem>& item, const MediaTime& t,
        PlayerFrameSource::Interrupt interrupt);
    void present(RenderLoop& r, uint64_t generation, const PixelBuffer& frame, const MediaTime& time,
        std::optional<uint64_t> completesSeek);

    PlayerAudioOutputFactory m_audioFactory;

    // Main thread only.
    std::unique_ptr<QObject> m_context; // guards posted work against the player's end
    QTimer* m_tickTimer = nullptr;
    ObserverToken m_nextToken = 1;
    struct TimeObserver {
        MediaTime interval;
        std::function<void(const MediaTime&)> callback;
    };
    struct EndObserver {
        std::weak_ptr<PlayerItem> item;
        std::function<void()> callback;
    };
    std::map<ObserverToken, TimeObserver> m_timeObservers;
    std::map<ObserverToken, EndObserver> m_endObservers;
    std::map<uint64_t, std::function<void(bool)>> m_seekCompletions;
    std::vector<PlayerSurface*> m_surfaces;
    // The frame shown last, for a surface attached while the player is paused.
    PixelBuffer m_lastPresentedFrame;
    MediaTime m_lastPresentedTime;
    uint64_t m_lastPresentedGeneration = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    bool m_stop = false; // guarded by m_mutex
    std::shared_ptr<PlayerItem> m_item; // guarded by m_mutex
    uint64_t m_itemGeneration = 0; // guarded by m_mutex
    float m_rate = 0; // guarded by m_mutex
    MediaTime m_anchorMedia = MediaTime::zero(); // guarded by m_mutex
    double m_anchorHost = 0; // guarded by m_mutex
    std::optional<MediaTime> m_anchorLimit; // guarded by m_mutex; the end of the sound written
    mutable MediaTime m_reported = MediaTime::zero(); // guarded by m_mutex; the clock never goes back within an epoch
    mutable uint64_t m_reportedEpoch = ~uint64_t(0); // guarded by m_mutex
    bool m_clockHeld = false; // guarded by m_mutex; audio has not started being heard
    uint64_t m_epoch = 0; // guarded by m_mutex; grows at every discontinuity
    bool m_seekPending = false; // guarded by m_mutex
    MediaTime m_seekTarget; // guarded by m_mutex
    bool m_seekIsScrubStep = false; // guarded by m_mutex; the pending seek came soon after the one before
    // guarded by m_mutex; what the surfaces showed the picture at when the
    // newest seek came (empty: the render size; see PlayerSurface)
    QSize m_shownSize;
    double m_lastSeekHost = -1e9; // guarded by m_mutex; when the last seek was asked for
    uint64_t m_seekId = 0; // guarded by m_mutex
    bool m_firstFramePending = false; // guarded by m_mutex
    bool m_seekedSinceReplace = false; // guarded by m_mutex
    bool m_audioDecided = false; // guarded by m_mutex; the output was opened or given up
    bool m_audioActive = false; // guarded by m_mutex
    AudioScheduleProbe m_probe; // guarded by m_mutex

    PlayerFrameSource::Counters m_frameCounters; // before the video side, which counts into it
    std::unique_ptr<VideoSide> m_video; // render thread only
    std::unique_ptr<AudioSide> m_audio; // audio thread only

    std::atomic<int64_t> m_composed { 0 };
    std::atomic<int64_t> m_late { 0 };
    std::atomic<int64_t> m_nearShown { 0 };
    std::atomic<int64_t> m_audioFrames { 0 };

    std::thread m_renderThread;
    std::thread m_audioThread;
};
