#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include <QRandomGenerator>

#include "Platform/System/Log.h"
#include "Timeline/UnfinishedShareFile.h"

namespace fs = std::filesystem;

namespace {

// ".export.mp4.<16 hex digits>.part": hidden, and no movie by its name.
constexpr std::string_view kPrefix = ".export.mp4.";
constexpr std::string_view kSuffix = ".part";

// The unfinished files that shares of this process are writing, by file name
// (each holds fresh random digits): a sweep of leftovers passes them by.
struct SharesInFlight {
    std::mutex mutex;
    std::set<std::string> names; // guarded by mutex

    static SharesInFlight& shared()
    {
        static SharesInFlight inFlight;
        return inFlight;
    }
};

std::string newName()
{
    char digits[17];
    std::snprintf(
        digits, sizeof digits, "%016llx", static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
    return std::string(kPrefix) + digits + std::string(kSuffix);
}

} // namespace

UnfinishedShareFile::UnfinishedShareFile(fs::path shareFile)
    : m_shareFile(std::move(shareFile))
    , m_name(newName())
{
    m_path = m_shareFile.parent_path() / m_name;
    SharesInFlight& inFlight = SharesInFlight::shared();
    const std::lock_guard lock(inFlight.mutex);
    inFlight.names.insert(m_name);
}

UnfinishedShareFile::~UnfinishedShareFile()
{
    if (!m_completed) {
        std::error_code ec;
        fs::remove(m_path, ec);
    }
    SharesInFlight& inFlight = SharesInFlight::shared();
    const std::lock_guard lock(inFlight.mutex);
    inFlight.names.erase(m_name);
}

std::error_code UnfinishedShareFile::complete()
{
    std::error_code ec;
    fs::rename(m_path, m_shareFile, ec);
    if (!ec)
        m_completed = true;
    return ec;
}

void UnfinishedShareFile::removeLeftovers(const fs::path& sessionFolder)
{
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(sessionFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix))
            leftovers.push_back(it->path());
    }
    SharesInFlight& inFlight = SharesInFlight::shared();
    const std::lock_guard lock(inFlight.mutex);
    for (const fs::path& path : leftovers) {
        if (inFlight.names.contains(path.filename().string()))
            continue;
        std::error_code removed;
        if (fs::remove(path, removed))
            qCInfo(Log::timeline(), "Removed the file of a share that did not finish: %s", path.filename().c_str());
    }
}
