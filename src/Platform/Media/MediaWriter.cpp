#include "Platform/Media/MediaWriter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numeric>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/Media/FfmpegSupport.h"
#include "Platform/Media/MediaWriterConversion.h"
#include "Platform/Media/MovieFragments.h"
#include "Platform/Media/ScalerCache.h"

// Odd frame sizes: H.264 with 4:2:0 chroma can only crop whole chroma
// samples (two luma pixels) in its SPS, so an odd width or height cannot be
// signalled exactly. Such frames are encoded one pixel wider/taller, the last
// column/row repeated, so no picture content is lost; the file's frame size
// is then the even size.

namespace {

using namespace std::chrono_literals;

constexpr AVRational kVideoTimeBase { 1, 90000 }; // divisible by 24, 25, 30, 50, 60 and 600
constexpr int kMaxSide = 16384;
// A warm-up encodes one picture again and again, at times one tick apart,
// until this many of its packets have come out of the encoder (its frame
// threads have each been through a picture), at most kMaxWarmUpFrames times.
// Repeats of one picture cost the encoder and its rate control next to
// nothing: the session's first second still comes out at the asked bit rate.
constexpr int kWarmUpPackets = 4;
constexpr int kMaxWarmUpFrames = 64;
// Throw-away pictures one frame apart just before 0 that lead from a warm-up
// to the session: x264 derives the decoding times of its first pictures from
// the times of the ones before them, and with these the session's come out
// as in a file without a warm-up (any gap there would lengthen the track).
// At least the encoder's B-frame delay.
constexpr int kWarmUpBridgeFrames = 3;
// A real-time picture no larger than the camera mask's costs the encoder
// about a millisecond: worker threads, woken for every frame, cost it more
// than they save (600 frames of 480 x 270 took 0.8 CPU-s on one thread,
// 1.1 on the automatic count).
constexpr int kOneThreadPixels = 480 * 270;
// Going live costs every encoder its first key frame at the same moment, and
// the other sources start then too: for a few tenths of a second a real-time
// input falls behind by more than its short queue, then catches up. In the
// first second of a session its queue may therefore hold up to
// kStartUpQueueSeconds of frames more, converted as they are appended, so
// that they hold no memory of their source (a capture's shared memory is
// only a few frames deep), and never more than kStartUpQueueBytes of them.
// Later a real-time input is as short as ever: a processor that is too slow
// for good still loses frames instead of piling them up.
constexpr int64_t kStartUpTicks = kVideoTimeBase.den; // one second
constexpr double kStartUpQueueSeconds = 0.35;
constexpr size_t kStartUpQueueBytes = 64u << 20;
// Capture timestamps jitter by a few milliseconds; only larger steps are
// treated as gaps (filled with silence) or overlaps (trimmed).
constexpr double kAudioGapToleranceSeconds = 0.020;
// An audio input queues by bytes, not by buffers: a source may hand over
// seconds of sound at once (a sound server's timer-driven source, Bluetooth,
// the network), far more buffers than a video-sized queue holds, and the
// encoder takes them in a moment. Four MiB are 21 s of mono or 11 s of stereo
// float samples at 48 kHz; only an encoder that stays behind for that long
// loses sound.
constexpr size_t kAudioQueueBytes = 4u << 20;

size_t queuedBytes(const AudioSampleBuffer& buffer)
{
    return size_t(buffer.frameCount()) * size_t(buffer.bytesPerFrame());
}

const char* muxerName(MediaFileType type)
{
    switch (type) {
    case MediaFileType::QuickTimeMovie:
        return "mov";
    case MediaFileType::Mpeg4:
        return "mp4";
    case MediaFileType::AppleM4A:
        return "ipod";
    }
    return "mov";
}

int evenUp(int v)
{
    return (v + 1) & ~1;
}

// Raises the calling thread's nice value (Linux keeps one per thread).
void lowerCurrentThreadPriority(int increment)
{
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (current == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(19, current + increment));
}

} // namespace

// ---------------------------------------------------------------------------

struct MediaWriter::Impl {
    std::string path;
    MediaFileType fileType;
    MediaWriterOptions options;

    std::atomic<MediaWriterStatus> status { MediaWriterStatus::Unknown };
    mutable std::mutex stateMutex;
    std::optional<MediaError> error; // guarded by stateMutex
    MediaTime sessionStart; // guarded by stateMutex; fixed once set
    std::atomic<bool> sessionStarted { false };
    bool finishStarted = false; // guarded by stateMutex
    bool finishDone = false; // guarded by stateMutex
    std::vector<std::function<void()>> completions; // guarded by stateMutex
    std::condition_variable finishCv;
    std::thread finisher;

    std::vector<std::unique_ptr<MediaWriterInput::Impl>> inputs;
    std::vector<std::unique_ptr<MediaWriterInput>> inputHandles;

    AVFormatContext* format = nullptr;
    std::mutex muxMutex; // guards format while writing
    bool fileOpened = false;
    std::mutex joinMutex;

    ~Impl();
    void fail(MediaError e);
    bool isWriting() const { return status.load() == MediaWriterStatus::Writing; }
    MediaTime session() const
    {
        std::lock_guard lock(stateMutex);
        return sessionStart;
    }
    void stopInputs();
    void joinEncoders();
    void closeFile(bool remove);
    // Closes the file of a failed writer; one in fragments keeps only its
    // whole fragments.
    void closeFailedFile();
    void runFinish();
    bool writePacket(AVPacket* pkt, AVStream* stream, AVRational encoderTimeBase);
};

struct MediaWriterInput::Impl {
    MediaWriter::Impl* writer = nullptr;
    MediaType type = MediaType::Video;
    VideoEncoderSettings video;
    AudioEncoderSettings audio;
    bool realTime = false;
    int niceIncrement = 0;
    int encodedWidth = 0;
    int encodedHeight = 0;
    std::unique_ptr<PixelBufferPool> pool;
    std::unique_ptr<PixelBufferPool> paddingPool; // odd sizes only

    ffmpeg::CodecContextPtr encoder;
    AVStream* stream = nullptr;

    struct Item {
        PixelBuffer frame;
        int64_t pts = 0;
        std::optional<AudioSampleBuffer> audio;
        bool warmUp = false; // the picture to warm up with
        ffmpeg::FramePtr converted = nullptr; // instead of `frame`: already the encoder's picture (start-up allowance)
    };
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::deque<Item> queue; // guarded by mutex
    size_t queuedAudioBytes = 0; // guarded by mutex: the PCM bytes of the audio items in `queue`
    size_t capacity = 4;
    bool finished = false; // guarded by mutex: markAsFinished was called
    bool stopped = false; // guarded by mutex: cancel or failure, drop everything
    int64_t lastVideoPts = std::numeric_limits<int64_t>::min(); // guarded by mutex
    uint64_t appendCount = 0; // guarded by mutex
    bool warmUpTaken = false; // guarded by mutex
    bool warmedUp = false; // guarded by mutex
    size_t startUpAllowance = 0; // frames a real-time video queue may hold more early in its session
    std::mutex appendMutex; // appends one at a time, so that a frame converted outside `mutex` keeps its place
    int convertingCount = 0; // guarded by mutex: allowance frames being converted by their appender
    std::vector<ffmpeg::FramePtr> idlePictures; // guarded by mutex: converted pictures to reuse
    std::thread encoderThread;
    std::thread pumpThread;
    bool pumpRequested = false;

    // Encoder-thread state.
    ScalerCache scaler;
    ffmpeg::FramePtr picture;
    ffmpeg::PacketPtr packet;
    // Video: the last packet out of the encoder, written when the next one
    // comes or, at the end, timed so that the track ends one frame after its
    // latest picture (see writeHeldPacket). Times in the encoder's time base.
    ffmpeg::PacketPtr heldPacket;
    int64_t latestPts = std::numeric_limits<int64_t>::min();
    std::optional<int64_t> reorderDelay; // the first packet's presentation less decoding time
    SwrContext* swr = nullptr;
    int swrRate = 0;
    int swrChannels = 0;
    AudioSampleFormat swrFormat = AudioSampleFormat::Float32;
    std::vector<std::vector<float>> fifo; // planar samples at the encoder's rate
    int64_t fifoStartSample = 0; // pts of fifo[c][0] in encoder samples
    bool audioStarted = false;
    MediaTime expectedNextInput;
    int warmUpPackets = 0;
    bool keyFrameNext = false; // the first real picture after a warm-up
    // A key-frame interval asked for (see VideoEncoderSettings): at most this
    // many ticks or frames from one key frame to the next.
    int64_t keyFrameIntervalTicks = 0;
    int keyFrameIntervalFrames = 0;
    std::optional<int64_t> lastKeyFramePts; // the last key frame asked for
    int framesSinceKeyFrame = 0;

    ~Impl() { swr_free(&swr); }

    bool ready() const; // call with mutex held
    bool inStartUp() const
    { // call with mutex held
        return startUpAllowance > 0
            && (lastVideoPts == std::numeric_limits<int64_t>::min() || lastVideoPts < kStartUpTicks);
    }
    ffmpeg::FramePtr newPicture() const; // a 4:2:0 picture of the encoded size; null when out of memory
    ffmpeg::FramePtr takePicture(); // call with mutex held; null when out of memory
    // A frame of the encoded size converted into `picture` (writable).
    void convertInto(const PixelBuffer& frame, AVFrame* picture) const;
    int64_t frameTicks() const
    {
        return std::max<int64_t>(1,
            static_cast<int64_t>(kVideoTimeBase.den / (video.expectedFrameRate > 0 ? video.expectedFrameRate : 60.0)));
    }
    std::optional<MediaError> open(AVFormatContext* format);
    int openEncoder(const AVCodec* codec, AVDictionary** opts);
    void encoderLoop();
    bool keyFrameDue(int64_t pts) const;
    bool encodeVideo(const PixelBuffer& frame, int64_t pts, bool keyFrame);
    bool encodeConverted(ffmpeg::FramePtr converted, int64_t pts, bool keyFrame);
    bool warmUp(const PixelBuffer& frame);
    bool sendWarmUpBridge();
    bool encodeAudio(const AudioSampleBuffer& buffer);
    bool pushSilence(int64_t frames);
    bool pushConverted(const AudioSampleBuffer& buffer, int64_t skipFrames);
    bool drainFifo(bool flushAll);
    bool sendFrame(AVFrame* frame);
    bool writeHeldPacket(bool last);
    void fail(MediaErrorKind kind, const std::string& what, int err = 0)
    {
        writer->fail(ffmpeg::error(kind, what, err));
    }
};

// --- writer internals ------------------------------------------------------

MediaWriter::Impl::~Impl()
{
    if (format) {
        if (fileOpened)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
}

void MediaWriter::Impl::fail(MediaError e)
{
    {
        std::lock_guard lock(stateMutex);
        MediaWriterStatus expected = MediaWriterStatus::Writing;
        if (!status.compare_exchange_strong(expected, MediaWriterStatus::Failed)) {
            if (expected != MediaWriterStatus::Unknown)
                return;
            status = MediaWriterStatus::Failed;
        }
        error = std::move(e);
    }
    stopInputs();
}

void MediaWriter::Impl::stopInputs()
{
    for (auto& input : inputs) {
        std::lock_guard lock(input->mutex);
        input->stopped = true;
        input->queue.clear();
        input->queuedAudioBytes = 0;
        input->cv.notify_all();
    }
}

void MediaWriter::Impl::joinEncoders()
{
    std::lock_guard lock(joinMutex);
    for (auto& input : inputs) {
        if (input->encoderThread.joinable())
            input->encoderThread.join();
    }
}

void MediaWriter::Impl::closeFile(bool remove)
{
    std::lock_guard lock(muxMutex);
    if (fileOpened) {
        avio_closep(&format->pb);
        fileOpened = false;
        if (remove) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
}

void MediaWriter::Impl::closeFailedFile()
{
    closeFile(false);
    // What reached the disk before the failure stays readable: a write cut
    // short (a full disk) may have left a fragment's header in two.
    if (options.writesMovieFragments && std::filesystem::exists(path))
        MovieFragments::trimToWholeFragments(path);
}

bool MediaWriter::Impl::writePacket(AVPacket* pkt, AVStream* stream, AVRational encoderTimeBase)
{
    av_packet_rescale_ts(pkt, encoderTimeBase, stream->time_base);
    pkt->stream_index = stream->index;
    std::lock_guard lock(muxMutex);
    if (!isWriting() || !fileOpened) {
        av_packet_unref(pkt);
        return false;
    }
    const int ret = av_interleaved_write_frame(format, pkt);
    if (ret < 0) {
        // fail() takes other locks but never muxMutex, so calling it here is safe.
        fail(ffmpeg::error(MediaErrorKind::WriteFailed, "Cannot write to " + path, ret));
        return false;
    }
    return true;
}

void MediaWriter::Impl::runFinish()
{
    ffmpeg::setCurrentThreadName("media.finish");
    const MediaWriterStatus initial = status.load();
    if (initial == MediaWriterStatus::Unknown) {
        fail(MediaError {
            MediaErrorKind::InvalidState, "Cannot finish writing " + path + ": writing was never started", 0 });
    } else if (initial == MediaWriterStatus::Writing) {
        for (auto& input : inputs) {
            std::lock_guard lock(input->mutex);
            input->finished = true;
            input->cv.notify_all();
        }
        joinEncoders();
        if (isWriting()) {
            if (!sessionStarted.load()) {
                closeFile(true);
                fail(MediaError { MediaErrorKind::NoSessionStarted,
                    "Cannot finish writing " + path + ": no session was started", 0 });
            } else {
                int ret;
                {
                    std::lock_guard lock(muxMutex);
                    ret = av_write_trailer(format);
                    if (ret >= 0 && format->pb && format->pb->error < 0)
                        ret = format->pb->error;
                }
                if (ret < 0) {
                    fail(ffmpeg::error(MediaErrorKind::WriteFailed, "Cannot complete " + path, ret));
                    closeFailedFile();
                } else {
                    closeFile(false);
                    std::lock_guard lock(stateMutex);
                    MediaWriterStatus expected = MediaWriterStatus::Writing;
                    status.compare_exchange_strong(expected, MediaWriterStatus::Completed);
                }
            }
        } else {
            closeFailedFile();
        }
    } else if (initial == MediaWriterStatus::Failed) {
        joinEncoders();
        closeFailedFile();
    }
    // Completions run before waiters are released, so that a waiter sees
    // their effects; one added meanwhile by another finishWriting runs too.
    while (true) {
        std::vector<std::function<void()>> toCall;
        {
            std::lock_guard lock(stateMutex);
            if (completions.empty()) {
                finishDone = true;
                break;
            }
            toCall.swap(completions);
        }
        for (auto& c : toCall)
            if (c)
                c();
    }
    finishCv.notify_all();
}

// --- input internals -------------------------------------------------------

bool MediaWriterInput::Impl::ready() const
{
    if (!writer->isWriting() || finished || stopped)
        return false;
    if (type == MediaType::Audio)
        return queuedAudioBytes < kAudioQueueBytes;
    const size_t limit = capacity + (inStartUp() ? startUpAllowance : 0);
    return queue.size() + convertingCount < limit;
}

ffmpeg::FramePtr MediaWriterInput::Impl::newPicture() const
{
    ffmpeg::FramePtr made(av_frame_alloc());
    if (!made)
        return nullptr;
    made->format = AV_PIX_FMT_YUV420P;
    made->width = encodedWidth;
    made->height = encodedHeight;
    if (av_frame_get_buffer(made.get(), 0) < 0)
        return nullptr;
    return made;
}

ffmpeg::FramePtr MediaWriterInput::Impl::takePicture()
{
    if (idlePictures.empty())
        return newPicture();
    ffmpeg::FramePtr picture = std::move(idlePictures.back());
    idlePictures.pop_back();
    return picture;
}

void MediaWriterInput::Impl::convertInto(const PixelBuffer& frame, AVFrame* picture) const
{
    MediaWriterConversion::bgraToI420(frame.data(), static_cast<size_t>(frame.bytesPerRow()), encodedWidth,
        encodedHeight, picture->data[0], picture->linesize[0], picture->data[1], picture->linesize[1], picture->data[2],
        picture->linesize[2]);
}

std::optional<MediaError> MediaWriterInput::Impl::open(AVFormatContext* format)
{
    const AVCodec* codec = nullptr;
    if (type == MediaType::Video) {
        codec = avcodec_find_encoder_by_name("libx264");
    } else {
        codec = avcodec_find_encoder_by_name("aac");
    }
    if (!codec) {
        return MediaError { MediaErrorKind::UnsupportedFormat,
            type == MediaType::Video ? "No H.264 encoder (libx264) available" : "No AAC encoder available", 0 };
    }
    encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = encoder.get();
    AVDictionary* opts = nullptr;
    if (type == MediaType::Video) {
        c->width = encodedWidth;
        c->height = encodedHeight;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = kVideoTimeBase;
        const double fps = video.expectedFrameRate > 0 ? video.expectedFrameRate : 60.0;
        c->framerate = av_d2q(fps, 100000);
        if (video.averageBitRate > 0)
            c->bit_rate = video.averageBitRate;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->sample_aspect_ratio = { 1, 1 };
        c->thread_count = realTime && encodedWidth * encodedHeight <= kOneThreadPixels ? 1 : 0;
        if (realTime && c->thread_count == 0) {
            // Each of x264's frame threads holds a picture back, and so does
            // its lookahead thread: at the automatic count (1.5 a core) a
            // 30 fps stem came out over half a second after its pictures went
            // in, all of it lost when the recording is killed, and more when
            // a busy machine slows the encoder down. A thread for every tenth
            // of a second of frames holds back about a sixth of a second at
            // a steady rate, for no more encoding time.
            const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
            c->thread_count = std::clamp(int(std::lround(fps / 10)), 2, std::max(2, cores * 3 / 2));
            av_dict_set(&opts, "x264-params", "sync-lookahead=0", 0);
        }
        if (video.keyFrameIntervalSeconds > 0) {
            // The encoder's own count places the key frames of a steady rate
            // (and tunes its scene-cut detection to the interval); those
            // asked for in encoderLoop place them when frames come late.
            keyFrameIntervalFrames = std::max(1, static_cast<int>(std::lround(fps * video.keyFrameIntervalSeconds)));
            keyFrameIntervalTicks
                = std::max<int64_t>(1, std::llround(video.keyFrameIntervalSeconds * kVideoTimeBase.den));
            c->gop_size = keyFrameIntervalFrames;
        }
        // Offline (exports): "veryfast". At the exporter's bit rates x264's
        // slower presets buy nothing a viewer can see: on 20 s of exported
        // 1080p30 screen content at 5 bit/pixel/s, SSIM 0.97078 veryfast,
        // 0.97080 faster, 0.97085 fast and medium (PSNR even 0.02 dB lower),
        // for 1.3x to 1.8x the encoding CPU time, the largest share of an
        // export's (bench/Export/export_bench.sh prints the table).
        av_dict_set(&opts, "preset", realTime ? "superfast" : "veryfast", 0);
        av_dict_set(&opts, "profile", video.profile == H264Profile::Baseline ? "baseline" : "high", 0);
        av_dict_set(&opts, "forced-idr", "1", 0); // a picture asked to be a key frame starts afresh
    } else {
        c->sample_rate = audio.sampleRate;
        av_channel_layout_default(&c->ch_layout, audio.channels);
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->bit_rate = audio.bitRate;
        c->time_base = { 1, audio.sampleRate };
        c->profile = FF_PROFILE_AAC_LOW;
    }
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = openEncoder(codec, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        return MediaError { MediaErrorKind::EncoderFailed,
            std::string("Cannot open the ") + (type == MediaType::Video ? "H.264" : "AAC")
                + " encoder: " + ffmpeg::errorString(ret),
            0 };
    }
    stream = avformat_new_stream(format, nullptr);
    if (!stream) {
        return MediaError { MediaErrorKind::EncoderFailed, "Cannot add a track", 0 };
    }
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = c->time_base;
    if (type == MediaType::Video) {
        stream->avg_frame_rate = c->framerate;
        stream->sample_aspect_ratio = c->sample_aspect_ratio;
    }
    packet.reset(av_packet_alloc());
    heldPacket.reset(av_packet_alloc());
    if (type == MediaType::Video) {
        picture = newPicture();
        if (!picture) {
            return MediaError { MediaErrorKind::EncoderFailed, "Out of memory for the video encoder", 0 };
        }
    } else {
        picture.reset(av_frame_alloc());
        fifo.assign(audio.channels, {});
    }
    return std::nullopt;
}

int MediaWriterInput::Impl::openEncoder(const AVCodec* codec, AVDictionary** opts)
{
    if (niceIncrement <= 0)
        return avcodec_open2(encoder.get(), codec, opts);
    // x264 starts its worker threads while opening, and threads inherit the
    // nice value of the thread that starts them; a nice value once raised
    // cannot be lowered again without privileges, so the opening runs on a
    // thread of its own.
    int ret = 0;
    std::thread opener([&] {
        lowerCurrentThreadPriority(niceIncrement);
        ret = avcodec_open2(encoder.get(), codec, opts);
    });
    opener.join();
    return ret;
}

bool MediaWriterInput::Impl::sendFrame(AVFrame* frame)
{
    int ret = avcodec_send_frame(encoder.get(), frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        fail(MediaErrorKind::EncoderFailed, "Encoding failed", ret);
        return false;
    }
    while (true) {
        ret = avcodec_receive_packet(encoder.get(), packet.get());
        if (ret == AVERROR(EAGAIN))
            return true;
        if (ret == AVERROR_EOF)
            return type != MediaType::Video || writeHeldPacket(true);
        if (ret < 0) {
            fail(MediaErrorKind::EncoderFailed, "Encoding failed", ret);
            return false;
        }
        if (type == MediaType::Video && packet->pts < 0) {
            // A warm-up picture: never part of the file.
            ++warmUpPackets;
            av_packet_unref(packet.get());
            continue;
        }
        if (type == MediaType::Video) {
            if (!writeHeldPacket(false))
                return false;
            latestPts = std::max(latestPts, packet->pts);
            if (!reorderDelay)
                reorderDelay = packet->pts - packet->dts;
            av_packet_move_ref(heldPacket.get(), packet.get());
            continue;
        }
        if (!writer->writePacket(packet.get(), stream, encoder->time_base))
            return false;
    }
}

// A movie track's length is its last packet's decoding time plus that
// packet's duration, less the first packet's decoding time; readers show the
// track from its first picture on, so the first packet's reordering delay
// comes off too. The muxer guesses the last duration as one frame interval.
// With reordered frames the last packet decodes a couple of pictures before
// the latest one, so whenever the last frames came late (a starved capture)
// that guess ends the track before a picture it holds. The last packet gets
// the duration that ends the track one frame interval after its latest
// picture. Its decoding time moves no earlier than its presentation time
// less the first packet's delay: the muxer ends the track's edit at the
// last packet's presentation time plus its duration, and that way both ends
// agree. A later decoding time keeps the order and never passes the
// packet's presentation time.
bool MediaWriterInput::Impl::writeHeldPacket(bool last)
{
    if (!heldPacket->data)
        return true;
    if (last) {
        const int64_t delay = reorderDelay.value_or(0);
        heldPacket->dts = std::max(heldPacket->dts, heldPacket->pts - delay);
        heldPacket->duration = std::max<int64_t>(1, latestPts + frameTicks() - delay - heldPacket->dts);
    }
    return writer->writePacket(heldPacket.get(), stream, encoder->time_base);
}

bool MediaWriterInput::Impl::keyFrameDue(int64_t pts) const
{
    if (keyFrameIntervalTicks <= 0)
        return false;
    // The frame count matches the encoder's own, so that at a steady rate
    // both ask for the same picture and none comes a frame after another.
    return !lastKeyFramePts || pts - *lastKeyFramePts >= keyFrameIntervalTicks
        || framesSinceKeyFrame + 1 >= keyFrameIntervalFrames;
}

bool MediaWriterInput::Impl::encodeVideo(const PixelBuffer& input, int64_t pts, bool keyFrame)
{
    PixelBuffer frame = input;
    if (frame.width() == video.width && frame.height() == video.height
        && (encodedWidth != video.width || encodedHeight != video.height)) {
        // Odd size: extend by the last column/row first. (Converting the odd
        // size straight into a padded picture leaves swscale's last chroma
        // column wrong.)
        if (!paddingPool)
            paddingPool = std::make_unique<PixelBufferPool>(encodedWidth, encodedHeight, 2);
        PixelBuffer padded = paddingPool->makeBuffer();
        if (padded.isNull()) {
            fail(MediaErrorKind::EncoderFailed, "Out of memory for the video encoder");
            return false;
        }
        for (int y = 0; y < encodedHeight; ++y) {
            const uint8_t* src = frame.row(std::min(y, video.height - 1));
            uint8_t* dst = padded.row(y);
            std::memcpy(dst, src, static_cast<size_t>(video.width) * 4);
            if (encodedWidth != video.width)
                std::memcpy(dst + video.width * 4, src + (video.width - 1) * 4, 4);
        }
        frame = std::move(padded);
    }
    if (av_frame_make_writable(picture.get()) < 0) {
        fail(MediaErrorKind::EncoderFailed, "Out of memory for the video encoder");
        return false;
    }
    picture->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (frame.width() == encodedWidth && frame.height() == encodedHeight) {
        // The usual case: no scaling, only the colour conversion.
        convertInto(frame, picture.get());
        frame = {}; // back to its pool before encoding
        picture->pts = pts;
        return sendFrame(picture.get());
    }
    // Limited-range BT.709, as the encoder's colour tags say; the fourth
    // source byte is never read.
    SwsContext* sws = scaler.context({ .sourceWidth = frame.width(),
        .sourceHeight = frame.height(),
        .sourceFormat = AV_PIX_FMT_BGR0,
        .destinationWidth = encodedWidth,
        .destinationHeight = encodedHeight,
        .destinationFormat = AV_PIX_FMT_YUV420P,
        .flags = SWS_BICUBIC,
        .threads = 0,
        .sourceColorspace = SWS_CS_ITU709,
        .sourceFullRange = true,
        .destinationColorspace = SWS_CS_ITU709,
        .destinationFullRange = false });
    if (!sws) {
        fail(MediaErrorKind::EncoderFailed, "Cannot convert BGRA frames");
        return false;
    }
    const uint8_t* src[4] = { frame.data(), nullptr, nullptr, nullptr };
    const int srcStride[4] = { frame.bytesPerRow(), 0, 0, 0 };
    sws_scale(sws, src, srcStride, 0, frame.height(), picture->data, picture->linesize);
    frame = {}; // back to its pool before encoding
    picture->pts = pts;
    return sendFrame(picture.get());
}

bool MediaWriterInput::Impl::encodeConverted(ffmpeg::FramePtr converted, int64_t pts, bool keyFrame)
{
    converted->pts = pts;
    converted->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const bool ok = sendFrame(converted.get()); // the encoder copies the picture in
    std::lock_guard lock(mutex);
    if (inStartUp())
        idlePictures.push_back(std::move(converted)); // else the allowance is over: its memory goes
    return ok;
}

bool MediaWriterInput::Impl::warmUp(const PixelBuffer& frame)
{
    // Negative and increasing, all before the bridge (see encoderLoop).
    int64_t pts = -kWarmUpBridgeFrames * frameTicks() - kMaxWarmUpFrames;
    if (!encodeVideo(frame, pts, false))
        return false;
    for (int sent = 1; warmUpPackets < kWarmUpPackets && sent < kMaxWarmUpFrames; ++sent) {
        {
            // Whatever comes meanwhile goes first.
            std::lock_guard lock(mutex);
            if (stopped || finished || !queue.empty() || writer->sessionStarted.load())
                break;
        }
        // The picture converted above, again.
        picture->pts = ++pts;
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (!sendFrame(picture.get()))
            return false;
    }
    return true;
}

bool MediaWriterInput::Impl::sendWarmUpBridge()
{
    // The warm-up picture, still in `picture`.
    for (int i = kWarmUpBridgeFrames; i > 0; --i) {
        picture->pts = -i * frameTicks();
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (!sendFrame(picture.get()))
            return false;
    }
    return true;
}

bool MediaWriterInput::Impl::drainFifo(bool flushAll)
{
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    while (!fifo.empty() && (fifo[0].size() >= static_cast<size_t>(frameSize) || (flushAll && !fifo[0].empty()))) {
        const int n = std::min<int>(frameSize, static_cast<int>(fifo[0].size()));
        ffmpeg::FramePtr f(av_frame_alloc());
        f->format = AV_SAMPLE_FMT_FLTP;
        f->nb_samples = n;
        f->sample_rate = audio.sampleRate;
        av_channel_layout_copy(&f->ch_layout, &encoder->ch_layout);
        if (av_frame_get_buffer(f.get(), 0) < 0) {
            fail(MediaErrorKind::EncoderFailed, "Out of memory for the audio encoder");
            return false;
        }
        for (size_t ch = 0; ch < fifo.size(); ++ch) {
            std::memcpy(f->data[ch], fifo[ch].data(), sizeof(float) * n);
            fifo[ch].erase(fifo[ch].begin(), fifo[ch].begin() + n);
        }
        f->pts = fifoStartSample;
        fifoStartSample += n;
        if (!sendFrame(f.get()))
            return false;
    }
    return true;
}

bool MediaWriterInput::Impl::pushSilence(int64_t frames)
{
    while (frames > 0) {
        const int64_t chunk = std::min<int64_t>(frames, 16384);
        for (auto& ch : fifo)
            ch.insert(ch.end(), static_cast<size_t>(chunk), 0.0f);
        frames -= chunk;
        if (!drainFifo(false))
            return false;
    }
    return true;
}

bool MediaWriterInput::Impl::pushConverted(const AudioSampleBuffer& buffer, int64_t skipFrames)
{
    if (!swr || swrRate != buffer.sampleRate() || swrChannels != buffer.channelCount()
        || swrFormat != buffer.format()) {
        if (swr) {
            // Flush what the old converter still holds before replacing it.
            std::vector<uint8_t*> planes;
            const int pending = swr_get_out_samples(swr, 0);
            if (pending > 0) {
                std::vector<std::vector<float>> tmp(fifo.size(), std::vector<float>(pending));
                for (auto& p : tmp)
                    planes.push_back(reinterpret_cast<uint8_t*>(p.data()));
                const int got = swr_convert(swr, planes.data(), pending, nullptr, 0);
                for (size_t ch = 0; got > 0 && ch < fifo.size(); ++ch)
                    fifo[ch].insert(fifo[ch].end(), tmp[ch].begin(), tmp[ch].begin() + got);
            }
            swr_free(&swr);
        }
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, buffer.channelCount());
        const AVSampleFormat inFormat
            = buffer.format() == AudioSampleFormat::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
        int ret = swr_alloc_set_opts2(&swr, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, audio.sampleRate, &inLayout,
            inFormat, buffer.sampleRate(), 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (ret >= 0) // downmixes average rather than sum, so they cannot clip
            av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
        if (ret < 0 || swr_init(swr) < 0) {
            fail(MediaErrorKind::EncoderFailed, "Cannot convert the audio to the encoder's format", ret);
            return false;
        }
        swrRate = buffer.sampleRate();
        swrChannels = buffer.channelCount();
        swrFormat = buffer.format();
    }
    const int64_t frames = buffer.frameCount() - skipFrames;
    if (frames <= 0)
        return true;
    const uint8_t* in = buffer.bytes() + skipFrames * buffer.bytesPerFrame();
    const int outCapacity = swr_get_out_samples(swr, static_cast<int>(frames));
    if (outCapacity <= 0)
        return true;
    std::vector<uint8_t*> planes;
    for (auto& ch : fifo) {
        const size_t old = ch.size();
        ch.resize(old + outCapacity);
        planes.push_back(reinterpret_cast<uint8_t*>(ch.data() + old));
    }
    const int got = swr_convert(swr, planes.data(), outCapacity, &in, static_cast<int>(frames));
    for (auto& ch : fifo)
        ch.resize(ch.size() - outCapacity + std::max(got, 0));
    if (got < 0) {
        fail(MediaErrorKind::EncoderFailed, "Audio conversion failed", got);
        return false;
    }
    return drainFifo(false);
}

bool MediaWriterInput::Impl::encodeAudio(const AudioSampleBuffer& buffer)
{
    const MediaTime t = buffer.presentationTime();
    const int rate = buffer.sampleRate();
    int64_t skip = 0;
    if (!audioStarted) {
        const MediaTime rel = t - writer->session();
        if (rel < MediaTime::zero()) {
            // Samples before the session start are not part of the file.
            skip = (-rel).convertScale(rate, MediaTimeRounding::TowardPositiveInfinity).value();
            if (skip >= buffer.frameCount())
                return true;
        }
        const MediaTime effective = t + MediaTime(skip, rate);
        fifoStartSample = (effective - writer->session()).convertScale(audio.sampleRate).value();
        audioStarted = true;
        expectedNextInput = effective;
    } else {
        const double delta = (t - expectedNextInput).seconds();
        if (delta > kAudioGapToleranceSeconds && delta < MediaWriterInput::kMaxSilenceSeconds) {
            const int64_t silence = MediaTime(t - expectedNextInput).convertScale(audio.sampleRate).value();
            if (!pushSilence(silence))
                return false;
            expectedNextInput = t;
        } else if (delta < -kAudioGapToleranceSeconds) {
            skip = (expectedNextInput - t).convertScale(rate).value();
            if (skip >= buffer.frameCount())
                return true;
        }
    }
    expectedNextInput = expectedNextInput + MediaTime(buffer.frameCount() - skip, rate);
    return pushConverted(buffer, skip);
}

void MediaWriterInput::Impl::encoderLoop()
{
    ffmpeg::setCurrentThreadName(type == MediaType::Video ? "media.h264" : "media.aac");
    if (niceIncrement > 0)
        lowerCurrentThreadPriority(niceIncrement);
    while (true) {
        Item item;
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return stopped || !queue.empty() || finished; });
            if (stopped)
                return;
            if (queue.empty()) // finished and drained
                break;
            item = std::move(queue.front());
            queue.pop_front();
            if (item.audio)
                queuedAudioBytes -= queuedBytes(*item.audio);
        }
        cv.notify_all(); // room for the next sample
        bool ok;
        if (type == MediaType::Audio) {
            ok = encodeAudio(*item.audio);
        } else if (item.warmUp) {
            ok = warmUp(item.frame);
            keyFrameNext = true;
            std::lock_guard lock(mutex);
            warmedUp = true;
        } else {
            const bool keyFrame = keyFrameNext || keyFrameDue(item.pts);
            if (keyFrame) {
                lastKeyFramePts = item.pts;
                framesSinceKeyFrame = 0;
            } else {
                ++framesSinceKeyFrame;
            }
            ok = (!keyFrameNext || sendWarmUpBridge())
                && (item.converted ? encodeConverted(std::move(item.converted), item.pts, keyFrame)
                                   : encodeVideo(item.frame, item.pts, keyFrame));
            keyFrameNext = false;
        }
        if (!ok)
            return;
    }
    // Drain: audio still held by the converter and the FIFO, then the encoder.
    if (type == MediaType::Audio && audioStarted) {
        if (swr) {
            const int pending = swr_get_out_samples(swr, 0);
            if (pending > 0) {
                std::vector<uint8_t*> planes;
                for (auto& ch : fifo) {
                    ch.resize(ch.size() + pending);
                    planes.push_back(reinterpret_cast<uint8_t*>(ch.data() + ch.size() - pending));
                }
                const int got = swr_convert(swr, planes.data(), pending, nullptr, 0);
                for (auto& ch : fifo)
                    ch.resize(ch.size() - pending + std::max(got, 0));
            }
        }
        if (!drainFifo(true))
            return;
    }
    sendFrame(nullptr);
}

// --- MediaWriterInput ------------------------------------------------------

MediaType MediaWriterInput::mediaType() const
{
    return m_impl->type;
}

void MediaWriterInput::setExpectsMediaDataInRealTime(bool realTime)
{
    if (m_impl->writer->status.load() == MediaWriterStatus::Unknown) {
        m_impl->realTime = realTime;
        if (m_impl->type == MediaType::Video) {
            m_impl->capacity = realTime ? 3 : 4;
            const double fps = m_impl->video.expectedFrameRate > 0 ? m_impl->video.expectedFrameRate : 60.0;
            const size_t pictureBytes = static_cast<size_t>(m_impl->encodedWidth) * m_impl->encodedHeight * 3 / 2;
            m_impl->startUpAllowance = realTime ? std::min(static_cast<size_t>(std::lround(fps * kStartUpQueueSeconds)),
                                           kStartUpQueueBytes / std::max<size_t>(1, pictureBytes))
                                                : 0;
        }
    }
}

void MediaWriterInput::setEncoderNiceIncrement(int increment)
{
    if (m_impl->writer->status.load() == MediaWriterStatus::Unknown)
        m_impl->niceIncrement = std::clamp(increment, 0, 19);
}

bool MediaWriterInput::isReadyForMoreMediaData() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->ready();
}

bool MediaWriterInput::waitUntilReadyForMoreMediaData(double timeoutSeconds) const
{
    std::unique_lock lock(m_impl->mutex);
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(timeoutSeconds));
    while (!m_impl->ready()) {
        if (!m_impl->writer->isWriting() || m_impl->finished || m_impl->stopped)
            return false;
        // Status changes from other threads notify this variable too, but a
        // short cap keeps a missed wake-up from costing more than a moment.
        if (m_impl->cv.wait_until(lock,
                std::min<std::chrono::steady_clock::time_point>(deadline, std::chrono::steady_clock::now() + 50ms))
                == std::cv_status::timeout
            && std::chrono::steady_clock::now() >= deadline)
            return m_impl->ready();
    }
    return true;
}

bool MediaWriterInput::appendPixelBuffer(const PixelBuffer& frame, const MediaTime& presentationTime)
{
    Impl* d = m_impl;
    if (d->type != MediaType::Video || frame.isNull() || !presentationTime.isNumeric()
        || !d->writer->sessionStarted.load())
        return false;
    const MediaTime rel = presentationTime - d->writer->session();
    const int64_t pts = ffmpeg::toTicks(rel, kVideoTimeBase);
    ffmpeg::FramePtr converted;
    std::vector<ffmpeg::FramePtr> released; // freed outside the lock
    std::lock_guard appending(d->appendMutex);
    {
        std::lock_guard lock(d->mutex);
        if (!d->idlePictures.empty() && !d->inStartUp())
            released.swap(d->idlePictures); // the start-up allowance is over
        if (!d->ready())
            return false;
        if (pts <= d->lastVideoPts)
            return false;
        ++d->appendCount;
        if (rel < MediaTime::zero())
            return true; // before the session: accepted, not part of the file
        d->lastVideoPts = pts;
        const bool beyondShortQueue = d->queue.size() + d->convertingCount >= d->capacity;
        if (!beyondShortQueue || frame.width() != d->encodedWidth || frame.height() != d->encodedHeight
            || !(converted = d->takePicture())) {
            // The short queue holds the frame itself; so does the start-up
            // allowance for a frame to be scaled or padded (only the encoder
            // thread does that), or when no memory is left for a picture.
            d->queue.push_back({ frame, pts, std::nullopt });
            d->cv.notify_all();
            return true;
        }
        ++d->convertingCount;
    }
    // Beyond the short queue, early in the session: converted here, outside
    // the lock, so that the source's memory goes back at once.
    d->convertInto(frame, converted.get());
    {
        std::lock_guard lock(d->mutex);
        --d->convertingCount;
        if (!d->stopped)
            d->queue.push_back({ {}, pts, std::nullopt, false, std::move(converted) });
    }
    d->cv.notify_all();
    return true;
}

bool MediaWriterInput::warmUpWithPixelBuffer(const PixelBuffer& frame)
{
    Impl* d = m_impl;
    if (d->type != MediaType::Video || !d->realTime || frame.isNull())
        return false;
    {
        std::lock_guard lock(d->mutex);
        // Once the session started or a real frame (times from 0 on) is
        // queued, no more: the encoder must see increasing times.
        if (d->warmUpTaken || !d->ready() || d->writer->sessionStarted.load()
            || d->lastVideoPts != std::numeric_limits<int64_t>::min())
            return false;
        d->warmUpTaken = true;
        d->queue.push_back({ frame, 0, std::nullopt, true });
    }
    d->cv.notify_all();
    return true;
}

bool MediaWriterInput::isWarmedUp() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->warmedUp;
}

PixelBufferPool* MediaWriterInput::pixelBufferPool()
{
    return m_impl->pool.get();
}

bool MediaWriterInput::appendAudio(const AudioSampleBuffer& buffer)
{
    Impl* d = m_impl;
    if (d->type != MediaType::Audio || !buffer.isValid() || !d->writer->sessionStarted.load())
        return false;
    {
        std::lock_guard lock(d->mutex);
        if (!d->ready())
            return false;
        ++d->appendCount;
        d->queue.push_back({ {}, 0, buffer });
        d->queuedAudioBytes += queuedBytes(buffer);
    }
    d->cv.notify_all();
    return true;
}

void MediaWriterInput::markAsFinished()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->finished = true;
    m_impl->cv.notify_all();
}

void MediaWriterInput::requestMediaDataWhenReady(const std::string& threadName, std::function<void()> block)
{
    Impl* d = m_impl;
    if (d->pumpRequested || !block)
        return;
    d->pumpRequested = true;
    d->pumpThread = std::thread([d, threadName, block = std::move(block)] {
        ffmpeg::setCurrentThreadName(threadName);
        while (true) {
            uint64_t before;
            {
                std::unique_lock lock(d->mutex);
                d->cv.wait_for(lock, 50ms, [&] {
                    return d->finished || d->stopped || !d->writer->isWriting() || d->queue.size() < d->capacity;
                });
                if (d->finished || d->stopped)
                    return;
                const MediaWriterStatus s = d->writer->status.load();
                if (s != MediaWriterStatus::Writing && s != MediaWriterStatus::Unknown)
                    return;
                if (!d->ready())
                    continue;
                before = d->appendCount;
            }
            block();
            std::unique_lock lock(d->mutex);
            // A block that took nothing although there is room must not spin.
            if (d->appendCount == before && d->ready())
                d->cv.wait_for(lock, 1ms);
        }
    });
}

// --- MediaWriter -----------------------------------------------------------

MediaWriter::MediaWriter(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

std::expected<std::unique_ptr<MediaWriter>, MediaError> MediaWriter::create(
    const std::string& path, MediaFileType fileType, const MediaWriterOptions& options)
{
    ffmpeg::configureLogging();
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty())
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "No output file given", 0 });
    if (fs::exists(path, ec) || fs::is_symlink(path, ec))
        return std::unexpected(MediaError { MediaErrorKind::FileExists, "A file already exists at " + path, 0 });
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return std::unexpected(MediaError { MediaErrorKind::CannotCreateFile, "No folder " + folder.string(), 0 });
    if (options.writesMovieFragments && !(options.fragmentDurationSeconds > 0))
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "Fragment duration must be positive", 0 });

    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->fileType = fileType;
    impl->options = options;
    int ret = avformat_alloc_output_context2(&impl->format, nullptr, muxerName(fileType), path.c_str());
    if (ret < 0 || !impl->format)
        return std::unexpected(ffmpeg::error(MediaErrorKind::UnsupportedFormat, "Cannot create a writer", ret));
    return std::unique_ptr<MediaWriter>(new MediaWriter(std::move(impl)));
}

MediaWriter::~MediaWriter()
{
    Impl* d = m_impl.get();
    const bool onFinisher = d->finisher.joinable() && d->finisher.get_id() == std::this_thread::get_id();
    if (!onFinisher) {
        bool startFinish = false;
        {
            std::lock_guard lock(d->stateMutex);
            startFinish = d->status.load() == MediaWriterStatus::Writing && !d->finishStarted;
        }
        if (startFinish)
            finishWriting();
        waitUntilFinished();
    }
    d->stopInputs();
    d->joinEncoders();
    for (auto& input : d->inputs) {
        if (input->pumpThread.joinable()) {
            if (input->pumpThread.get_id() == std::this_thread::get_id())
                input->pumpThread.detach();
            else
                input->pumpThread.join();
        }
    }
    if (d->finisher.joinable()) {
        if (onFinisher)
            d->finisher.detach();
        else
            d->finisher.join();
    }
}

const std::string& MediaWriter::path() const
{
    return m_impl->path;
}
MediaFileType MediaWriter::fileType() const
{
    return m_impl->fileType;
}

std::expected<MediaWriterInput*, MediaError> MediaWriter::addVideoInput(const VideoEncoderSettings& settings)
{
    Impl* d = m_impl.get();
    if (d->status.load() != MediaWriterStatus::Unknown)
        return std::unexpected(
            MediaError { MediaErrorKind::InvalidState, "Inputs must be added before writing starts", 0 });
    if (d->fileType == MediaFileType::AppleM4A)
        return std::unexpected(MediaError { MediaErrorKind::UnsupportedFormat, "An M4A file holds audio only", 0 });
    if (settings.width <= 0 || settings.height <= 0 || settings.width > kMaxSide || settings.height > kMaxSide)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument,
            "Unsupported frame size " + std::to_string(settings.width) + "x" + std::to_string(settings.height), 0 });
    if (settings.averageBitRate < 0 || settings.expectedFrameRate < 0 || settings.expectedFrameRate > 1000)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "Invalid bit rate or frame rate", 0 });
    if (!(settings.keyFrameIntervalSeconds >= 0) || settings.keyFrameIntervalSeconds > 3600)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "Invalid key-frame interval", 0 });
    auto input = std::make_unique<MediaWriterInput::Impl>();
    input->writer = d;
    input->type = MediaType::Video;
    input->video = settings;
    input->encodedWidth = evenUp(settings.width);
    input->encodedHeight = evenUp(settings.height);
    input->pool = std::make_unique<PixelBufferPool>(settings.width, settings.height, 6);
    input->capacity = 4;
    d->inputHandles.push_back(std::make_unique<MediaWriterInput>(input.get()));
    d->inputs.push_back(std::move(input));
    return d->inputHandles.back().get();
}

std::expected<MediaWriterInput*, MediaError> MediaWriter::addAudioInput(const AudioEncoderSettings& settings)
{
    Impl* d = m_impl.get();
    if (d->status.load() != MediaWriterStatus::Unknown)
        return std::unexpected(
            MediaError { MediaErrorKind::InvalidState, "Inputs must be added before writing starts", 0 });
    if (settings.sampleRate != 48000 && settings.sampleRate != 44100)
        return std::unexpected(MediaError {
            MediaErrorKind::InvalidArgument, "Unsupported AAC sample rate " + std::to_string(settings.sampleRate), 0 });
    if (settings.channels != 1 && settings.channels != 2)
        return std::unexpected(MediaError {
            MediaErrorKind::InvalidArgument, "Unsupported channel count " + std::to_string(settings.channels), 0 });
    if (settings.bitRate <= 0)
        return std::unexpected(MediaError { MediaErrorKind::InvalidArgument, "Invalid audio bit rate", 0 });
    auto input = std::make_unique<MediaWriterInput::Impl>();
    input->writer = d;
    input->type = MediaType::Audio;
    input->audio = settings;
    input->capacity = 16;
    d->inputHandles.push_back(std::make_unique<MediaWriterInput>(input.get()));
    d->inputs.push_back(std::move(input));
    return d->inputHandles.back().get();
}

bool MediaWriter::startWriting()
{
    Impl* d = m_impl.get();
    if (d->status.load() != MediaWriterStatus::Unknown) {
        return false;
    }
    if (d->inputs.empty()) {
        d->fail(MediaError { MediaErrorKind::InvalidState, "Cannot write " + d->path + " without inputs", 0 });
        return false;
    }
    for (auto& input : d->inputs) {
        if (auto failure = input->open(d->format)) {
            d->fail(std::move(*failure));
            return false;
        }
    }
    std::error_code ec;
    if (std::filesystem::exists(d->path, ec)) {
        d->fail(MediaError { MediaErrorKind::FileExists, "A file already exists at " + d->path, 0 });
        return false;
    }
    int ret = avio_open(&d->format->pb, d->path.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        d->fail(ffmpeg::error(MediaErrorKind::CannotCreateFile, "Cannot create " + d->path, ret));
        return false;
    }
    d->fileOpened = true;
    AVDictionary* opts = nullptr;
    // Edit lists are timed in the movie's timescale: one that every track's
    // timescale divides keeps track ends exact to the sample (the default,
    // 1/1000 s, would round an audio stem's length by up to half a millisecond).
    int64_t movieTimescale = 1;
    for (auto& input : d->inputs) {
        const int64_t ts = input->type == MediaType::Video ? kVideoTimeBase.den : input->audio.sampleRate;
        const int64_t lcm = std::lcm(movieTimescale, ts);
        movieTimescale = lcm <= std::numeric_limits<int32_t>::max() ? lcm : movieTimescale;
    }
    av_dict_set_int(&opts, "movie_timescale", movieTimescale, 0);
    if (d->options.writesMovieFragments) {
        // delay_moov: the header waits for the first fragment so that it can
        // carry the edit list that hides B-frame delay and AAC priming.
        av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof+delay_moov", 0);
        // Fragments start between key frames too (see MediaWriterOptions):
        // at key frames alone, what a crash loses would grow with the
        // key-frame interval.
        av_dict_set_int(&opts, "frag_duration", static_cast<int64_t>(d->options.fragmentDurationSeconds * 1e6), 0);
        // Each finished fragment reaches the disk at once, not when the I/O buffer fills.
        d->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    }
    ret = avformat_write_header(d->format, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        d->closeFile(true);
        d->fail(ffmpeg::error(MediaErrorKind::WriteFailed, "Cannot start writing " + d->path, ret));
        return false;
    }
    d->status = MediaWriterStatus::Writing;
    for (auto& input : d->inputs) {
        MediaWriterInput::Impl* raw = input.get();
        raw->encoderThread = std::thread([raw] { raw->encoderLoop(); });
    }
    return true;
}

void MediaWriter::startSession(const MediaTime& sourceTime)
{
    Impl* d = m_impl.get();
    if (!sourceTime.isNumeric())
        return;
    {
        std::lock_guard lock(d->stateMutex);
        if (!d->isWriting() || d->sessionStarted.load())
            return;
        d->sessionStart = sourceTime;
        d->sessionStarted = true;
    }
    // Warm-up pictures still waiting are of no use any more: they make room
    // for the session's first frames.
    for (auto& input : d->inputs) {
        std::lock_guard lock(input->mutex);
        std::erase_if(input->queue, [](const MediaWriterInput::Impl::Item& item) { return item.warmUp; });
        input->cv.notify_all();
    }
}

MediaWriterStatus MediaWriter::status() const
{
    return m_impl->status.load();
}

std::optional<MediaError> MediaWriter::error() const
{
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->error;
}

void MediaWriter::finishWriting(std::function<void()> completion)
{
    Impl* d = m_impl.get();
    bool callNow = false;
    {
        std::lock_guard lock(d->stateMutex);
        if (d->finishDone) {
            callNow = true;
        } else {
            d->completions.push_back(std::move(completion));
            if (d->finishStarted)
                return;
            d->finishStarted = true;
            if (d->status.load() == MediaWriterStatus::Cancelled) {
                d->finishDone = true;
                callNow = true;
                completion = std::move(d->completions.back());
                d->completions.clear();
            } else {
                d->finisher = std::thread([d] { d->runFinish(); });
            }
        }
    }
    if (callNow) {
        d->finishCv.notify_all();
        if (completion)
            completion();
    }
}

void MediaWriter::waitUntilFinished()
{
    Impl* d = m_impl.get();
    std::unique_lock lock(d->stateMutex);
    if (!d->finishStarted)
        return;
    d->finishCv.wait(lock, [d] { return d->finishDone; });
}

void MediaWriter::cancelWriting()
{
    Impl* d = m_impl.get();
    {
        std::unique_lock lock(d->stateMutex);
        const MediaWriterStatus s = d->status.load();
        if (s == MediaWriterStatus::Completed || s == MediaWriterStatus::Failed || s == MediaWriterStatus::Cancelled)
            return;
        if (d->finishStarted) {
            // A finish is already draining; let it complete rather than
            // leave a half-closed file.
            d->finishCv.wait(lock, [d] { return d->finishDone; });
            return;
        }
        d->status = MediaWriterStatus::Cancelled;
    }
    d->stopInputs();
    d->joinEncoders();
    d->closeFile(true);
}
