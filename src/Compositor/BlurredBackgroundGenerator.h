// Makes the blurred copy of a canvas background image that a screen styling
// asks for, and caches it as a PNG in the session folder, named
// "<image base name>_blur_r<whole radius>.png". A later build with the same
// name reuses that file without blurring again, as long as it was made from
// the very same source file (its size and modification time are recorded in
// the PNG) and is complete; making a new copy deletes every other blurred copy
// in the folder, so the folder holds one at a time.
//
// Synchronous: reads, blurs, encodes and writes on the calling thread (the
// composition build task, never the main thread). Any thread; no state but
// the files.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <QImage>

namespace BlurredBackgroundGenerator {

enum class GeneratorError {
    loadFailed, // the source cannot be read or decoded as an image
    filterUnavailable,
    blurFailed,
    renderFailed,
    encodeFailed, // the blurred bitmap cannot be encoded as PNG
    invalidRadius, // not a finite number, or too large for a file name
};

// The log text of an error, e.g. "loadFailed".
const char* errorName(GeneratorError error);

// The cache file for `sourcePath` blurred by `radius` in `folder`; none for a
// radius that is not finite or does not fit a 64-bit integer. The radius is
// truncated toward zero: 12.0 and 12.9 share a name.
std::optional<std::filesystem::path> cacheFilePath(
    const std::string& sourcePath, double radius, const std::filesystem::path& folder);

// The path of the blurred PNG, or none on failure (logged; the caller then
// shows the unblurred image). Makes the file unless a valid one exists.
std::optional<std::string> generate(const std::string& sourcePath, double radius, const std::filesystem::path& folder);

// Deletes every "*_blur_r*.png" entry of `folder` except `keeping`. Blurred
// copies of other images go too. Never fails: an unlistable folder or an
// undeletable file is skipped.
void removeOldBlurs(const std::filesystem::path& folder, const std::filesystem::path& keeping);

// A Gaussian blur with standard deviation `radius` pixels, the same size as
// the input. Pixels beyond the edges count as transparent, so the borders fade
// out the way an unextended blur does. Works on a downsampled copy when the
// radius allows, which is indistinguishable after blurring. The result is
// premultiplied RGBA.
std::expected<QImage, GeneratorError> blur(const QImage& image, double radius);

} // namespace BlurredBackgroundGenerator
