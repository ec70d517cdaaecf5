// Private to Platform/Media: small RAII and error helpers over the FFmpeg C
// API. Only .cpp files of this folder include it; no public header does.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"

namespace ffmpeg {

std::string errorString(int errnum);
MediaError error(MediaErrorKind kind, const std::string& what, int errnum = 0);

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

inline MediaTime toMediaTime(int64_t ts, AVRational tb)
{
    if (ts == AV_NOPTS_VALUE || tb.den <= 0)
        return MediaTime::invalid();
    if (tb.num == 1)
        return MediaTime(ts, tb.den);
    return MediaTime(ts, tb.den).multiplied(tb.num);
}

// `t` in ticks of `tb`, rounded to nearest.
int64_t toTicks(const MediaTime& t, AVRational tb);

// Names a thread (shown by top, gdb and crash reports); Linux keeps 15 bytes.
void setCurrentThreadName(const std::string& name);

// Keeps FFmpeg's own log at warnings and above, once per process.
void configureLogging();

// avformat_open_input for the file at `path` (its format probed), reading
// through pread with the file's length taken when it is opened. FFmpeg's own
// file reading asks the kernel for the length again at nearly every box, and
// a stem written in fragments holds thousands of boxes that the demuxer
// reads one by one when it opens; the bytes read are the same. The context
// must be closed with closeInput(). A negative AVERROR when the file cannot
// be opened or demuxed (the context is left null).
int openFileInput(AVFormatContext** format, const std::string& path);
// Closes a context opened by openFileInput() or avformat_open_input(), with
// what it reads through; null afterwards.
void closeInput(AVFormatContext** format);

} // namespace ffmpeg
