/*
 * Turns capture value types into other forms: a display's frame from points to root-window pixels,
 * and an error into either a sentence for the user or a compact tag for diagnostics. Both error
 * texts start from the kind and append the detail in parentheses only when there is one.
 */
#include <cmath>

#include "Platform/Capture/CaptureTypes.h"

// Rounds each value to the nearest pixel because points come from a division by the scale. A width
// of 1366 pixels at scale 1.25 is 1092.8 points; multiplying back gives 1366, where a bare cast
// would yield 1365 if the product fell just short.
QRect DisplayInfo::pixelFrame() const
{
    return QRect(static_cast<int>(std::lround(frame.x() * scale)), static_cast<int>(std::lround(frame.y() * scale)),
        static_cast<int>(std::lround(frame.width() * scale)), static_cast<int>(std::lround(frame.height() * scale)));
}

namespace {
std::string_view kindName(CaptureError::Kind kind)
{
    switch (kind) {
    case CaptureError::Kind::NoDisplayServer:
        return "noDisplayServer";
    case CaptureError::Kind::MissingExtension:
        return "missingExtension";
    case CaptureError::Kind::UnsupportedPixelFormat:
        return "unsupportedPixelFormat";
    case CaptureError::Kind::DisplayNotFound:
        return "displayNotFound";
    case CaptureError::Kind::WindowNotFound:
        return "windowNotFound";
    case CaptureError::Kind::InvalidConfiguration:
        return "invalidConfiguration";
    case CaptureError::Kind::ConnectionLost:
        return "connectionLost";
    case CaptureError::Kind::SoundServerUnavailable:
        return "soundServerUnavailable";
    case CaptureError::Kind::SoundStreamFailed:
        return "soundStreamFailed";
    }
    // Reached only by a value outside the enum. With no default label above, the compiler can warn
    // when a new kind has no case.
    return "unknown";
}
} // namespace

std::string CaptureError::message() const
{
    std::string text;
    switch (kind) {
    case Kind::NoDisplayServer:
        text = "Cannot connect to the X display";
        break;
    case Kind::MissingExtension:
        text = "The X server lacks a required extension";
        break;
    case Kind::UnsupportedPixelFormat:
        text = "The screen's pixel format is not supported";
        break;
    case Kind::DisplayNotFound:
        text = "The display is no longer available";
        break;
    case Kind::WindowNotFound:
        text = "The window is no longer available";
        break;
    case Kind::InvalidConfiguration:
        text = "Invalid capture configuration";
        break;
    case Kind::ConnectionLost:
        text = "The connection to the display server was lost";
        break;
    case Kind::SoundServerUnavailable:
        text = "The sound server is not available";
        break;
    case Kind::SoundStreamFailed:
        text = "System audio capture failed";
        break;
    }
    // MissingExtension with detail "Composite" becomes "The X server lacks a required extension
    // (Composite)".
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

std::string CaptureError::debugDescription() const
{
    std::string text(kindName(kind));
    if (!detail.empty())
        text += "(" + detail + ")";
    return text;
}
