// The OpenGL and EGL declarations, for the .cpp files of this folder only:
// no header that code outside Platform/Gpu includes may include this one.
// GL entry points come from libOpenGL (the vendor-neutral dispatcher), which
// sends each call to the context current on the calling thread.
#pragma once

#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#ifndef MESA_EGL_NO_X11_HEADERS
#define MESA_EGL_NO_X11_HEADERS 1
#endif
#define GL_GLEXT_PROTOTYPES 1

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

namespace Gpu::detail {
// Drops errors left by earlier calls so the next check sees only its own.
// Bounded: a lost context may keep reporting.
inline void clearGlErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) { }
}
} // namespace Gpu::detail
