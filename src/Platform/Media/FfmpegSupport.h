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

} // namespace ffmpeg
