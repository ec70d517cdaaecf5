// The render thread's parts that the player's asked work (CompositionPlayer)
// and its idle work (PlayerIdleWork) share: the source frames of one item
// time, the decode thread that decodes them, the video side that holds the
// frame source and the compositor, and the steps from a time to its drawn
// frame. Internal to the player.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/PlayerFrameSource.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/VideoCompositor.h"

// The source frames of one item time, decoded on the decode thread for the
// render thread to draw.
struct CompositionPlayer::SourceFrames {
    enum class State { Nothing, Ready, Interrupted, Failed };
    State state = State::Nothing;
    const VideoCompositionInstruction* instruction = nullptr; // null: the one frame passes through
    std::vector<std::pair<int, PixelBuffer>> frames;
    bool exact = true; // false: some are key frames near the time, for a scrub
    std::string failure;
};

// Decodes one item time at a time off the render thread, so that the next
// frame's sources are decoded while the current one is drawn. Jobs use the
// frame source, which only this thread touches.
class CompositionPlayer::DecodeThread {
public:
    using Job = std::function<SourceFrames()>;
    DecodeThread()
        : m_thread([this] { run(); })
    {
    }
    ~DecodeThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Starts `job`; the previous job's result must have been taken.
    void start(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_job = std::move(job);
        }
        m_changed.notify_all();
    }
    // Waits for the started job's result.
    SourceFrames take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_result.has_value(); });
        SourceFrames result = std::move(*m_result);
        m_result.reset();
        return result;
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "norvella.decode");
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            Job job = std::move(m_job);
            m_job = nullptr;
            lock.unlock();
            SourceFrames result = job();
            lock.lock();
            m_result = std::move(result);
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false; // guarded by m_mutex
    Job m_job; // guarded by m_mutex
    std::optional<SourceFrames> m_result; // guarded by m_mutex
    std::thread m_thread;
};

struct CompositionPlayer::VideoSide {
    VideoSide(int64_t cacheBytes, PlayerFrameSource::Counters& counters)
        : frames(cacheBytes, counters)
    {
    }
    PlayerFrameSource frames; // the decode thread's
    uint64_t preparedGeneration = 0;
    std::unique_ptr<VideoCompositor> compositor;
    const std::type_info* compositorType = nullptr;
    std::shared_ptr<void> compositorConfig;
    VideoCompositionRenderContext renderContext;
    // The render context of a scrub's passing pictures, drawn smaller than
    // the render size (see PlayerRendering::composeFrame); its own pool.
    VideoCompositionRenderContext passingContext;
    bool loggedFailure = false;
    // Last, so that it stops (and with it any job using the members above)
    // first.
    DecodeThread decodeThread;
};

namespace PlayerRendering {

using SourceFrames = CompositionPlayer::SourceFrames;

// Starts decoding the sources the item shows at `t` on `video`'s decode
// thread (whose last result must have been taken). Seeks keep the frames
// they decode, for a scrub coming back; playing does not. `precision` Near
// takes key frames where exact frames would cost a decode through their
// interval.
void startDecoding(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item, const MediaTime& t,
    PlayerFrameSource::Interrupt interrupt, PlayerFrameSource::Keep keep = PlayerFrameSource::Keep::Nothing,
    CompositionPlayer::Precision precision = CompositionPlayer::Precision::Exact);

// The request for the item's compositor (made ready for the item) to draw
// the frame at `t` from its decoded sources.
VideoCompositionRequest compositorRequest(
    CompositionPlayer::VideoSide& video, const PlayerItem& item, const MediaTime& t, SourceFrames sources);

// The frame the item shows at `t` from its decoded sources: its
// compositor's, or the passing track's own frame. Null when nothing plays.
// A picture a scrub passes by is drawn for a view that shows it at `shown`
// pixels: at the render size scaled down to about that, where that saves
// much of the drawing; empty `shown` draws at the render size.
PixelBuffer composeFrame(CompositionPlayer::VideoSide& video, const PlayerItem& item, const MediaTime& t,
    SourceFrames sources, std::atomic<int64_t>& composed, const QSize& shown = QSize());

// The size a picture shown at `shown` pixels is drawn at, from an item
// drawn at `render`: scaled down, aspect kept, to cover `shown`; `render`
// itself when `shown` is empty or not much smaller.
QSize passingSize(const QSize& render, const QSize& shown);

} // namespace PlayerRendering
