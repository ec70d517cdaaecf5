#include <cstdio>

#include <QRandomGenerator>

#include "Platform/System/Log.h"
#include "Timeline/InFlightFiles.h"
#include "Timeline/UnfinishedShareFile.h"

namespace fs = std::filesystem;

namespace {

// ".export.mp4.<16 hex digits>.part": hidden, and no movie by its name.
InFlightFiles& sharesInFlight()
{
    static InFlightFiles files(".export.mp4.", ".part");
    return files;
}

std::string newName()
{
    char digits[17];
    std::snprintf(
        digits, sizeof digits, "%016llx", static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
    return std::string(sharesInFlight().prefix()) + digits + std::string(sharesInFlight().suffix());
}

} // namespace

UnfinishedShareFile::UnfinishedShareFile(fs::path shareFile)
    : m_shareFile(std::move(shareFile))
    , m_name(newName())
    , m_path(m_shareFile.parent_path() / m_name)
    , m_registration(sharesInFlight(), m_name)
{
}

UnfinishedShareFile::~UnfinishedShareFile()
{
    if (!m_completed) {
        std::error_code ec;
        fs::remove(m_path, ec);
    }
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
    for (const fs::path& path : sharesInFlight().removeLeftovers(sessionFolder))
        qCInfo(Log::timeline(), "Removed the file of a share that did not finish: %s", path.filename().c_str());
}
