// The whole fragments of a movie written in fragments
// (MediaWriterOptions::writesMovieFragments). A write that a full disk cut
// short keeps what fitted, to the last page, so such a file can end in the
// middle of a fragment; when the cut falls in a fragment's header ("moof"),
// no reader opens the file at all, the whole fragments before it included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace MovieFragments {

// Where the last whole fragment of the file at `path` ends (a fragment is a
// complete "moof" box and the complete "mdat" box after it, behind the
// movie's header); 0 when no fragment is whole, none when the file cannot
// be read. Blocks for the disk; any thread.
std::optional<std::uintmax_t> wholeFragmentsEnd(const std::filesystem::path& path);

// Shortens the file at `path` to its header and its whole fragments; with no
// whole fragment, to nothing, since a header alone holds no picture or
// sound. The file's new length; none when it cannot be read or shortened.
// Blocks for the disk; any thread.
std::optional<std::uintmax_t> trimToWholeFragments(const std::filesystem::path& path);

} // namespace MovieFragments
