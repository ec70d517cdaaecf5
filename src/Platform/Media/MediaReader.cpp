#include "Platform/Media/MediaReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Media/FfmpegSupport.h"
#include "Platform/Media/MediaReaderConversion.h"
#include "Platform/Media/ScalerCache.h"

struct SharedMediaFile::State {
    std::mutex mutex;
    AVFormatContext* format = nullptr; // guarded by mutex, as everything read through it
    std::string path; // guarded by mutex
    int streamIndex = -1; // guarded by mutex; the one track its readers read

    ~State() { ffmpeg::closeInput(&format); }
};

SharedMediaFile::SharedMediaFile()
    : state(std::make_unique<State>())
{
}

SharedMediaFile::~SharedMediaFile() = default;

std::shared_ptr<SharedMediaFile> SharedMediaFile::make()
{
    return std::shared_ptr<SharedMediaFile>(new SharedMediaFile);
}

struct MediaReader::Impl {
    std::shared_ptr<const MediaAsset> asset;
    MediaTrack track;
    MediaType type = MediaType::Video;

    AVFormatContext* format = nullptr; // the shared file's, when there is one
    std::shared_ptr<SharedMediaFile> sharedFile;
    AVStream* stream = nullptr;
    ffmpeg::CodecContextPtr decoder;
    ffmpeg::PacketPtr packet;
    ffmpeg::FramePtr frame;
    bool demuxEnded = false;

    MediaTime rangeStart = MediaTime::negativeInfinity();
    MediaTime rangeEnd = MediaTime::positiveInfinity();

    std::atomic<MediaReaderStatus> status { MediaReaderStatus::Reading };
    mutable std::mutex errorMutex;
    std::optional<MediaError> error; // guarded by errorMutex

    // Video
    int outWidth = 0;
    int outHeight = 0;
    ScalerCache scaler;
    std::shared_ptr<PixelBufferPool> pool;
    ffmpeg::FramePtr held; // one frame of look-ahead: its duration needs the next frame's time
    MediaTime heldTime;
    bool endReached = false;
    MediaTime nominalFrameDuration;
    // Frames that end by this time are never returned: the decoder drops
    // those no other frame refers to without decoding them.
    MediaTime discardEndingBy = MediaTime::negativeInfinity();
    MediaTime passedFrom = MediaTime::positiveInfinity();
    std::function<void(DecodedPicture)> passedSink;
    std::function<bool()> interrupt;
    bool interruptible = false; // not while a seek finds its landing
    bool interrupted = false;
    // The index gives each key frame's decoding time; with B-pictures it is
    // shown later, by the reorder delay. Learned from the key packets read:
    // their showing times, and the latest delay for those not read yet.
    std::map<int64_t, int64_t> keyFrameShown; // decoding -> showing, stream ticks
    int64_t keyFrameDelay = 0;

    // Audio
    int outRate = 0;
    int outChannels = 0;
    SwrContext* swr = nullptr;
    MediaTime nextOutputTime;
    bool haveOutputTime = false;

    ~Impl()
    {
        swr_free(&swr);
        if (!sharedFile)
            ffmpeg::closeInput(&format);
    }

    void fail(MediaError e)
    {
        std::lock_guard lock(errorMutex);
        if (status.load() != MediaReaderStatus::Reading)
            return;
        error = std::move(e);
        status = MediaReaderStatus::Failed;
    }
    bool reading() const { return status.load() == MediaReaderStatus::Reading; }
    std::optional<MediaError> open(int trackID, const VideoReadSettings& settings = {});
    bool decodeNext(); // into `frame`; false at the end or on failure
    MediaTime frameTime(const AVFrame* f) const
    {
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return ffmpeg::toMediaTime(ts, stream->time_base);
    }
    // Whether the picture in `p` is over by `t` (false when unknown).
    bool endsBy(const AVPacket* p, const MediaTime& t) const
    {
        return t.isNumeric() && p->pts != AV_NOPTS_VALUE && p->duration > 0
            && ffmpeg::toMediaTime(p->pts + p->duration, stream->time_base) <= t;
    }
    std::optional<VideoFrame> convert(const AVFrame* f, MediaTime time, MediaTime duration);
    static DecodedPicture picture(ffmpeg::FramePtr f, MediaTime time, MediaTime duration)
    {
        int64_t bytes = 0;
        for (const AVBufferRef* buffer : f->buf)
            bytes += buffer ? int64_t(buffer->size) : 0;
        return DecodedPicture { std::shared_ptr<const AVFrame>(f.release(),
                                    [](const AVFrame* p) {
                                        AVFrame* owned = const_cast<AVFrame*>(p);
                                        av_frame_free(&owned);
                                    }),
            time, duration, bytes };
    }
    bool seekTo(const MediaTime& time);
    std::optional<int64_t> keyFrameShownBy(int64_t ts) const;
    // The index entry (decoding time) of the key frame shown last by `ts`.
    std::optional<int64_t> keyFrameEntryShownBy(int64_t ts) const;
    std::optional<VideoFrame> decodeKeyFrame(const MediaTime& time);
    std::optional<VideoFrame> decodeNearKeyFrame(const MediaTime& time, int mostPackets);
    // Puts the demuxer at the key frame whose index entry is `entry`.
    bool landAt(int64_t entry);
    bool setUpResampler(const AVFrame* f);
};

std::optional<MediaError> MediaReader::Impl::open(int trackID, const VideoReadSettings& settings)
{
    const MediaTrack* t = asset->track(trackID);
    if (!t || t->mediaType != type)
        return MediaError { MediaErrorKind::NoSuchTrack,
            "No " + std::string(type == MediaType::Video ? "video" : "audio") + " track " + std::to_string(trackID)
                + " in " + asset->path(),
            0 };
    track = *t;
    const unsigned index = static_cast<unsigned>(trackID - 1);
    // A file shared by the key-frame readers of one track: opened by the
    // first of them, and held locked while each reads through it.
    std::unique_lock<std::mutex> shared;
    SharedMediaFile::State* file = nullptr;
    if (settings.sharedFile && settings.keyFramesOnly && type == MediaType::Video) {
        file = settings.sharedFile->state.get();
        shared = std::unique_lock(file->mutex);
        if (file->format && (file->path != asset->path() || file->streamIndex != int(index))) {
            shared.unlock();
            file = nullptr; // another file's or track's: this reader opens its own
        } else {
            sharedFile = settings.sharedFile;
            format = file->format;
        }
    }
    int ret = 0;
    if (!format) {
        // The first reader starts from the probe's demuxer: the file's index is
        // read once.
        format = asset->takeProbedDemuxer();
        if (!format) {
            ret = ffmpeg::openFileInput(&format, asset->path());
            if (ret < 0)
                return ffmpeg::error(MediaErrorKind::CannotOpenFile, "Cannot open " + asset->path(), ret);
            ret = avformat_find_stream_info(format, nullptr);
            if (ret < 0) {
                sharedFile.reset(); // the format is this reader's to close
                return ffmpeg::error(MediaErrorKind::ReadFailed, "Cannot read " + asset->path(), ret);
            }
        }
        if (file) {
            file->format = format;
            file->path = asset->path();
            file->streamIndex = int(index);
        }
    }
    if (index >= format->nb_streams)
        return MediaError { MediaErrorKind::NoSuchTrack, "The file " + asset->path() + " changed since it was opened",
            0 };
    stream = format->streams[index];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = i == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return MediaError { MediaErrorKind::UnsupportedFormat, "No decoder for " + track.codecName, 0 };
    decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    if (type == MediaType::Video) {
        // Frame threads cost about a quarter more processor time than one
        // thread decoding alone (H.264 here: 20 against 16 CPU-s for a 60 s
        // 2560 x 1600 stem), worth it only where one thread cannot keep up.
        // Up to 720p one thread decodes a frame in about a millisecond, and
        // a camera stem's nine frame threads would only add wake-ups.
        // A seek, though, decodes a whole GOP before its frame: at 720p, 250
        // frames from the key frame, that is a quarter of a second alone and
        // half that with frame threads. Where seeks are waited for, only a
        // frame as small as a camera's mask decodes on one thread.
        const int64_t pixels = int64_t(stream->codecpar->width) * stream->codecpar->height;
        const int64_t oneThreadUpTo = settings.favourSeeks ? 640 * 360 : 1280 * 720;
        decoder->thread_count = pixels > 0 && pixels <= oneThreadUpTo ? 1 : 0;
        decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // A key frame read alone gains nothing from frame threads; slices,
        // where a picture has several, still decode side by side.
        if (settings.keyFramesOnly)
            decoder->thread_type = FF_THREAD_SLICE;
    }
    ret = avcodec_open2(decoder.get(), codec, nullptr);
    if (ret < 0)
        return ffmpeg::error(MediaErrorKind::DecoderFailed, "Cannot decode " + track.codecName, ret);
    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    if (type == MediaType::Video) {
        const double fps = track.nominalFrameRate > 0 ? track.nominalFrameRate : 30.0;
        nominalFrameDuration = MediaTime::fromSeconds(1.0 / fps, 90000);
        // The first key frame shows when the stream starts (unless an edit
        // starts the stream after it).
        const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
        if (first && (first->flags & AVINDEX_KEYFRAME) && !(first->flags & AVINDEX_DISCARD_FRAME)
            && first->timestamp != AV_NOPTS_VALUE && stream->start_time != AV_NOPTS_VALUE
            && stream->start_time >= first->timestamp) {
            keyFrameShown[first->timestamp] = stream->start_time;
            keyFrameDelay = stream->start_time - first->timestamp;
        }
    }
    return std::nullopt;
}

bool MediaReader::Impl::decodeNext()
{
    while (reading()) {
        int ret = avcodec_receive_frame(decoder.get(), frame.get());
        if (ret >= 0)
            return true;
        if (ret == AVERROR_EOF)
            return false;
        if (ret == AVERROR_INVALIDDATA)
            continue; // one damaged packet (a file cut mid-write) costs one frame, not the read
        if (ret != AVERROR(EAGAIN)) {
            fail(ffmpeg::error(MediaErrorKind::DecoderFailed, "Cannot decode " + asset->path(), ret));
            return false;
        }
        if (demuxEnded)
            return false;
        if (interruptible && interrupt && interrupt()) {
            interrupted = true;
            return false;
        }
        ret = av_read_frame(format, packet.get());
        if (ret == AVERROR_EOF || (ret < 0 && avio_feof(format->pb))) {
            demuxEnded = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (ret < 0) {
            // A file cut short mid-packet ends here; what was read stays valid.
            demuxEnded = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        // A packet cut short by the end of the file is flagged corrupt: skip it.
        if (packet->stream_index == stream->index && !(packet->flags & AV_PKT_FLAG_CORRUPT)) {
            if (type == MediaType::Video && (packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE
                && packet->dts != AV_NOPTS_VALUE) {
                keyFrameShown[packet->dts] = packet->pts;
                keyFrameDelay = packet->pts - packet->dts;
            }
            if (type == MediaType::Video)
                decoder->skip_frame = endsBy(packet.get(), discardEndingBy) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            ret = avcodec_send_packet(decoder.get(), packet.get());
            if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                fail(ffmpeg::error(MediaErrorKind::DecoderFailed, "Cannot decode " + asset->path(), ret));
                return false;
            }
        }
        av_packet_unref(packet.get());
    }
    return false;
}

namespace {

// The matrix and range a decoded frame is shown with: what its tags say,
// and for untagged frames BT.601 below 720 lines (standard definition) and
// BT.709 from there on.
struct FrameColours {
    MediaReaderConversion::YuvMatrix matrix;
    bool fullRange;
};

FrameColours frameColours(const AVFrame* f)
{
    const bool bt601 = f->colorspace == AVCOL_SPC_SMPTE170M || f->colorspace == AVCOL_SPC_BT470BG
        || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height < 720);
    return { bt601 ? MediaReaderConversion::YuvMatrix::Bt601 : MediaReaderConversion::YuvMatrix::Bt709,
        f->color_range == AVCOL_RANGE_JPEG };
}

} // namespace

std::optional<VideoFrame> MediaReader::Impl::convert(const AVFrame* f, MediaTime time, MediaTime duration)
{
    // 4:2:0 at its own size, what H.264 stems decode to: our own conversion
    // where it is the faster, and always at an odd width, whose last column
    // libswscale leaves unwritten; anything else goes through libswscale.
    const bool own = (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) && f->width == outWidth
        && f->height == outHeight && (MediaReaderConversion::isVectorised() || f->width % 2 != 0);
    SwsContext* sws = nullptr;
    if (!own) {
        const FrameColours colours = frameColours(f);
        sws = scaler.context({ .sourceWidth = f->width,
            .sourceHeight = f->height,
            .sourceFormat = f->format,
            .destinationWidth = outWidth,
            .destinationHeight = outHeight,
            .destinationFormat = AV_PIX_FMT_BGRA,
            .flags = SWS_BICUBIC,
            .threads = 0,
            .sourceColorspace
            = colours.matrix == MediaReaderConversion::YuvMatrix::Bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709,
            .sourceFullRange = colours.fullRange,
            .destinationColorspace = SWS_CS_DEFAULT,
            .destinationFullRange = true });
        if (!sws) {
            fail(MediaError { MediaErrorKind::UnsupportedFormat, "Cannot convert the frames of " + asset->path(), 0 });
            return std::nullopt;
        }
    }
    PixelBuffer image = pool->makeBuffer();
    if (image.isNull()) {
        fail(MediaError { MediaErrorKind::DecoderFailed, "Out of memory for decoded frames", 0 });
        return std::nullopt;
    }
    if (own) {
        const FrameColours colours = frameColours(f);
        MediaReaderConversion::i420ToBgra(
            { f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2] }, f->width, f->height,
            colours.matrix, colours.fullRange, image.data(), static_cast<size_t>(image.bytesPerRow()));
        return VideoFrame { std::move(image), time, duration };
    }
    uint8_t* dst[4] = { image.data(), nullptr, nullptr, nullptr };
    const int dstStride[4] = { image.bytesPerRow(), 0, 0, 0 };
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return VideoFrame { std::move(image), time, duration };
}

std::optional<int64_t> MediaReader::Impl::keyFrameShownBy(int64_t ts) const
{
    const std::optional<int64_t> entry = keyFrameEntryShownBy(ts);
    if (!entry)
        return std::nullopt;
    const auto known = keyFrameShown.find(*entry);
    return known != keyFrameShown.end() ? known->second : *entry + keyFrameDelay;
}

std::optional<int64_t> MediaReader::Impl::keyFrameEntryShownBy(int64_t ts) const
{
    // The index is searched by decoding time: a key frame found there may
    // still show after `ts`, and then the one before it is the one wanted.
    int64_t by = ts;
    while (const AVIndexEntry* entry = avformat_index_get_entry_from_timestamp(stream, by, AVSEEK_FLAG_BACKWARD)) {
        if (!(entry->flags & AVINDEX_KEYFRAME) || entry->timestamp == AV_NOPTS_VALUE)
            return std::nullopt;
        const auto known = keyFrameShown.find(entry->timestamp);
        const int64_t shown = known != keyFrameShown.end() ? known->second : entry->timestamp + keyFrameDelay;
        if (shown <= ts)
            return entry->timestamp;
        if (entry->timestamp >= by)
            return std::nullopt;
        by = entry->timestamp - 1;
    }
    return std::nullopt;
}

std::optional<VideoFrame> MediaReader::Impl::decodeKeyFrame(const MediaTime& time)
{
    // A shared file is read under its lock; the decoding is this reader's.
    std::unique_lock<std::mutex> shared;
    if (sharedFile)
        shared = std::unique_lock(sharedFile->state->mutex);
    const std::optional<int64_t> entry = keyFrameEntryShownBy(ffmpeg::toTicks(time, stream->time_base));
    if (!entry)
        return std::nullopt;
    // The demuxer may land on an earlier key frame than the one asked for
    // (as seekTo() finds): packets are read on, not decoded, up to it.
    auto land = [&] { return landAt(*entry); };
    if (!land())
        return std::nullopt;
    avcodec_flush_buffers(decoder.get());
    demuxEnded = false;
    held.reset();
    endReached = false;
    decoder->skip_frame = AVDISCARD_DEFAULT;
    std::optional<VideoFrame> out;
    constexpr int kMostPacketsRead = 4096;
    for (int read = 0; read < kMostPacketsRead; ++read) {
        if (av_read_frame(format, packet.get()) < 0)
            break;
        const bool ours = packet->stream_index == stream->index && !(packet->flags & AV_PKT_FLAG_CORRUPT);
        if (ours && packet->dts != AV_NOPTS_VALUE && packet->dts > *entry) {
            av_packet_unref(packet.get());
            break; // past it: the index was wrong
        }
        if (!ours || packet->dts != *entry || !(packet->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packet->pts != AV_NOPTS_VALUE) {
            keyFrameShown[packet->dts] = packet->pts;
            keyFrameDelay = packet->pts - packet->dts;
        }
        const MediaTime duration
            = packet->duration > 0 ? ffmpeg::toMediaTime(packet->duration, stream->time_base) : nominalFrameDuration;
        if (shared)
            shared.unlock(); // the packet is this reader's own
        // The key packet alone, then drained: nothing after it is decoded.
        if (avcodec_send_packet(decoder.get(), packet.get()) >= 0 && avcodec_send_packet(decoder.get(), nullptr) >= 0
            && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const MediaTime t = frameTime(frame.get());
            if (t.isNumeric())
                out = convert(frame.get(), t, duration);
        }
        av_packet_unref(packet.get());
        break;
    }
    // A drained decoder takes packets again only once flushed; the reader
    // then stands as after a seek to the key frame, without decoding it
    // (where another reader of the file may have moved on meanwhile, it
    // stands nowhere in particular: it reads key frames only).
    avcodec_flush_buffers(decoder.get());
    if (!sharedFile)
        land();
    if (out)
        rangeStart = out->presentationTime;
    return out;
}

bool MediaReader::Impl::landAt(int64_t entry)
{
    const auto known = keyFrameShown.find(entry);
    const int64_t shown = known != keyFrameShown.end() ? known->second : entry + keyFrameDelay;
    return av_seek_frame(format, stream->index, std::min(entry, shown), AVSEEK_FLAG_BACKWARD) >= 0;
}

std::optional<VideoFrame> MediaReader::Impl::decodeNearKeyFrame(const MediaTime& time, int mostPackets)
{
    const int64_t ts = ffmpeg::toTicks(time, stream->time_base);
    const std::optional<int64_t> entry = keyFrameEntryShownBy(ts);
    if (!entry || !landAt(*entry))
        return std::nullopt;
    // The packets from the key frame on whose decoding comes by `time`:
    // every picture shown by then is among them, with what it refers to.
    std::vector<ffmpeg::PacketPtr> packets;
    bool complete = false;
    constexpr int kMostPacketsRead = 4096;
    for (int read = 0; read < kMostPacketsRead; ++read) {
        if (av_read_frame(format, packet.get()) < 0) {
            complete = !packets.empty(); // the file ends: all there is was read
            break;
        }
        const bool ours = packet->stream_index == stream->index && !(packet->flags & AV_PKT_FLAG_CORRUPT);
        if (!ours || packet->dts == AV_NOPTS_VALUE || (packets.empty() && packet->dts < *entry)) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packets.empty() && (packet->dts != *entry || !(packet->flags & AV_PKT_FLAG_KEY))) {
            av_packet_unref(packet.get());
            break; // not where the index said
        }
        if (packet->dts > ts) {
            av_packet_unref(packet.get());
            complete = true;
            break;
        }
        if (int(packets.size()) == mostPackets) {
            av_packet_unref(packet.get());
            break; // too far from the key frame
        }
        packets.emplace_back(av_packet_clone(packet.get()));
        av_packet_unref(packet.get());
    }
    std::optional<VideoFrame> out;
    if (complete) {
        if (packets.front()->pts != AV_NOPTS_VALUE) {
            keyFrameShown[packets.front()->dts] = packets.front()->pts;
            keyFrameDelay = packets.front()->pts - packets.front()->dts;
        }
        avcodec_flush_buffers(decoder.get());
        // Sent, then drained at once: the frame threads hand each picture
        // out as soon as it is decoded, not once as many packets as there
        // are threads have come in.
        ffmpeg::FramePtr best;
        MediaTime bestTime = MediaTime::invalid();
        MediaTime after = MediaTime::invalid(); // the first frame showing after it
        bool failed = false;
        auto receive = [&] {
            while (true) {
                const int ret = avcodec_receive_frame(decoder.get(), frame.get());
                if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                    return;
                if (ret == AVERROR_INVALIDDATA)
                    continue;
                if (ret < 0) {
                    failed = true;
                    return;
                }
                const MediaTime t = frameTime(frame.get());
                if (!t.isNumeric())
                    continue;
                if (t <= time && (!best || t > bestTime)) {
                    best.reset(av_frame_clone(frame.get()));
                    bestTime = t;
                } else if (t > time && (!after.isNumeric() || t < after)) {
                    after = t;
                }
                av_frame_unref(frame.get());
            }
        };
        for (ffmpeg::PacketPtr& p : packets) {
            decoder->skip_frame = endsBy(p.get(), time) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            while (!failed) {
                const int ret = avcodec_send_packet(decoder.get(), p.get());
                if (ret != AVERROR(EAGAIN))
                    break;
                receive();
            }
            receive();
        }
        decoder->skip_frame = AVDISCARD_DEFAULT;
        if (!failed && avcodec_send_packet(decoder.get(), nullptr) >= 0)
            receive();
        if (best && !failed) {
            MediaTime duration = nominalFrameDuration;
            if (after.isNumeric())
                duration = after - bestTime;
            else if (best->pkt_duration > 0)
                duration = ffmpeg::toMediaTime(best->pkt_duration, stream->time_base);
            out = convert(best.get(), bestTime, duration);
        }
    }
    // A drained decoder takes packets again only once flushed; the reader
    // then stands as after a seek to `time`, with nothing decoded.
    avcodec_flush_buffers(decoder.get());
    demuxEnded = false;
    held.reset();
    endReached = false;
    landAt(*entry);
    if (out)
        rangeStart = time;
    return out;
}

bool MediaReader::Impl::seekTo(const MediaTime& time)
{
    if (!time.isNumeric())
        return false;
    // Land a little early for audio: the decoder needs a frame of overlap.
    // Video lands on the key frame shown last by `time`: a time found in the
    // index by decoding order could land on the key frame after it.
    MediaTime target = time;
    if (type == MediaType::Audio) {
        target = time - MediaTime(1, 10);
    } else if (const std::optional<int64_t> key = keyFrameShownBy(ffmpeg::toTicks(time, stream->time_base))) {
        target = MediaTime::min(time, ffmpeg::toMediaTime(*key, stream->time_base));
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int64_t ts = ffmpeg::toTicks(target, stream->time_base);
        int ret = av_seek_frame(format, stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (ret < 0)
            ret = av_seek_frame(format, stream->index, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        if (ret < 0) {
            fail(ffmpeg::error(MediaErrorKind::ReadFailed, "Cannot seek in " + asset->path(), ret));
            return false;
        }
        avcodec_flush_buffers(decoder.get());
        demuxEnded = false;
        held.reset();
        endReached = false;
        haveOutputTime = false;
        if (swr) {
            swr_free(&swr);
        }
        if (type == MediaType::Audio)
            return true;
        // Video: the index may land after the target (edit lists, B-frames);
        // then seek further back until the first frame is not after it.
        discardEndingBy = MediaTime::negativeInfinity();
        interruptible = false;
        if (!decodeNext())
            return reading();
        const MediaTime first = frameTime(frame.get());
        if (!first.isNumeric() || first <= time || target <= track.timeRange.start) {
            held.reset(av_frame_clone(frame.get()));
            heldTime = first;
            return true;
        }
        target = target - MediaTime(1 << attempt, 1);
    }
    return true;
}

bool MediaReader::Impl::setUpResampler(const AVFrame* f)
{
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, outChannels);
    AVChannelLayout inLayout;
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
        av_channel_layout_default(&inLayout, decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &f->ch_layout);
    int ret = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
        static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (ret >= 0) // downmixes average rather than sum, so they cannot clip
        av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    if (ret < 0 || swr_init(swr) < 0) {
        fail(ffmpeg::error(MediaErrorKind::UnsupportedFormat, "Cannot convert the audio of " + asset->path(), ret));
        return false;
    }
    return true;
}

// --- public ----------------------------------------------------------------

MediaReader::MediaReader(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
MediaReader::~MediaReader() = default;

namespace {

void applyRange(MediaReader::Impl& d, const MediaTimeRange& range)
{
    if (range.isValid()) {
        d.rangeStart = range.start;
        d.rangeEnd = range.end();
    }
}

} // namespace

std::expected<std::unique_ptr<MediaReader>, MediaError> MediaReader::openVideo(
    std::shared_ptr<const MediaAsset> asset, int trackID, VideoReadSettings settings, MediaTimeRange range)
{
    if (!asset)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "No asset", 0 });
    if (settings.width < 0 || settings.height < 0 || settings.width > 16384 || settings.height > 16384)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "Invalid output size", 0 });
    auto d = std::make_unique<Impl>();
    d->asset = std::move(asset);
    d->type = MediaType::Video;
    if (auto e = d->open(trackID, settings))
        return std::unexpected(std::move(*e));
    d->outWidth = settings.width > 0 ? settings.width : d->track.naturalWidth;
    d->outHeight = settings.height > 0 ? settings.height : d->track.naturalHeight;
    if (d->outWidth <= 0 || d->outHeight <= 0)
        return std::unexpected(MediaError { MediaErrorKind::UnsupportedFormat, "The video track has no size", 0 });
    if (settings.pool && settings.pool->width() == d->outWidth && settings.pool->height() == d->outHeight)
        d->pool = std::move(settings.pool);
    else
        d->pool = std::make_shared<PixelBufferPool>(d->outWidth, d->outHeight, 6);
    applyRange(*d, range);
    auto reader = std::unique_ptr<MediaReader>(new MediaReader(std::move(d)));
    if (range.isValid() && range.start > reader->m_impl->track.timeRange.start && !reader->m_impl->sharedFile)
        reader->m_impl->seekTo(range.start);
    if (!reader->m_impl->reading() && reader->m_impl->status.load() == MediaReaderStatus::Failed)
        return std::unexpected(*reader->error());
    return reader;
}

std::expected<std::unique_ptr<MediaReader>, MediaError> MediaReader::openAudio(
    std::shared_ptr<const MediaAsset> asset, int trackID, AudioReadSettings settings, MediaTimeRange range)
{
    if (!asset)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "No asset", 0 });
    if (settings.sampleRate < 0 || settings.sampleRate > 768000 || settings.channels < 0 || settings.channels > 8)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "Invalid audio output format", 0 });
    auto d = std::make_unique<Impl>();
    d->asset = std::move(asset);
    d->type = MediaType::Audio;
    if (auto e = d->open(trackID))
        return std::unexpected(std::move(*e));
    d->outRate = settings.sampleRate > 0 ? settings.sampleRate : d->track.sampleRate;
    d->outChannels = settings.channels > 0 ? settings.channels : d->track.channelCount;
    if (d->outRate <= 0 || d->outChannels <= 0)
        return std::unexpected(MediaError { MediaErrorKind::UnsupportedFormat, "The audio track has no format", 0 });
    // Audio ends exactly where the track does: the encoder's last packet is
    // padded to a whole AAC frame, and only the track's duration says where
    // the real samples stop (and its start where priming ends).
    d->rangeStart = d->track.timeRange.start;
    d->rangeEnd = d->track.timeRange.end();
    if (range.isValid()) {
        d->rangeStart = MediaTime::max(range.start, d->rangeStart);
        d->rangeEnd = MediaTime::min(range.end(), d->rangeEnd);
    }
    auto reader = std::unique_ptr<MediaReader>(new MediaReader(std::move(d)));
    if (range.isValid() && range.start > reader->m_impl->track.timeRange.start)
        reader->m_impl->seekTo(range.start);
    if (reader->m_impl->status.load() == MediaReaderStatus::Failed)
        return std::unexpected(*reader->error());
    return reader;
}

const MediaTrack& MediaReader::track() const
{
    return m_impl->track;
}
const std::shared_ptr<const MediaAsset>& MediaReader::asset() const
{
    return m_impl->asset;
}
int MediaReader::outputWidth() const
{
    return m_impl->outWidth;
}
int MediaReader::outputHeight() const
{
    return m_impl->outHeight;
}
int MediaReader::outputSampleRate() const
{
    return m_impl->outRate;
}
int MediaReader::outputChannelCount() const
{
    return m_impl->outChannels;
}

std::optional<VideoFrame> MediaReader::nextVideoFrame()
{
    return nextVideoFrame(MediaTime::negativeInfinity());
}

std::optional<VideoFrame> MediaReader::nextVideoFrame(const MediaTime& skipEndingBy)
{
    Impl* d = m_impl.get();
    if (d->type != MediaType::Video || !d->reading() || d->sharedFile)
        return std::nullopt;
    auto complete = [d]() -> std::optional<VideoFrame> {
        MediaReaderStatus expected = MediaReaderStatus::Reading;
        d->status.compare_exchange_strong(expected, MediaReaderStatus::Completed);
        return std::nullopt;
    };
    if (d->endReached)
        return complete();
    d->interrupted = false;
    d->interruptible = true;
    const MediaTime skipTo = MediaTime::max(d->rangeStart, skipEndingBy);
    d->discardEndingBy = d->passedSink ? MediaTime::min(skipTo, d->passedFrom) : skipTo;
    while (true) {
        if (!d->decodeNext()) {
            if (!d->reading() || d->interrupted)
                return std::nullopt;
            if (d->held && d->heldTime < d->rangeEnd) {
                MediaTime duration = d->nominalFrameDuration;
                if (d->held->pkt_duration > 0)
                    duration = ffmpeg::toMediaTime(d->held->pkt_duration, d->stream->time_base);
                ffmpeg::FramePtr last = std::move(d->held);
                d->endReached = true;
                return d->convert(last.get(), d->heldTime, duration);
            }
            return complete();
        }
        MediaTime t = d->frameTime(d->frame.get());
        if (!t.isNumeric())
            t = d->held ? d->heldTime + d->nominalFrameDuration : MediaTime::zero();
        if (d->held && t <= d->heldTime)
            continue; // a repeated or out-of-order time: keep the first
        if (!d->held || t <= d->rangeStart) {
            // Either the first frame, or the held one is over before the range starts.
            if (d->held && d->passedSink && d->heldTime >= d->passedFrom)
                d->passedSink(d->picture(std::move(d->held), d->heldTime, t - d->heldTime));
            d->held.reset(av_frame_clone(d->frame.get()));
            d->heldTime = t;
            continue;
        }
        ffmpeg::FramePtr out = std::move(d->held);
        const MediaTime outTime = d->heldTime;
        d->held.reset(av_frame_clone(d->frame.get()));
        d->heldTime = t;
        if (outTime >= d->rangeEnd)
            return complete();
        if (t >= d->rangeEnd)
            d->endReached = true;
        if (t <= skipEndingBy) {
            if (d->passedSink && outTime >= d->passedFrom)
                d->passedSink(d->picture(std::move(out), outTime, t - outTime));
            if (d->endReached)
                return complete();
            continue;
        }
        return d->convert(out.get(), outTime, t - outTime);
    }
}

void MediaReader::setPassedPictureSink(const MediaTime& from, std::function<void(DecodedPicture)> sink)
{
    m_impl->passedFrom = sink ? from : MediaTime::positiveInfinity();
    m_impl->passedSink = std::move(sink);
}

std::optional<VideoFrame> MediaReader::convert(const DecodedPicture& picture)
{
    if (m_impl->type != MediaType::Video || !picture.planes)
        return std::nullopt;
    return m_impl->convert(picture.planes.get(), picture.presentationTime, picture.duration);
}

void MediaReader::reserveFrames(int count)
{
    if (m_impl->pool)
        m_impl->pool->reserve(count);
}

std::optional<AudioSampleBuffer> MediaReader::nextAudioBuffer()
{
    Impl* d = m_impl.get();
    if (d->type != MediaType::Audio || !d->reading())
        return std::nullopt;
    while (true) {
        if (d->endReached || !d->decodeNext()) {
            if (!d->reading())
                return std::nullopt;
            // Samples still inside the resampler.
            if (d->swr && d->haveOutputTime) {
                const int pending = swr_get_out_samples(d->swr, 0);
                if (pending > 0) {
                    AudioSampleBuffer out(
                        AudioSampleFormat::Float32, d->outRate, d->outChannels, pending, d->nextOutputTime);
                    uint8_t* dst = reinterpret_cast<uint8_t*>(out.floatSamples().data());
                    const int got = swr_convert(d->swr, &dst, pending, nullptr, 0);
                    swr_free(&d->swr);
                    if (got > 0) {
                        std::vector<float> samples(
                            out.floatSamples().begin(), out.floatSamples().begin() + int64_t(got) * d->outChannels);
                        d->endReached = true;
                        return AudioSampleBuffer::fromFloat(samples, d->outRate, d->outChannels, d->nextOutputTime);
                    }
                }
            }
            MediaReaderStatus expected = MediaReaderStatus::Reading;
            d->status.compare_exchange_strong(expected, MediaReaderStatus::Completed);
            return std::nullopt;
        }
        AVFrame* f = d->frame.get();
        const int inRate = f->sample_rate;
        if (inRate <= 0 || f->nb_samples <= 0)
            continue;
        MediaTime t = d->frameTime(f);
        if (!t.isNumeric())
            t = d->haveOutputTime ? d->nextOutputTime : MediaTime::zero();
        // Trim to the range, to the sample.
        int64_t first = 0;
        int64_t last = f->nb_samples;
        if (d->rangeStart.isNumeric() && t < d->rangeStart)
            first = (d->rangeStart - t).convertScale(inRate, MediaTimeRounding::NearestHalfAwayFromZero).value();
        if (d->rangeEnd.isNumeric()) {
            const int64_t toEnd = (d->rangeEnd - t).convertScale(inRate).value();
            if (toEnd < last) {
                last = std::max<int64_t>(toEnd, 0);
                d->endReached = true;
            }
        }
        if (first >= last)
            continue;
        if (!d->swr && !d->setUpResampler(f))
            return std::nullopt;
        if (!d->haveOutputTime) {
            d->nextOutputTime = (t + MediaTime(first, inRate)).convertScale(d->outRate);
            d->haveOutputTime = true;
        }
        const int inCount = static_cast<int>(last - first);
        const int capacity = swr_get_out_samples(d->swr, inCount);
        std::vector<float> samples(static_cast<size_t>(std::max(capacity, 0)) * d->outChannels);
        uint8_t* dst = reinterpret_cast<uint8_t*>(samples.data());
        const int bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
        const uint8_t* in[AV_NUM_DATA_POINTERS] = {};
        for (int ch = 0; ch < AV_NUM_DATA_POINTERS && f->extended_data && ch < (planar ? f->ch_layout.nb_channels : 1);
             ++ch)
            in[ch] = f->extended_data[ch] + first * bytesPerSample * (planar ? 1 : f->ch_layout.nb_channels);
        const int got = swr_convert(d->swr, &dst, capacity, in, inCount);
        if (got < 0) {
            d->fail(
                ffmpeg::error(MediaErrorKind::DecoderFailed, "Cannot convert the audio of " + d->asset->path(), got));
            return std::nullopt;
        }
        if (got == 0)
            continue;
        samples.resize(static_cast<size_t>(got) * d->outChannels);
        AudioSampleBuffer out = AudioSampleBuffer::fromFloat(samples, d->outRate, d->outChannels, d->nextOutputTime);
        d->nextOutputTime = d->nextOutputTime + MediaTime(got, d->outRate);
        return out;
    }
}

bool MediaReader::seek(const MediaTime& time)
{
    Impl* d = m_impl.get();
    const MediaReaderStatus s = d->status.load();
    if (s == MediaReaderStatus::Failed || s == MediaReaderStatus::Cancelled || !time.isNumeric() || d->sharedFile)
        return false;
    d->status = MediaReaderStatus::Reading;
    d->rangeStart = time;
    return d->seekTo(time);
}

void MediaReader::setInterruptPredicate(std::function<bool()> interrupted)
{
    m_impl->interrupt = std::move(interrupted);
}

bool MediaReader::wasInterrupted() const
{
    return m_impl->interrupted;
}

std::optional<MediaTime> MediaReader::pendingFrameTime() const
{
    if (!m_impl->held)
        return std::nullopt;
    return m_impl->heldTime;
}

std::optional<VideoFrame> MediaReader::readKeyFrame(const MediaTime& time)
{
    Impl* d = m_impl.get();
    const MediaReaderStatus s = d->status.load();
    if (d->type != MediaType::Video || !d->stream || !time.isNumeric() || s == MediaReaderStatus::Failed
        || s == MediaReaderStatus::Cancelled)
        return std::nullopt;
    d->status = MediaReaderStatus::Reading;
    return d->decodeKeyFrame(time);
}

std::optional<VideoFrame> MediaReader::readNearKeyFrame(const MediaTime& time, int mostPackets)
{
    Impl* d = m_impl.get();
    const MediaReaderStatus s = d->status.load();
    if (d->type != MediaType::Video || !d->stream || !time.isNumeric() || mostPackets < 1
        || s == MediaReaderStatus::Failed || s == MediaReaderStatus::Cancelled || d->sharedFile)
        return std::nullopt;
    d->status = MediaReaderStatus::Reading;
    return d->decodeNearKeyFrame(time, mostPackets);
}

std::optional<MediaTime> MediaReader::keyFrameAtOrBefore(const MediaTime& time) const
{
    const Impl* d = m_impl.get();
    if (d->type != MediaType::Video || !d->stream || !time.isNumeric())
        return std::nullopt;
    std::unique_lock<std::mutex> shared;
    if (d->sharedFile)
        shared = std::unique_lock(d->sharedFile->state->mutex);
    const std::optional<int64_t> key = d->keyFrameShownBy(ffmpeg::toTicks(time, d->stream->time_base));
    if (!key)
        return std::nullopt;
    return ffmpeg::toMediaTime(*key, d->stream->time_base);
}

MediaReaderStatus MediaReader::status() const
{
    return m_impl->status.load();
}

std::optional<MediaError> MediaReader::error() const
{
    std::lock_guard lock(m_impl->errorMutex);
    return m_impl->error;
}

void MediaReader::cancelReading()
{
    MediaReaderStatus expected = MediaReaderStatus::Reading;
    m_impl->status.compare_exchange_strong(expected, MediaReaderStatus::Cancelled);
}
