// Reading a whole file that must be a plain file on disk. A FIFO, socket or
// device put where a document is expected would block an ordinary open() or
// read() for as long as nobody writes to it; these are refused at once instead.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

struct RegularFileError {
    enum class Kind {
        openFailed, // errnoValue says why (ENOENT for a missing file)
        notRegular, // the path names a FIFO, socket, device or folder
        readFailed, // errnoValue says why
    };
    Kind kind;
    int errnoValue = 0;

    // Lower case, e.g. "No such file or directory", "not a regular file".
    std::string reason() const;
};

// The file's whole contents. Any thread; blocks only for the disk: the file is
// opened without waiting for a writer and checked before anything is read.
std::expected<std::string, RegularFileError> readRegularFile(const std::filesystem::path& path);

// True when `path` names a regular file (following symbolic links).
bool isRegularFile(const std::filesystem::path& path);
