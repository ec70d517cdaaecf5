/*
 * Puts camera errors into words, one text for the user and one with the detail, and picks the
 * frame size to capture at.
 */
#include <algorithm>

#include "Platform/Camera/CameraBackend.h"

std::string CameraDeviceError::message() const
{
    switch (kind) {
    case Kind::NotFound:
        return "Camera not found";
    case Kind::AccessDenied:
        return "Camera access denied";
    case Kind::Busy:
        return "Camera is in use by another application";
    case Kind::UnsupportedFormat:
        return "Camera offers no supported video format";
    case Kind::IoFailure:
        break;
    }
    return "Camera input failed";
}

std::string CameraDeviceError::debugDescription() const
{
    // Indexed by the value of kind, so the order must match the enumerators of Kind.
    static constexpr const char* names[] = { "notFound", "accessDenied", "busy", "unsupportedFormat", "ioFailure" };
    std::string text = names[static_cast<int>(kind)];
    if (!detail.empty())
        text += "(" + detail + ")";
    return text;
}

CameraFrameSize chooseCaptureSize(const std::vector<CameraFrameSize>& offered, CameraFrameSize active)
{
    for (CameraFrameSize wanted : { CameraFrameSize { 1920, 1080 }, CameraFrameSize { 1280, 720 } }) {
        if (std::ranges::find(offered, wanted) != offered.end())
            return wanted;
    }
    if (offered.empty())
        return active;
    // Largest by area, with width breaking ties: 640 x 480 and 480 x 640 both give 307200, so 640
    // x 480 wins. The product is taken in 64 bits, out of reach of int overflow.
    return *std::ranges::max_element(
        offered, {}, [](CameraFrameSize s) { return std::pair(int64_t(s.width) * s.height, s.width); });
}
