#include <map>
#include <mutex>

#include "Compositor/CompositionBuilder.h"
#include "Timeline/SessionPreload.h"

namespace SessionPreload {
namespace {

std::mutex s_mutex;
// Never destroyed: a read still under way when the process ends is not
// waited for.
auto* const s_started = new std::map<std::filesystem::path, Started>(); // guarded by s_mutex

std::filesystem::path keyOf(const std::filesystem::path& folder)
{
    return folder.lexically_normal();
}

} // namespace

void start(const std::filesystem::path& folder)
{
    Started started;
    started.read = std::async(std::launch::async, [folder] {
        Read read;
        read.folder = folder;
        read.manifest = FileStamp::of(folder / "session.json");
        read.edits = FileStamp::of(folder / "edits.json");
        read.result = SessionLoader().readSession(folder);
        return read;
    }).share();
    started.stems = std::async(std::launch::async, [folder] { return CompositionBuilder::probeStems(folder); }).share();
    std::lock_guard lock(s_mutex);
    (*s_started)[keyOf(folder)] = std::move(started);
}

std::optional<Started> take(const std::filesystem::path& folder)
{
    std::lock_guard lock(s_mutex);
    const auto found = s_started->find(keyOf(folder));
    if (found == s_started->end())
        return std::nullopt;
    Started started = std::move(found->second);
    s_started->erase(found);
    return started;
}

std::optional<SessionLoadResult> usableRead(
    const Started& started, const std::filesystem::path& folder, const std::optional<FileStamp>& editsNow)
{
    const Read& read = started.read.get();
    // A failed read is done again, so that it is reported as the window's.
    if (read.folder != folder || !read.result || read.result->editStateRecoveryFailed)
        return std::nullopt;
    if (read.edits != editsNow || read.manifest != FileStamp::of(folder / "session.json"))
        return std::nullopt;
    return read.result;
}

} // namespace SessionPreload
