/*
 * Turns a media error into one line of text for logs, the kind's fixed name first and then
 * whatever code and message it carries.
 */
#include "Platform/Media/MediaError.h"

// The views point at string literals, so they stay valid after the error is gone.
std::string_view MediaError::kindName(MediaErrorKind kind)
{
    switch (kind) {
    case MediaErrorKind::FileExists:
        return "fileExists";
    case MediaErrorKind::CannotCreateFile:
        return "cannotCreateFile";
    case MediaErrorKind::CannotOpenFile:
        return "cannotOpenFile";
    case MediaErrorKind::NoSuchTrack:
        return "noSuchTrack";
    case MediaErrorKind::UnsupportedFormat:
        return "unsupportedFormat";
    case MediaErrorKind::InvalidArgument:
        return "invalidArgument";
    case MediaErrorKind::InvalidState:
        return "invalidState";
    case MediaErrorKind::NoSessionStarted:
        return "noSessionStarted";
    case MediaErrorKind::EncoderFailed:
        return "encoderFailed";
    case MediaErrorKind::DecoderFailed:
        return "decoderFailed";
    case MediaErrorKind::WriteFailed:
        return "writeFailed";
    case MediaErrorKind::ReadFailed:
        return "readFailed";
    case MediaErrorKind::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumerators, since each of them has its own case.
    return "unknown";
}

std::string MediaError::debugDescription() const
{
    std::string s(kindName(kind));
    // Zero means no library error, so InvalidArgument with "No asset" gives "invalidArgument: No
    // asset", without parentheses.
    if (code != 0)
        s += "(" + std::to_string(code) + ")";
    if (!message.empty())
        s += ": " + message;
    return s;
}
