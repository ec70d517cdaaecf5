/*
 * Makes a FileStamp from one stat() call; 2 s and 5 ns become 2'000'000'005. Any failure of stat()
 * gives no stamp, not just a missing file.
 */
#include <sys/stat.h>

#include "Platform/System/FileStamp.h"

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileStamp { std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::int64_t(status.st_size),
        std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
}
