#include <array>
#include <string_view>
#include <system_error>

#include "Export/SessionFileGuard.h"

namespace fs = std::filesystem;

namespace {
// Written by the recorder and the editor; a file of one of these names inside
// the folder would be read as part of the session even before it exists.
constexpr std::array<std::string_view, 8> kSessionFileNames { "session.json", "edits.json", "settings.json",
    "screen.mov", "camera.mov", "camera_mask.mov", "system_audio.m4a", "mic.m4a" };
} // namespace

std::optional<std::string> sessionFileConflict(
    const fs::path& sessionFolder, const fs::path& destination, const std::optional<std::string>& shareFileName)
{
    if (sessionFolder.empty())
        return std::nullopt;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(sessionFolder, ec), ec);
    if (ec)
        return std::nullopt;
    // Links are followed, so a link to a stem counts as the stem.
    const fs::path target = fs::weakly_canonical(fs::absolute(destination, ec), ec);
    if (ec)
        return std::nullopt;
    const fs::path relative = target.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    const std::string name = relative.generic_string();
    if (relative == ".")
        return name;
    if (shareFileName && name == *shareFileName)
        return std::nullopt;
    if (fs::exists(fs::symlink_status(target, ec)))
        return name;
    for (std::string_view known : kSessionFileNames)
        if (name == known)
            return name;
    return std::nullopt;
}
