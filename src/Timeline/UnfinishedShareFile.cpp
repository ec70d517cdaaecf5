/*
 * Ties each share's hidden file to one process-wide registry, which the constructor registers with
 * and the clean-up asks, so that leftovers are told apart from shares still running.
 */
#include "Platform/System/Log.h"
#include "Timeline/UnfinishedShareFile.h"

namespace fs = std::filesystem;

namespace {

InFlightFiles& sharesInFlight()
{
    static InFlightFiles files(".export.mp4.", ".part");
    return files;
}

} // namespace

UnfinishedShareFile::UnfinishedShareFile(fs::path shareFile)
    : InFlightFile(sharesInFlight(), std::move(shareFile))
{
}

void UnfinishedShareFile::removeLeftovers(const fs::path& sessionFolder)
{
    for (const fs::path& path : sharesInFlight().removeLeftovers(sessionFolder))
        qCInfo(Log::timeline(), "Removed the file of a share that did not finish: %s", path.filename().c_str());
}
