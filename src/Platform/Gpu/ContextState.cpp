/*
 * Keeps a per-thread pointer to the current context and decides whether a GL name is deleted at
 * once or queued under the mutex until its context can delete it.
 */
#include "Platform/Gpu/ContextState.h"
#include "Platform/Gpu/GlApi.h"

namespace Gpu::detail {

namespace {
thread_local ContextState* t_current = nullptr;
} // namespace

ContextState* ContextState::current()
{
    return t_current;
}

void ContextState::setCurrent(ContextState* state)
{
    t_current = state;
}

bool ContextState::isCurrent() const
{
    return t_current == this;
}

void ContextState::markDead()
{
    std::lock_guard lock(m_mutex);
    m_alive = false;
    m_pending.clear();
}

void ContextState::release(ObjectKind kind, std::uint32_t name)
{
    if (name == 0)
        return;
    if (isCurrent()) {
        deleteObject(kind, name);
        return;
    }
    // The check and the append share one lock, so markDead() cannot come between them and leave a
    // name in a dead queue.
    std::lock_guard lock(m_mutex);
    if (m_alive)
        m_pending.emplace_back(kind, name);
}

void ContextState::deletePending()
{
    std::vector<std::pair<ObjectKind, std::uint32_t>> pending;
    {
        // Swapping keeps the lock short: the GL calls run without it, and names queued meanwhile
        // wait for the next call.
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    for (const auto& [kind, name] : pending)
        deleteObject(kind, name);
}

void deleteObject(ObjectKind kind, std::uint32_t name)
{
    const GLuint glName = name;
    switch (kind) {
    case ObjectKind::texture:
        glDeleteTextures(1, &glName);
        break;
    case ObjectKind::framebuffer:
        glDeleteFramebuffers(1, &glName);
        break;
    case ObjectKind::buffer:
        glDeleteBuffers(1, &glName);
        break;
    case ObjectKind::program:
        glDeleteProgram(glName);
        break;
    }
}

} // namespace Gpu::detail
