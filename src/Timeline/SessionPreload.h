// A session folder named when the application is launched is read, and its
// stems probed, while the application starts: a long recording's manifest
// and stems take a while, and the window that opens the folder need not wait
// for them from its start. The window takes what was read, and uses it only
// when neither document changed meanwhile.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Media/MediaAsset.h"
#include "Platform/System/FileStamp.h"
#include "Timeline/SessionLoader.h"

namespace SessionPreload {

struct Read {
    std::filesystem::path folder;
    // The documents as they were when the read began.
    std::optional<FileStamp> manifest;
    std::optional<FileStamp> edits;
    std::optional<SessionLoadResult> result;
};

struct Started {
    std::shared_future<Read> read;
    std::shared_future<std::vector<std::shared_ptr<const MediaAsset>>> stems;
};

// Starts reading `folder` (changing nothing in it) and probing its stems,
// each on a thread of its own. Any thread.
void start(const std::filesystem::path& folder);

// What was started for `folder`, handed out once; none when nothing was.
// Any thread.
std::optional<Started> take(const std::filesystem::path& folder);

// The session read, when it can stand for reading `folder` now: it read this
// very folder, found a session, recovered the edits, and neither document
// changed since (`editsNow`: the edit document's stamp now). Blocks until
// the read is done.
std::optional<SessionLoadResult> usableRead(
    const Started& started, const std::filesystem::path& folder, const std::optional<FileStamp>& editsNow);

} // namespace SessionPreload
