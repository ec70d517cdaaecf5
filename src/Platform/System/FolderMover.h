// Moves a session folder to a new name without ever replacing what is there:
// rename(2) would silently replace an empty folder of the target's name, and
// a rename of the project must never cost the user a file or folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct FolderMoveError {
    enum class Kind {
        // Something exists at the target already (a file, a folder, a link).
        targetExists,
        // The move itself failed; `message` is the system's text for it.
        failed,
    };
    Kind kind = Kind::failed;
    std::string message;
};

class FolderMover {
public:
    virtual ~FolderMover() = default;
    // Moves `from` to `to` within one filesystem. Never replaces an existing
    // `to`. Any thread; blocks for the filesystem.
    virtual std::expected<void, FolderMoveError> move(
        const std::filesystem::path& from, const std::filesystem::path& to)
        = 0;

    // renameat2 with RENAME_NOREPLACE; on a filesystem that refuses the flag,
    // a test for the target followed by a plain rename.
    static FolderMover& system();
};

// Moves entries of a map standing in for the filesystem; can be told to fail.
class FakeFolderMover final : public FolderMover {
public:
    std::expected<void, FolderMoveError> move(
        const std::filesystem::path& from, const std::filesystem::path& to) override;

    // When set, every move fails with this system message.
    std::string failWith;
    // Moves made, in order.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
    // When true, moves are carried out on the real filesystem (still without
    // replacing anything); otherwise they are only recorded.
    bool moveForReal = true;
};
