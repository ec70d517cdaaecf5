// The file a share renders into and uploads from while it runs: hidden,
// beside the share file ("export.mp4") in the session folder, and moved over
// it only once the share is done (InFlightFile). A share that fails or is
// cancelled removes it; one that is killed leaves it, and the next writer to
// open the session removes it (removeLeftovers). So the only file under the
// share file's name is a whole movie of a share that finished.
//
// Created and destroyed on one thread; removeLeftovers on any thread.
#pragma once

#include <filesystem>

#include "Timeline/InFlightFiles.h"

class UnfinishedShareFile final : public InFlightFile {
public:
    // The share's file in the session folder, under which a finished share
    // leaves its movie.
    static constexpr const char* kShareFileName = "export.mp4";

    // A new hidden name beside `shareFile` (".export.mp4.<16 hex digits>.part":
    // no movie by its name), registered in this process as a share under way;
    // nothing is created yet.
    explicit UnfinishedShareFile(std::filesystem::path shareFile);

    // Removes the unfinished share files in `sessionFolder` that no share of
    // this process is writing: what shares killed mid-way left.
    static void removeLeftovers(const std::filesystem::path& sessionFolder);
};
