/*
 * Opens a media file with FFmpeg, describes its video and audio streams as tracks, and shares one
 * asset among callers that ask for the same unchanged file. open() looks the path up in g_probed
 * and returns the live asset, waits for a probe already under way, or probes and publishes the
 * result. Finished assets are held there weakly, so the callers decide how long they live. The
 * demuxer used for probing stays with the asset until takeProbedDemuxer() hands it out or the
 * destructor closes it.
 */
#include "Platform/Media/MediaAsset.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <utility>

#include "Platform/Media/FfmpegSupport.h"

namespace {

int rotationOf(const AVStream* st)
{
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // av_display_rotation_get is counter-clockwise; we state the clockwise turn.
    const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(ccw))
        return 0;
    // Rounds to the nearest quarter turn, then brings it into 0 to 270. A counter-clockwise 90
    // gives -90, which becomes 270; a counter-clockwise -90 gives 90.
    int cw = static_cast<int>(std::lround(-ccw / 90.0)) * 90;
    cw %= 360;
    if (cw < 0)
        cw += 360;
    return cw;
}

using Probe = std::expected<std::shared_ptr<const MediaAsset>, MediaError>;

using FileIdentity = MediaAsset::FileIdentity;

// Device and inode tell a replaced file from the old one; size and the two times, in nanoseconds,
// tell one changed in place. Nothing is returned when the file cannot be examined.
std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity { std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
        std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec };
}

// The files probed, by path: the probe under way, or the asset it made for
// as long as anyone holds it.
struct Probed {
    FileIdentity identity;
    // Tells a probe's own entry from one that a later open() of the same path put in its place.
    std::uint64_t number = 0;
    std::shared_future<Probe> probing; // valid while under way
    std::weak_ptr<const MediaAsset> asset;
};

std::mutex g_probedMutex;
std::map<std::string, Probed> g_probed; // guarded by g_probedMutex
std::uint64_t g_probes = 0; // guarded by g_probedMutex

} // namespace

std::expected<std::shared_ptr<const MediaAsset>, MediaError> MediaAsset::open(const std::string& path)
{
    ffmpeg::configureLogging();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::unexpected(MediaError { MediaErrorKind::CannotOpenFile, "No media file at " + path, 0 });
    const std::optional<FileIdentity> identity = identityOf(path);
    // Without an identity a later change could not be noticed, so the asset is probed for this
    // caller alone and not registered.
    if (!identity)
        return probe(path, identity);
    std::promise<Probe> promise;
    std::uint64_t number = 0;
    {
        std::unique_lock lock(g_probedMutex);
        // An entry whose identity differs describes an earlier state of the file; it is passed
        // over and replaced below.
        if (auto found = g_probed.find(path); found != g_probed.end() && found->second.identity == *identity) {
            if (std::shared_ptr<const MediaAsset> asset = found->second.asset.lock())
                return asset;
            if (found->second.probing.valid()) {
                std::shared_future<Probe> probing = found->second.probing;
                // Released before waiting: the probing thread needs this mutex to store its result
                // before it fulfils the promise.
                lock.unlock();
                return probing.get();
            }
        }
        // Drops entries with neither a running probe nor a living asset, so the map does not keep
        // growing with paths no longer in use.
        std::erase_if(
            g_probed, [](const auto& entry) { return !entry.second.probing.valid() && entry.second.asset.expired(); });
        number = ++g_probes;
        g_probed[path] = Probed { *identity, number, promise.get_future().share(), {} };
    }
    // Runs without the lock, so other files can be opened meanwhile; callers for this one wait on
    // the shared future.
    Probe probed = probe(path, identity);
    {
        std::lock_guard lock(g_probedMutex);
        // If the file changed during the probe, another caller may have replaced the entry; the
        // number then differs and the newer entry is left alone.
        if (auto mine = g_probed.find(path); mine != g_probed.end() && mine->second.number == number) {
            if (probed) {
                mine->second.asset = *probed;
                // The future's result owns the asset strongly. Letting go of it here leaves only
                // the weak pointer, so the asset can expire.
                mine->second.probing = {};
            } else {
                g_probed.erase(mine); // a failure is tried again next time
            }
        }
    }
    // Comes after the map is updated and also on failure, so callers already waiting receive the
    // same error.
    promise.set_value(probed);
    return probed;
}

std::expected<std::shared_ptr<const MediaAsset>, MediaError> MediaAsset::probe(
    const std::string& path, const std::optional<FileIdentity>& identity)
{
    AVFormatContext* fmt = nullptr;
    int ret = ffmpeg::openFileInput(&fmt, path);
    if (ret < 0)
        return std::unexpected(ffmpeg::error(MediaErrorKind::UnsupportedFormat, "Cannot open " + path, ret));
    // Closes the demuxer on an early return; release() at the end passes it to the asset instead.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(
        fmt, [](AVFormatContext* f) { ffmpeg::closeInput(&f); });
    ret = avformat_find_stream_info(fmt, nullptr);
    if (ret < 0)
        return std::unexpected(ffmpeg::error(MediaErrorKind::UnsupportedFormat, "Cannot read " + path, ret));

    auto asset = std::shared_ptr<MediaAsset>(new MediaAsset());
    asset->m_path = path;
    const MediaTime formatDuration
        = fmt->duration != AV_NOPTS_VALUE ? MediaTime(fmt->duration, AV_TIME_BASE) : MediaTime::zero();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // Cover art is stored as a video stream but is a single picture, not a playable track.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        MediaTrack t;
        // Derived from the stream index, so skipped streams leave gaps: with video, data and audio
        // at 0, 1 and 2, the track IDs are 1 and 3.
        t.trackID = static_cast<int>(i) + 1;
        t.mediaType = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio;
        t.codecName = avcodec_get_name(par->codec_id);
        if (t.mediaType == MediaType::Video) {
            t.naturalWidth = par->width;
            t.naturalHeight = par->height;
            t.rotationDegrees = rotationOf(st);
            // Prefers the average rate and falls back to r_frame_rate; if neither is usable the
            // rate is stated as 0.
            AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            t.nominalFrameRate = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 0;
        } else {
            t.sampleRate = par->sample_rate;
            t.channelCount = par->ch_layout.nb_channels;
        }
        MediaTime start = ffmpeg::toMediaTime(st->start_time, st->time_base);
        if (!start.isNumeric())
            start = MediaTime::zero();
        MediaTime duration = ffmpeg::toMediaTime(st->duration, st->time_base);
        // A stream without a usable duration gets what the container's leaves after its start: 10
        // s with a start of 2 s gives 8 s. The result is kept from going below zero.
        if (!duration.isNumeric() || duration <= MediaTime::zero())
            duration = formatDuration - start;
        if (duration < MediaTime::zero())
            duration = MediaTime::zero();
        if (t.mediaType == MediaType::Audio && start < MediaTime::zero()) {
            // Encoder priming before zero (fragmented files carry it as
            // negative times): not part of the track's media.
            duration = duration + start;
            // The end stays where it was: a start of -0.02 s with a duration of 10.02 s becomes 0
            // and 10 s.
            start = MediaTime::zero();
        }
        t.timeRange = MediaTimeRange(start, duration);
        t.estimatedDataRate = par->bit_rate;
        // The asset lasts until its latest track end, which need not belong to the longest track.
        asset->m_duration = MediaTime::max(asset->m_duration, t.timeRange.end());
        asset->m_tracks.push_back(std::move(t));
    }
    asset->m_probedDemuxer = guard.release();
    asset->m_identity = identity;
    return std::shared_ptr<const MediaAsset>(std::move(asset));
}

MediaAsset::~MediaAsset()
{
    // closeInput() ignores null, so nothing happens here once the demuxer has been taken.
    ffmpeg::closeInput(&m_probedDemuxer);
}

AVFormatContext* MediaAsset::takeProbedDemuxer() const
{
    AVFormatContext* demuxer = nullptr;
    {
        std::lock_guard lock(m_demuxerMutex);
        // Exchanged under the lock, so only one caller gets the demuxer and later ones get null.
        // That caller owns it and must close it.
        demuxer = std::exchange(m_probedDemuxer, nullptr);
    }
    // The demuxer describes the file as it was when probed. If the file has since changed,
    // vanished or never had an identity, it is closed and the caller gets null.
    if (demuxer && (!m_identity || identityOf(m_path) != m_identity))
        ffmpeg::closeInput(&demuxer);
    return demuxer;
}

std::vector<MediaTrack> MediaAsset::tracks(MediaType type) const
{
    std::vector<MediaTrack> out;
    for (const MediaTrack& t : m_tracks)
        if (t.mediaType == type)
            out.push_back(t);
    return out;
}

// The pointer leads into m_tracks, so it must not outlive the asset; null when no track has this
// ID.
const MediaTrack* MediaAsset::track(int trackID) const
{
    for (const MediaTrack& t : m_tracks)
        if (t.trackID == trackID)
            return &t;
    return nullptr;
}

// First means lowest stream index, since probe() adds tracks in stream order.
const MediaTrack* MediaAsset::firstTrack(MediaType type) const
{
    for (const MediaTrack& t : m_tracks)
        if (t.mediaType == type)
            return &t;
    return nullptr;
}
