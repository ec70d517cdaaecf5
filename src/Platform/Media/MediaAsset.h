// A media file opened for inspection: its tracks with their sizes, time
// ranges, frame rates and display rotation. Any number of readers (one per
// track, per composition segment, per thumbnail) can be opened on it from any
// thread. Immutable but for the probe's demuxer, which the first reader takes
// (until then the asset holds the file open); thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/MediaTypes.h"

struct AVFormatContext;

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
    //
    // A file is probed once while it stays the same file unchanged (device,
    // inode, size and times): an asset still held anywhere is handed out
    // again, and an open that comes while another probes the same file waits
    // for that probe. A recording's stems in fragments are read header by
    // header, thousands of them for a long take, and every rebuild of a
    // composition opens them all again.
    static std::expected<std::shared_ptr<const MediaAsset>, MediaError> open(const std::string& path);

    ~MediaAsset();
    MediaAsset(const MediaAsset&) = delete;
    MediaAsset& operator=(const MediaAsset&) = delete;

    const std::string& path() const { return m_path; }
    const std::vector<MediaTrack>& tracks() const { return m_tracks; }
    std::vector<MediaTrack> tracks(MediaType type) const;
    const MediaTrack* track(int trackID) const;
    // The first track of a type, or null.
    const MediaTrack* firstTrack(MediaType type) const;
    // The end of the longest track.
    MediaTime duration() const { return m_duration; }

    // The demuxer the probe opened, its streams found, for a reader to start
    // from instead of opening the file again; null once taken, and when the
    // file at the path is no longer the one probed (a reader opened then
    // sees what is there now). The taker closes it (ffmpeg::closeInput).
    AVFormatContext* takeProbedDemuxer() const;

    // What tells one file from another, and a file from itself after a change.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

private:
    MediaAsset() = default;
    static std::expected<std::shared_ptr<const MediaAsset>, MediaError> probe(
        const std::string& path, const std::optional<FileIdentity>& identity);

    std::string m_path;
    std::vector<MediaTrack> m_tracks;
    MediaTime m_duration = MediaTime::zero();
    mutable std::mutex m_demuxerMutex;
    mutable AVFormatContext* m_probedDemuxer = nullptr; // guarded by m_demuxerMutex
    std::optional<FileIdentity> m_identity; // of the file probed
};
