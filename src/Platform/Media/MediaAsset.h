// A media file opened for inspection: its tracks with their sizes, time
// ranges, frame rates and display rotation. Holds no open file once made, so
// any number of readers (one per track, per composition segment, per
// thumbnail) can be opened on it from any thread. Immutable; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/MediaTypes.h"

struct MediaTrack {
    int trackID = 0; // 1-based and stable for the file; 0 never names a track
    MediaType mediaType = MediaType::Video;
    std::string codecName; // "h264", "aac", ...

    // Video
    int naturalWidth = 0; // pixels as stored, before rotation
    int naturalHeight = 0;
    int rotationDegrees = 0; // clockwise turn to show the picture upright: 0, 90, 180 or 270
    double nominalFrameRate = 0;

    // Audio
    int sampleRate = 0;
    int channelCount = 0;

    // Where the track's media lies on the file's timeline.
    MediaTimeRange timeRange;
    int64_t estimatedDataRate = 0; // bits per second, 0 when unknown
};

class MediaAsset {
public:
    // Opens and probes `path`. Fails with CannotOpenFile for a missing or
    // unreadable file and UnsupportedFormat for one that is not media.
    static std::expected<std::shared_ptr<const MediaAsset>, MediaError> open(const std::string& path);

    const std::string& path() const { return m_path; }
    const std::vector<MediaTrack>& tracks() const { return m_tracks; }
    std::vector<MediaTrack> tracks(MediaType type) const;
    const MediaTrack* track(int trackID) const;
    // The first track of a type, or null.
    const MediaTrack* firstTrack(MediaType type) const;
    // The end of the longest track.
    MediaTime duration() const { return m_duration; }

private:
    std::string m_path;
    std::vector<MediaTrack> m_tracks;
    MediaTime m_duration = MediaTime::zero();
};
