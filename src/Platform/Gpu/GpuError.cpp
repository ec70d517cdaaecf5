/*
 * Turns errors of the GPU layer into text for the log, from the kind's name and the optional
 * detail.
 */
#include "Platform/Gpu/GpuError.h"

namespace Gpu {

std::string_view toString(GpuErrorKind kind)
{
    // There is no default case, so compilers can warn when a new kind is left out; a value outside
    // the enumeration falls through to "unknown".
    switch (kind) {
    case GpuErrorKind::displayUnavailable:
        return "displayUnavailable";
    case GpuErrorKind::contextCreationFailed:
        return "contextCreationFailed";
    case GpuErrorKind::contextNotCurrent:
        return "contextNotCurrent";
    case GpuErrorKind::functionNotFound:
        return "functionNotFound";
    case GpuErrorKind::shaderCompileFailed:
        return "shaderCompileFailed";
    case GpuErrorKind::programLinkFailed:
        return "programLinkFailed";
    case GpuErrorKind::invalidArgument:
        return "invalidArgument";
    case GpuErrorKind::outOfMemory:
        return "outOfMemory";
    case GpuErrorKind::commandFailed:
        return "commandFailed";
    }
    return "unknown";
}

std::string GpuError::message() const
{
    std::string text(toString(kind));
    // Gives "functionNotFound: mask_to_bgra" with a detail, and plain "outOfMemory" without one.
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

std::string GpuError::debugDescription() const
{
    return message();
}

} // namespace Gpu
