// What a file on disk is at a moment: which file the name leads to, its size
// and when its contents last changed. Two stamps of the same name differ when
// the file was written or replaced in between (an atomic save replaces it by
// another file). Any thread; blocks for the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    // The stamp of what `path` leads to (following links); none when
    // nothing is there.
    static std::optional<FileStamp> of(const std::filesystem::path& path);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
