// A canvas renderer made ahead of the frame that needs it. Making one (the GPU
// context, and the compositor pipeline: seconds of shader compilation on a
// software rasteriser) depends on no session, so an editor starts it as it
// starts reading the session, and the preview's first frame takes the
// renderer made meanwhile instead of making its own then.
//
// Threads: start() returns at once; the renderer is made on a thread of the
// preparation's own, which leaves no context current when done. take() may be
// called on any thread (the compositor's render thread); it waits for the
// making. The preparation is shared by whoever may take it (the editor's
// player, the compositor factories of its compositions); the last owner to
// let go waits for a making under way, and an untaken renderer goes with it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CanvasRenderer;

class PreparedCanvasRenderer {
public:
    // Starts making a renderer now.
    static std::shared_ptr<PreparedCanvasRenderer> start();
    ~PreparedCanvasRenderer();
    PreparedCanvasRenderer(const PreparedCanvasRenderer&) = delete;
    PreparedCanvasRenderer& operator=(const PreparedCanvasRenderer&) = delete;

    // The renderer made ahead, current on the calling thread, once it is
    // made; the first call takes it. Every later call, and one whose making
    // failed, makes a new one there as CanvasRenderer::create() does (null
    // when that fails too).
    std::unique_ptr<CanvasRenderer> take();
    // Whether the renderer made ahead was taken (or its making failed).
    bool isSpent() const;

    // Returns once no making is under way in this process, whether or not
    // its preparation is still held. The process must call it before it
    // ends: a making loads the GPU driver, and exit() would run the
    // destructors the driver's libraries registered while their
    // constructors still run on the making's thread, which then never ends
    // and holds the loader's lock exit() waits for.
    static void waitForMakingsUnderWay();
    // Calls waitForMakingsUnderWay() when it goes: a program holds one from
    // before its first editor to its end.
    struct MakingsEndedAtExit {
        MakingsEndedAtExit() = default;
        MakingsEndedAtExit(const MakingsEndedAtExit&) = delete;
        MakingsEndedAtExit& operator=(const MakingsEndedAtExit&) = delete;
        ~MakingsEndedAtExit() { waitForMakingsUnderWay(); }
    };

private:
    PreparedCanvasRenderer() = default;

    mutable std::mutex m_mutex;
    std::condition_variable m_made;
    bool m_done = false; // guarded by m_mutex
    bool m_taken = false; // guarded by m_mutex
    std::unique_ptr<CanvasRenderer> m_renderer; // guarded by m_mutex
    std::thread m_thread;
};
