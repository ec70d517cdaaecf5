/*
 * Keeps textures in a list ordered by use, with a map from key to list position, so that neither a
 * lookup nor an eviction searches the list. Both must change together. `textureForImage` builds on
 * `find` and `insert`, and stores nothing when the upload fails.
 */
#include <algorithm>

#include "Platform/Gpu/TextureCache.h"

namespace Gpu {

TextureCache::TextureCache(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{
}

std::shared_ptr<Texture> TextureCache::find(const std::string& key)
{
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    // Splicing relinks the node without moving it, so the iterator in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->second;
}

void TextureCache::insert(const std::string& key, std::shared_ptr<Texture> texture)
{
    // Otherwise the old node would stay listed, and its eviction would erase the new entry's
    // index.
    remove(key);
    m_entries.emplace_front(key, std::move(texture));
    m_index[key] = m_entries.begin();
    while (m_entries.size() > m_capacity) {
        // Goes first, since the key is read from the node about to be destroyed.
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
}

void TextureCache::remove(const std::string& key)
{
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return;
    m_entries.erase(found->second);
    m_index.erase(found);
}

void TextureCache::clear()
{
    m_index.clear();
    m_entries.clear();
}

std::expected<std::shared_ptr<Texture>, GpuError> TextureCache::textureForImage(
    GpuContext& context, const QImage& image)
{
    if (image.isNull())
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "null image" });
    const std::string key = "qimage:" + std::to_string(image.cacheKey());
    if (auto texture = find(key))
        return texture;
    auto made = Texture::fromImage(context, image);
    if (!made)
        return std::unexpected(made.error());
    auto texture = std::make_shared<Texture>(std::move(*made));
    insert(key, texture);
    return texture;
}

} // namespace Gpu
