// The file a share renders into and uploads from while it runs: hidden,
// beside the share file ("export.mp4") in the session folder, and moved over
// it only once the share is done. A share that fails or is cancelled removes
// it; one that is killed leaves it, and the next writer to open the session
// removes it (removeLeftovers). So the only file under the share file's name
// is a whole movie of a share that finished.
//
// Created and destroyed on one thread; removeLeftovers on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "Timeline/InFlightFiles.h"

class UnfinishedShareFile {
public:
    // The share's file in the session folder, under which a finished share
    // leaves its movie.
    static constexpr const char* kShareFileName = "export.mp4";

    // A new hidden name beside `shareFile`, registered in this process as a
    // share under way; nothing is created yet.
    explicit UnfinishedShareFile(std::filesystem::path shareFile);
    // Removes the file unless complete() moved it; the registration ends.
    ~UnfinishedShareFile();
    UnfinishedShareFile(const UnfinishedShareFile&) = delete;
    UnfinishedShareFile& operator=(const UnfinishedShareFile&) = delete;

    // Where the share writes now: the hidden file until complete() succeeds,
    // the share file after.
    const std::filesystem::path& path() const { return m_completed ? m_shareFile : m_path; }
    // Moves the finished movie over the share file (replacing an earlier
    // share's). On failure the file stays under its hidden name until this
    // object goes.
    std::error_code complete();

    // Removes the unfinished share files in `sessionFolder` that no share of
    // this process is writing: what shares killed mid-way left.
    static void removeLeftovers(const std::filesystem::path& sessionFolder);

private:
    std::filesystem::path m_shareFile;
    std::string m_name;
    std::filesystem::path m_path;
    InFlightFiles::Registration m_registration; // ends after the file is removed
    bool m_completed = false;
};
