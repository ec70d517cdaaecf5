/*
 * Renames a folder only when the target's name is free. The system mover lets the kernel check and
 * rename in one step, and falls back to two steps where that is not supported. The fake mover
 * passes moves on to the system mover or only records them.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <system_error>

#include "Platform/System/FolderMover.h"

namespace {

std::string errnoText(int error)
{
    return std::generic_category().message(error);
}

class SystemFolderMover final : public FolderMover {
public:
    std::expected<void, FolderMoveError> move(
        const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EEXIST)
            return std::unexpected(FolderMoveError { FolderMoveError::Kind::targetExists, errnoText(error) });
        // EINVAL also comes when `to` lies inside `from`. That case goes on to the plain rename,
        // which refuses it too and is reported as failed.
        if (error != EINVAL)
            return std::unexpected(FolderMoveError { FolderMoveError::Kind::failed, errnoText(error) });
        // The filesystem does not know the flag: test, then rename. A link
        // that points nowhere counts as taken too.
        std::error_code ec;
        // symlink_status() does not follow links. If the target cannot be examined the type is not
        // not_found either, so the move is refused rather than risked.
        if (std::filesystem::symlink_status(to, ec).type() != std::filesystem::file_type::not_found)
            return std::unexpected(FolderMoveError { FolderMoveError::Kind::targetExists, errnoText(EEXIST) });
        if (std::rename(from.c_str(), to.c_str()) != 0)
            return std::unexpected(FolderMoveError { FolderMoveError::Kind::failed, errnoText(errno) });
        return {};
    }
};

} // namespace

FolderMover& FolderMover::system()
{
    static SystemFolderMover mover;
    return mover;
}

std::expected<void, FolderMoveError> FakeFolderMover::move(
    const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Checked first: a move told to fail touches no disk and is not recorded.
    if (!failWith.empty())
        return std::unexpected(FolderMoveError { FolderMoveError::Kind::failed, failWith });
    if (moveForReal) {
        auto result = FolderMover::system().move(from, to);
        if (!result)
            return result;
    }
    // Reached only when the real move succeeded or none was wanted, so `moves` holds no failed
    // ones.
    moves.emplace_back(from, to);
    return {};
}
