/*
 * Words an audio error in two ways: a fixed sentence chosen by its kind alone, and a diagnostic
 * form that adds the code and any detail.
 */
#include "Platform/Audio/AudioDeviceDirectory.h"

std::string AudioDeviceError::message() const
{
    switch (kind) {
    case Kind::ServerUnreachable:
        return "The sound server is not running";
    case Kind::QueryFailed:
        return "The sound server could not list its devices";
    case Kind::NoSuchDevice:
        return "Audio device not found";
    case Kind::StreamFailed:
        break;
    }
    return "Audio capture failed";
}

std::string AudioDeviceError::debugDescription() const
{
    // Indexed by the numeric value of kind, so the order here must follow the enumerators'.
    static constexpr const char* names[] = { "serverUnreachable", "queryFailed", "noSuchDevice", "streamFailed" };
    std::string text = names[static_cast<int>(kind)];
    text += "(" + std::to_string(code);
    if (!detail.empty())
        text += ", " + detail;
    return text + ")";
}
