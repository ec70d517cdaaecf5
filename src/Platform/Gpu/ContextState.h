// The state behind one GpuContext that the objects made from it share: the
// EGL handles, the context's own helper objects (samplers, streaming uniform
// buffers) and the queue of GL names to delete. Private to Platform/Gpu.
//
// GL names belong to a context and may only be deleted while it is current.
// An object destroyed on a thread where its context is not current queues its
// name here; the context deletes queued names the next time it is made current
// or finishes. Once the context is gone (`alive` false) nothing is deleted:
// destroying the context freed everything.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Gpu::detail {

enum class ObjectKind { texture, framebuffer, buffer, program };

enum class SamplerKind : int { linearClamp = 0, nearestClamp = 1, linearTransparentEdges = 2 };

struct ContextState {
    void* display = nullptr; // EGLDisplay
    void* context = nullptr; // EGLContext
    void* surface = nullptr; // EGLSurface; none when surfaceless

    // GL names owned by the context itself (valid while alive).
    std::array<std::uint32_t, 3> samplers {};
    std::uint32_t emptyVertexArray = 0;
    static constexpr int kStreamingSlots = 8;
    std::array<std::uint32_t, kStreamingSlots> streamingBuffers {};
    int maxTextureSize = 0;

    // True while this context is current on the calling thread.
    bool isCurrent() const;
    // Deletes the name now when the context is current here, else queues it.
    void release(ObjectKind kind, std::uint32_t name);
    // Deletes every queued name; the context must be current.
    void deletePending();
    void markDead();

    // The context current on the calling thread (set by GpuContext).
    static ContextState* current();
    static void setCurrent(ContextState* state);

private:
    mutable std::mutex m_mutex;
    bool m_alive = true; // guarded by m_mutex
    std::vector<std::pair<ObjectKind, std::uint32_t>> m_pending; // guarded by m_mutex
};

// Deletes one GL name of the given kind; the owning context must be current.
void deleteObject(ObjectKind kind, std::uint32_t name);

} // namespace Gpu::detail
