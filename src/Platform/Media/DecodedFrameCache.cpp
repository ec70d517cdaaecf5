/*
 * Keeps two structures in step: a map from file and track to frames ordered by start time, which
 * answers lookups, and a list in order of use, which decides what to drop. Each entry stores its
 * own list position and m_bytes sums the entries' sizes, so removing a frame has to update all
 * three.
 */
#include <algorithm>

#include "Platform/Media/DecodedFrameCache.h"

namespace {

int64_t bytesOf(const PixelBuffer& image)
{
    // Widened before multiplying, so the product is not computed in int.
    return image.isNull() ? 0 : int64_t(image.bytesPerRow()) * image.height();
}

} // namespace

DecodedFrameCache::DecodedFrameCache(int64_t byteLimit)
    : m_byteLimit(std::max<int64_t>(byteLimit, 0))
{
}

std::optional<VideoFrame> DecodedFrameCache::find(const std::string& path, int trackID, const MediaTime& t)
{
    auto source = m_frames.find({ path, trackID });
    if (source == m_frames.end() || source->second.empty())
        return std::nullopt;
    // The last frame starting at or before t.
    auto it = source->second.upper_bound(t);
    // upper_bound gives the first frame starting after t, so the candidate is the one before it.
    // With 40 ms frames at 0, 40 and 80, t = 50 steps back from 80 to 40; t = 130 steps back to
    // 80, which ended at 120, so nothing is found.
    if (it == source->second.begin())
        return std::nullopt;
    --it;
    const VideoFrame& frame = it->second.frame;
    if (!(t < frame.presentationTime + frame.duration))
        return std::nullopt;
    // splice relinks the node without invalidating iterators, so the entry's `used` stays good.
    m_lru.splice(m_lru.begin(), m_lru, it->second.used);
    return frame;
}

void DecodedFrameCache::insert(const std::string& path, int trackID, const VideoFrame& frame)
{
    const int64_t size = bytesOf(frame.image);
    if (size == 0 || size > m_byteLimit || !frame.presentationTime.isNumeric() || !frame.duration.isPositive())
        return;
    const Source key { path, trackID };
    // The old frame goes first, since emplace would leave an existing start untouched. erase() may
    // also remove the emptied source, hence the new lookup below.
    if (auto source = m_frames.find(key); source != m_frames.end())
        if (auto old = source->second.find(frame.presentationTime); old != source->second.end())
            erase(source, old);
    auto source = m_frames.try_emplace(key).first;
    m_lru.emplace_front(key, frame.presentationTime);
    source->second.emplace(frame.presentationTime, Entry { frame, size, m_lru.begin() });
    m_bytes += size;
    // Stops before reaching the new frame at the front, whose size alone fits the limit.
    while (m_bytes > m_byteLimit && !m_lru.empty()) {
        const auto& [oldestSource, oldestStart] = m_lru.back();
        auto s = m_frames.find(oldestSource);
        erase(s, s->second.find(oldestStart));
    }
}

void DecodedFrameCache::erase(
    std::map<Source, std::map<MediaTime, Entry>>::iterator source, std::map<MediaTime, Entry>::iterator it)
{
    m_bytes -= it->second.bytes;
    m_lru.erase(it->second.used);
    source->second.erase(it);
    if (source->second.empty())
        m_frames.erase(source);
}

void DecodedFrameCache::keepOnly(const std::vector<std::pair<std::string, int>>& keep)
{
    // Collected first: erasing from m_frames inside the range loop would invalidate its iterator.
    std::vector<Source> drop;
    for (const auto& [source, frames] : m_frames)
        if (std::find(keep.begin(), keep.end(), source) == keep.end())
            drop.push_back(source);
    for (const Source& source : drop) {
        auto it = m_frames.find(source);
        for (auto& [start, entry] : it->second) {
            m_bytes -= entry.bytes;
            m_lru.erase(entry.used);
        }
        m_frames.erase(it);
    }
}

void DecodedFrameCache::clear()
{
    m_frames.clear();
    m_lru.clear();
    m_bytes = 0;
}
