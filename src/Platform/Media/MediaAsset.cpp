#include "Platform/Media/MediaAsset.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>
#include <filesystem>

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
    int cw = static_cast<int>(std::lround(-ccw / 90.0)) * 90;
    cw %= 360;
    if (cw < 0)
        cw += 360;
    return cw;
}

} // namespace

std::expected<std::shared_ptr<const MediaAsset>, MediaError> MediaAsset::open(const std::string& path)
{
    ffmpeg::configureLogging();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::unexpected(MediaError { MediaErrorKind::CannotOpenFile, "No media file at " + path, 0 });
    AVFormatContext* fmt = nullptr;
    int ret = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (ret < 0)
        return std::unexpected(ffmpeg::error(MediaErrorKind::UnsupportedFormat, "Cannot open " + path, ret));
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(
        fmt, [](AVFormatContext* f) { avformat_close_input(&f); });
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
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        MediaTrack t;
        t.trackID = static_cast<int>(i) + 1;
        t.mediaType = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::Video : MediaType::Audio;
        t.codecName = avcodec_get_name(par->codec_id);
        if (t.mediaType == MediaType::Video) {
            t.naturalWidth = par->width;
            t.naturalHeight = par->height;
            t.rotationDegrees = rotationOf(st);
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
        if (!duration.isNumeric() || duration <= MediaTime::zero())
            duration = formatDuration - start;
        if (duration < MediaTime::zero())
            duration = MediaTime::zero();
        if (t.mediaType == MediaType::Audio && start < MediaTime::zero()) {
            // Encoder priming before zero (fragmented files carry it as
            // negative times): not part of the track's media.
            duration = duration + start;
            start = MediaTime::zero();
        }
        t.timeRange = MediaTimeRange(start, duration);
        t.estimatedDataRate = par->bit_rate;
        asset->m_duration = MediaTime::max(asset->m_duration, t.timeRange.end());
        asset->m_tracks.push_back(std::move(t));
    }
    return std::shared_ptr<const MediaAsset>(std::move(asset));
}

std::vector<MediaTrack> MediaAsset::tracks(MediaType type) const
{
    std::vector<MediaTrack> out;
    for (const MediaTrack& t : m_tracks)
        if (t.mediaType == type)
            out.push_back(t);
    return out;
}

const MediaTrack* MediaAsset::track(int trackID) const
{
    for (const MediaTrack& t : m_tracks)
        if (t.trackID == trackID)
            return &t;
    return nullptr;
}

const MediaTrack* MediaAsset::firstTrack(MediaType type) const
{
    for (const MediaTrack& t : m_tracks)
        if (t.mediaType == type)
            return &t;
    return nullptr;
}
