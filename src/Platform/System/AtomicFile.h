// Writes a whole file so that a reader sees either the old contents or the new
// ones, never a mix: the bytes go to a temporary file in the same folder, are
// flushed to disk, and the temporary file is renamed over the target. A crash,
// a full disk or any failure mid-way leaves the previous file untouched and
// removes the temporary file. Plain C++ so that every layer can use it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

struct AtomicWriteError {
    enum class Kind { createTemporary, write, flush, rename };
    Kind kind;
    int errnoValue = 0;
    std::string path;

    // User-readable, e.g. "Could not save “edits.json”: No space left on device".
    std::string message() const;
};

// Any thread. Blocks for the disk. Creates no missing folders.
std::expected<void, AtomicWriteError> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that writes of `path` left behind when the
// process died between creating and renaming them (".<name>.XXXXXX" beside
// it). A write still running, in any process, holds a lock on its temporary
// file, which is left alone. Returns how many went; failures are skipped.
// Any thread; blocks for the disk.
int removeAbandonedTemporaries(const std::filesystem::path& path);
