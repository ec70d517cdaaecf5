/*
 * Opens one EGL display for the whole process and makes OpenGL 3.3 core contexts on it. Creation
 * goes from display to config to context to an optional surface, then makes the context current,
 * because the helper objects need GL calls. The raw handles live in a ContextState shared with the
 * pipelines, and each switch of EGL's current context is recorded there through setCurrent(),
 * which isCurrent() relies on. Deletions that had to wait are run by makeCurrent() and finish().
 */
#include <cstdio>
#include <string_view>

#include "Platform/Gpu/ContextState.h"
#include "Platform/Gpu/GlApi.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/Pipeline.h"

namespace Gpu {

namespace {

// eglGetError() also resets the thread's error, so a second call straight after would print
// 0x3000, which is success. A typical result is "eglMakeCurrent failed (EGL error 0x3003)".
std::string eglErrorText(const char* what)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return text;
}

bool hasExtension(const char* list, std::string_view name)
{
    // eglQueryString() returns null when it fails, which counts here as having no extensions.
    if (!list)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        // Whole names are compared, because a substring search would also find a name inside a
        // longer one. Looking for "EGL_A" in "EGL_AB EGL_A" rejects the first token, steps past
        // the space and matches the second. On the last token space is npos, and substr() takes
        // all that is left.
        const std::string_view token = rest.substr(0, space);
        if (token == name)
            return true;
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

// The process's EGL display, opened once and kept for the life of the process:
// terminating it would pull the ground from under other threads' contexts.
struct ProcessDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string error;
};

EGLDisplay initialise(EGLDisplay display)
{
    if (display == EGL_NO_DISPLAY)
        return EGL_NO_DISPLAY;
    EGLint major = 0;
    EGLint minor = 0;
    // Initialising a display that is already initialised succeeds and has no other effect.
    return eglInitialize(display, &major, &minor) ? display : EGL_NO_DISPLAY;
}

const ProcessDisplay& processDisplay()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait for it. A failure is kept too, so later calls report the same error without trying
    // again.
    static const ProcessDisplay instance = [] {
        ProcessDisplay result;
        // Asked without a display, EGL lists its client extensions, or returns null if it has no
        // such list.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
            auto getPlatformDisplay
                = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
            if (getPlatformDisplay)
                result.display
                    = initialise(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
        }
        // Drivers without Mesa's surfaceless platform: the default display,
        // rendering through a 1 x 1 pbuffer where surfaceless contexts are missing.
        if (result.display == EGL_NO_DISPLAY)
            result.display = initialise(eglGetDisplay(EGL_DEFAULT_DISPLAY));
        // The error text is stored with the result because EGL's own error state is per thread and
        // would be lost to later callers.
        if (result.display == EGL_NO_DISPLAY)
            result.error = eglErrorText("no EGL display could be initialised");
        return result;
    }();
    return instance;
}

} // namespace

GpuContext::GpuContext(std::shared_ptr<detail::ContextState> state)
    : m_state(std::move(state))
{
}

std::expected<std::unique_ptr<GpuContext>, GpuError> GpuContext::create()
{
    const ProcessDisplay& process = processDisplay();
    if (process.display == EGL_NO_DISPLAY)
        return std::unexpected(GpuError { GpuErrorKind::displayUnavailable, process.error });
    EGLDisplay display = process.display;

    // The bound API is per-thread state and starts as OpenGL ES, so it has to be set on the
    // calling thread before the context is created.
    if (!eglBindAPI(EGL_OPENGL_API))
        return std::unexpected(
            GpuError { GpuErrorKind::contextCreationFailed, eglErrorText("OpenGL API unavailable") });

    // Pairs of attribute and value, closed by EGL_NONE. The colour sizes are minimums, and the
    // pbuffer bit keeps the config usable for the 1 x 1 surface below.
    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE,
        EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE,
        EGL_OPENGL_BIT,
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_ALPHA_SIZE,
        8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    // Finding no match still counts as success for eglChooseConfig(), hence the separate test of
    // the count.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1) {
        if (!hasExtension(displayExtensions, "EGL_KHR_no_config_context"))
            return std::unexpected(GpuError { GpuErrorKind::contextCreationFailed, eglErrorText("no OpenGL config") });
        config = EGL_NO_CONFIG_KHR;
    }

    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,
        3,
        EGL_CONTEXT_MINOR_VERSION,
        3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return std::unexpected(
            GpuError { GpuErrorKind::contextCreationFailed, eglErrorText("no OpenGL 3.3 core context") });

    EGLSurface surface = EGL_NO_SURFACE;
    if (!hasExtension(displayExtensions, "EGL_KHR_surfaceless_context")) {
        const EGLint surfaceAttributes[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
        // EGL_NO_CONFIG_KHR is null, and a pbuffer cannot be made without a config, so that
        // combination ends in the error below.
        surface = config ? eglCreatePbufferSurface(display, config, surfaceAttributes) : EGL_NO_SURFACE;
        if (surface == EGL_NO_SURFACE) {
            // No GpuContext owns the context yet, so it is destroyed by hand.
            eglDestroyContext(display, context);
            return std::unexpected(GpuError {
                GpuErrorKind::contextCreationFailed, eglErrorText("neither surfaceless contexts nor pbuffers") });
        }
    }

    auto state = std::make_shared<detail::ContextState>();
    state->display = display;
    state->context = context;
    state->surface = surface;
    // The constructor is private, which rules out std::make_unique. From here on the destructor
    // releases the context and surface, also when makeCurrent() fails below.
    std::unique_ptr<GpuContext> result(new GpuContext(std::move(state)));
    if (auto current = result->makeCurrent(); !current)
        return std::unexpected(current.error());
    result->createHelperObjects();
    return result;
}

// Needs the context current, so create() calls it only after makeCurrent() has succeeded.
void GpuContext::createHelperObjects()
{
    auto& s = *m_state;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    s.maxTextureSize = maxSize;

    GLuint samplers[3] = {};
    glGenSamplers(3, samplers);
    // Sampler 0 is linear and 1 nearest, both clamped to the edge; 2 is linear and reads
    // transparent black outside the texture. The order is what users of s.samplers index by.
    const struct {
        GLint filter;
        GLint wrap;
    } modes[3]
        = { { GL_LINEAR, GL_CLAMP_TO_EDGE }, { GL_NEAREST, GL_CLAMP_TO_EDGE }, { GL_LINEAR, GL_CLAMP_TO_BORDER } };
    const GLfloat transparent[4] = { 0, 0, 0, 0 };
    for (int i = 0; i < 3; ++i) {
        glSamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, modes[i].filter);
        glSamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, modes[i].filter);
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_S, modes[i].wrap);
        glSamplerParameteri(samplers[i], GL_TEXTURE_WRAP_T, modes[i].wrap);
        // The border colour has an effect only with GL_CLAMP_TO_BORDER, thus only on sampler 2.
        glSamplerParameterfv(samplers[i], GL_TEXTURE_BORDER_COLOR, transparent);
        s.samplers[i] = samplers[i];
    }

    // A core profile refuses to draw without a bound vertex array, even when no vertex attributes
    // are read.
    glGenVertexArrays(1, &s.emptyVertexArray);
    glGenBuffers(detail::ContextState::kStreamingSlots, s.streamingBuffers.data());

    // Rows of client memory are addressed by explicit row lengths, never padded.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With the default alignment of 4, an R8 row of 5 pixels would take up 8 bytes when read back.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

GpuContext::~GpuContext()
{
    auto& s = *m_state;
    EGLDisplay display = s.display;
    // Deleting GL objects needs the context current, so it is bound here if it is not already,
    // replacing any other context on this thread.
    const bool current = isCurrent()
        || eglMakeCurrent(display, static_cast<EGLSurface>(s.surface), static_cast<EGLSurface>(s.surface), s.context);
    if (current)
        detail::ContextState::setCurrent(m_state.get());
    // Pipelines delete their programs while the context is still current.
    m_pipelines.clear();
    // Pipelines hold the state by shared_ptr, so it can outlive this object. It is marked dead
    // only after the cached pipelines have released their programs.
    s.markDead();
    if (current) {
        // EGL puts off destroying a context that is still current, so it is unbound first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        detail::ContextState::setCurrent(nullptr);
    }
    eglDestroyContext(display, s.context);
    // The surface is null where the display supports surfaceless contexts.
    if (s.surface)
        eglDestroySurface(display, static_cast<EGLSurface>(s.surface));
}

std::expected<void, GpuError> GpuContext::makeCurrent()
{
    auto& s = *m_state;
    if (isCurrent())
        return {};
    eglBindAPI(EGL_OPENGL_API);
    // The same surface serves for drawing and reading; without one, both are EGL_NO_SURFACE. On
    // failure the recorded current context stays as it was.
    if (!eglMakeCurrent(s.display, static_cast<EGLSurface>(s.surface), static_cast<EGLSurface>(s.surface), s.context))
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, eglErrorText("eglMakeCurrent failed") });
    detail::ContextState::setCurrent(m_state.get());
    s.deletePending();
    return {};
}

void GpuContext::doneCurrent()
{
    // Without this test the call would unbind some other context that is current on this thread.
    if (!isCurrent())
        return;
    eglMakeCurrent(m_state->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    detail::ContextState::setCurrent(nullptr);
}

bool GpuContext::isCurrent() const
{
    return m_state->isCurrent();
}

void GpuContext::finish()
{
    if (!isCurrent())
        return;
    glFinish();
    m_state->deletePending();
}

void GpuContext::flush()
{
    if (isCurrent())
        glFlush();
}

std::string GpuContext::renderer() const
{
    if (!isCurrent())
        return {};
    // glGetString() returns null on an error, and a std::string must not be built from null.
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return text ? text : "";
}

bool GpuContext::isSoftwareRasteriser() const
{
    // The name is empty while the context is not current, so the answer is then false.
    const std::string name = renderer();
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
}

std::string GpuContext::version() const
{
    if (!isCurrent())
        return {};
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return text ? text : "";
}

int GpuContext::maxTextureSize() const
{
    // Read once in createHelperObjects(), so this needs no current context.
    return m_state->maxTextureSize;
}

// A hit in the cache needs no GL call. A failed creation is not stored, so the next call with that
// descriptor compiles again.
std::expected<const Pipeline*, GpuError> GpuContext::pipeline(const PipelineDescriptor& descriptor)
{
    const std::string key = descriptor.cacheKey();
    if (auto found = m_pipelines.find(key); found != m_pipelines.end())
        return found->second.get();
    auto made = Pipeline::create(*this, descriptor);
    if (!made)
        return std::unexpected(made.error());
    // Taken before the move below empties made. The pointer stays valid as the map grows, because
    // the map owns the pipeline through a unique_ptr and drops it only in the destructor.
    const Pipeline* result = made->get();
    m_pipelines.emplace(key, std::move(*made));
    return result;
}

} // namespace Gpu
