// Failures of the GPU layer: a kind the caller can act on, plus the driver's
// own words (shader info log, EGL error code) for the log.
#pragma once

#include <string>
#include <string_view>

namespace Gpu {

enum class GpuErrorKind {
    displayUnavailable, // no EGL display could be opened or initialised
    contextCreationFailed, // no OpenGL 3.3 core context on that display
    contextNotCurrent, // a call on a thread where the object's context is not current
    functionNotFound, // the shader library has no function of that name
    shaderCompileFailed,
    programLinkFailed,
    invalidArgument, // sizes, strides or formats that do not fit
    outOfMemory,
    commandFailed, // the driver reported an error for a draw, upload or read-back
};

struct GpuError {
    static constexpr std::string_view typeName = "GpuError";

    GpuErrorKind kind;
    std::string detail;

    // One line for the log: what failed and the driver's words.
    std::string message() const;
    std::string debugDescription() const;
};

std::string_view toString(GpuErrorKind kind);

} // namespace Gpu
