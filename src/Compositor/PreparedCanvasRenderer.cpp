#include "Compositor/CanvasRenderer.h"
#include "Compositor/PreparedCanvasRenderer.h"

namespace {

// Makings under way in the process. Never destroyed: a preparation nobody
// let go of may still be making when the statics go.
struct Makings {
    std::mutex mutex;
    std::condition_variable ended;
    int underWay = 0; // guarded by mutex
};

Makings& makings()
{
    static Makings* const all = new Makings;
    return *all;
}

} // namespace

std::shared_ptr<PreparedCanvasRenderer> PreparedCanvasRenderer::start()
{
    {
        std::lock_guard lock(makings().mutex);
        ++makings().underWay;
    }
    std::shared_ptr<PreparedCanvasRenderer> prepared(new PreparedCanvasRenderer());
    // The thread only touches the object, which outlives it: the destructor
    // joins it.
    PreparedCanvasRenderer* self = prepared.get();
    prepared->m_thread = std::thread([self] {
        std::unique_ptr<CanvasRenderer> renderer = CanvasRenderer::create();
        // The taker makes it current on its own thread.
        if (renderer)
            renderer->doneCurrent();
        {
            std::lock_guard lock(self->m_mutex);
            self->m_renderer = std::move(renderer);
            self->m_done = true;
            self->m_made.notify_all();
        }
        std::lock_guard lock(makings().mutex);
        if (--makings().underWay == 0)
            makings().ended.notify_all();
    });
    return prepared;
}

PreparedCanvasRenderer::~PreparedCanvasRenderer()
{
    if (m_thread.joinable())
        m_thread.join();
    // An untaken renderer's context is made current here to go: the thread
    // that made it has let it go.
    m_renderer.reset();
}

std::unique_ptr<CanvasRenderer> PreparedCanvasRenderer::take()
{
    std::unique_ptr<CanvasRenderer> renderer;
    {
        std::unique_lock lock(m_mutex);
        if (!m_taken) {
            m_taken = true;
            m_made.wait(lock, [this] { return m_done; });
            renderer = std::move(m_renderer);
        }
    }
    if (renderer && renderer->makeCurrent())
        return renderer;
    return CanvasRenderer::create();
}

bool PreparedCanvasRenderer::isSpent() const
{
    std::lock_guard lock(m_mutex);
    return m_taken || (m_done && !m_renderer);
}

void PreparedCanvasRenderer::waitForMakingsUnderWay()
{
    std::unique_lock lock(makings().mutex);
    makings().ended.wait(lock, [] { return makings().underWay == 0; });
}
