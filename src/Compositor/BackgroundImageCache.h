// The decoded canvas background image of one compositor. The image of a path
// is decoded once; while the same path is asked for, the decoded image (or the
// failure to read it) is reused, so a missing or broken file is not read again
// on every frame. Asking for another path forgets the previous one.
//
// Used by one render thread; not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QImage>

class BackgroundImageCache {
public:
    // The image of `path` in premultiplied ARGB32 (B, G, R, A in memory), or
    // nullptr when the file cannot be read or decoded. The pointer stays valid
    // until the next call with another path.
    const QImage* image(const std::string& path);

    // Counts decodes: changes exactly when image() decoded anew, so a texture
    // made from the previous result can be kept until it changes.
    std::uint64_t generation() const { return m_generation; }

private:
    std::optional<std::string> m_path;
    QImage m_image; // null when m_path could not be decoded
    std::uint64_t m_generation = 0;
};
