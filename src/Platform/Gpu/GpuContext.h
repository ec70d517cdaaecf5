// One OpenGL 3.3 core context made through EGL, for one render thread.
//
// Contexts are surfaceless (EGL_PLATFORM_SURFACELESS_MESA): they render into
// textures only, need no display server and run on Mesa's llvmpipe where the
// machine has no GPU. Each render thread (the preview's compositor, an export)
// makes its own context; contexts share nothing, so two render at once.
//
// Threads: create() makes the new context current on the calling thread. A
// context is current on at most one thread at a time; everything made from it
// (textures, buffers, pipelines, render passes) is used only on the thread
// where it is current. To hand a context to another thread, call doneCurrent()
// on the old thread, then makeCurrent() on the new one. Objects may be
// destroyed on any thread: their GL names are deleted the next time the
// context is current. Destroying the context itself leaves the destroying
// thread with no current context.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <string>

#include "Platform/Gpu/GpuError.h"

namespace Gpu {

namespace detail {
struct ContextState;
}

class Pipeline;
struct PipelineDescriptor;

class GpuContext {
public:
    // Opens the process's EGL display (once) and makes a new context current
    // on the calling thread. Blocks briefly; any thread.
    static std::expected<std::unique_ptr<GpuContext>, GpuError> create();

    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    // Makes the context current on the calling thread, replacing whatever
    // context the thread had. Fails while it is current on another thread.
    std::expected<void, GpuError> makeCurrent();
    // Releases the context from the calling thread.
    void doneCurrent();
    bool isCurrent() const;

    // Blocks until the GPU has finished every command issued so far.
    void finish();
    // Hands the commands issued so far to the GPU without waiting for them:
    // a software rasteriser starts drawing them on its own threads.
    void flush();

    // The driver's renderer and version strings (e.g. "llvmpipe (LLVM 15.0.6,
    // 256 bits)", "4.5 (Core Profile) Mesa 22.3.6").
    std::string renderer() const;
    std::string version() const;
    int maxTextureSize() const;
    // True when the driver draws on the processor (llvmpipe, softpipe), where
    // work the processor does better itself is worth taking off the driver.
    bool isSoftwareRasteriser() const;

    // A pipeline made once per context for a descriptor and kept until the
    // context goes; the layer's own passes (blur, mask helpers) use these.
    std::expected<const Pipeline*, GpuError> pipeline(const PipelineDescriptor& descriptor);

    // The shared state behind the context; for the objects of this layer.
    const std::shared_ptr<detail::ContextState>& state() const { return m_state; }

private:
    explicit GpuContext(std::shared_ptr<detail::ContextState> state);
    void createHelperObjects();

    std::shared_ptr<detail::ContextState> m_state;
    std::map<std::string, std::unique_ptr<Pipeline>> m_pipelines;
};

} // namespace Gpu
