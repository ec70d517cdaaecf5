// Decoded source frames kept around the playhead, so that a scrub that comes
// back over frames it has shown, or a redraw of one, finds them without
// decoding again. Frames are held by file, track and their own display
// interval on the file's timeline, and the cache holds at most a set number
// of bytes of pixels: adding beyond that drops the least recently used
// frames first.
//
// Used from one thread at a time (the player's render thread). The frames
// handed out share their pixels with the cache; nobody writes them.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Media/MediaReader.h"

class DecodedFrameCache {
public:
    explicit DecodedFrameCache(int64_t byteLimit);

    // The frame of `path`'s track `trackID` showing at source time `t`, or
    // nothing; a frame found counts as just used.
    std::optional<VideoFrame> find(const std::string& path, int trackID, const MediaTime& t);
    // Keeps `frame` (a frame with the same start replaces the one kept),
    // then drops the least recently used frames until the bytes are within
    // the limit. A frame larger than the whole limit is not kept.
    void insert(const std::string& path, int trackID, const VideoFrame& frame);
    // Drops the frames of every (file, track) not in `keep`.
    void keepOnly(const std::vector<std::pair<std::string, int>>& keep);
    void clear();

    int64_t bytes() const { return m_bytes; }
    int64_t byteLimit() const { return m_byteLimit; }
    std::size_t frameCount() const { return m_lru.size(); }

private:
    using Source = std::pair<std::string, int>;
    struct Entry {
        VideoFrame frame;
        int64_t bytes = 0;
        std::list<std::pair<Source, MediaTime>>::iterator used;
    };
    void erase(std::map<Source, std::map<MediaTime, Entry>>::iterator source, std::map<MediaTime, Entry>::iterator it);

    int64_t m_byteLimit;
    int64_t m_bytes = 0;
    std::map<Source, std::map<MediaTime, Entry>> m_frames; // by start time
    std::list<std::pair<Source, MediaTime>> m_lru; // most recently used first
};
