#include "Compositor/CanvasRenderer.h"
#include "Compositor/PreparedCanvasRenderer.h"

std::shared_ptr<PreparedCanvasRenderer> PreparedCanvasRenderer::start()
{
    std::shared_ptr<PreparedCanvasRenderer> prepared(new PreparedCanvasRenderer());
    // The thread only touches the object, which outlives it: the destructor
    // joins it.
    PreparedCanvasRenderer* self = prepared.get();
    prepared->m_thread = std::thread([self] {
        std::unique_ptr<CanvasRenderer> renderer = CanvasRenderer::create();
        // The taker makes it current on its own thread.
        if (renderer)
            renderer->doneCurrent();
        std::lock_guard lock(self->m_mutex);
        self->m_renderer = std::move(renderer);
        self->m_done = true;
        self->m_made.notify_all();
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
