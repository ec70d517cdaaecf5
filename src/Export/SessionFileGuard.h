// Keeps an export from writing over the session it renders: a destination that
// is (or, through a link, points at) a file of the session folder, or takes the
// name of one of the session's own documents and stems, is refused before
// anything is written. Plain functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The name of the session file that `destination` would replace, or none when
// writing there leaves the session alone. `shareFileName` (the share's own
// "export.mp4", directly in the folder) is allowed when given.
std::optional<std::string> sessionFileConflict(const std::filesystem::path& sessionFolder,
    const std::filesystem::path& destination, const std::optional<std::string>& shareFileName = std::nullopt);
