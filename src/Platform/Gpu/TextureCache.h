// Textures of images that stay the same from frame to frame (background
// images, cursor images), kept under a key so that each is decoded and
// uploaded once. Least recently used entries go first when the cache is full.
//
// Threads: used on the thread where the textures' context is current.
#pragma once

#include <cstddef>
#include <expected>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <QImage>

#include "Platform/Gpu/GpuError.h"
#include "Platform/Gpu/Texture.h"

namespace Gpu {

class GpuContext;

class TextureCache {
public:
    // Holds at most `capacity` textures (at least one).
    explicit TextureCache(std::size_t capacity);

    // The texture under `key`, or none; a hit counts as a use.
    std::shared_ptr<Texture> find(const std::string& key);
    // Stores a texture under `key`, replacing what was there, and drops the
    // least recently used entries beyond the capacity.
    void insert(const std::string& key, std::shared_ptr<Texture> texture);
    void remove(const std::string& key);
    void clear();
    std::size_t size() const { return m_entries.size(); }

    // The texture of `image`, uploaded on its first request and found again
    // for as long as the same, unmodified image is asked for (QImage::cacheKey).
    std::expected<std::shared_ptr<Texture>, GpuError> textureForImage(GpuContext& context, const QImage& image);

private:
    using Entry = std::pair<std::string, std::shared_ptr<Texture>>;

    std::size_t m_capacity;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
};

} // namespace Gpu
