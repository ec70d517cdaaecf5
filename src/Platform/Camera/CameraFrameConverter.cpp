/*
 * Converts one camera frame per call to BGRA. YUYV data goes straight to the scaler, while a JPEG
 * is first decoded into a picture that then takes the same scaling step. The decoder, its packet
 * and frame, and the scaler live in Codec and are reused from call to call; the decoder is set up
 * at the first JPEG, so a YUYV stream creates none. Failures come back as an IoFailure whose
 * detail names the step.
 */
#include "Platform/Camera/CameraFrameConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "Platform/Media/ScalerCache.h"

namespace {

// JPEG decoders report full-range YUV as the deprecated "J" formats; swscale
// wants the plain format plus a range flag.
AVPixelFormat plainFormat(AVPixelFormat format, bool* fullRange)
{
    *fullRange = true;
    // Formats outside the list pass through unchanged with the flag cleared; convert() may still
    // raise it from the frame's own colour range.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        *fullRange = false;
        return format;
    }
}

// The text ends up in debugDescription(); message() shows the user the same general sentence for
// each of these.
CameraDeviceError decodeError(const char* what)
{
    return { CameraDeviceError::Kind::IoFailure, what };
}

} // namespace

struct CameraFrameConverter::Codec {
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ScalerCache scaler;

    // The libav free functions accept null, so a Codec that never saw a JPEG is destroyed the same
    // way.
    ~Codec()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }

    bool openDecoder()
    {
        if (decoder)
            return true;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec)
            return false;
        decoder = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!decoder || !packet || !frame)
            return false;
        decoder->thread_count = 1; // one frame at a time: frame threads would add latency
        return avcodec_open2(decoder, codec, nullptr) == 0;
    }

    // Source and destination share one size, so nothing is resized: only the pixel format and the
    // range change.
    bool scale(AVPixelFormat sourceFormat, bool fullRange, const uint8_t* const sourcePlanes[],
        const int sourceStrides[], int width, int height, uint8_t* destination, int destinationBytesPerRow)
    {
        // Camera pictures use BT.601 coefficients; JPEG ones are full range.
        SwsContext* context = scaler.context({ .sourceWidth = width,
            .sourceHeight = height,
            .sourceFormat = sourceFormat,
            .destinationWidth = width,
            .destinationHeight = height,
            .destinationFormat = AV_PIX_FMT_BGRA,
            .flags = SWS_BILINEAR,
            .threads = 1,
            .sourceColorspace = SWS_CS_ITU601,
            .sourceFullRange = fullRange,
            .destinationColorspace = SWS_CS_ITU601,
            .destinationFullRange = true });
        if (!context)
            return false;
        uint8_t* destinationPlanes[4] = { destination, nullptr, nullptr, nullptr };
        int destinationStrides[4] = { destinationBytesPerRow, 0, 0, 0 };
        // sws_scale returns the number of rows written, so a negative or short result counts as
        // failure.
        return sws_scale(context, sourcePlanes, sourceStrides, 0, height, destinationPlanes, destinationStrides)
            == height;
    }
};

CameraFrameConverter::CameraFrameConverter()
    : m_codec(std::make_unique<Codec>())
{
}

// Defined here because unique_ptr needs the complete Codec to delete it, and the header only
// declares that type.
CameraFrameConverter::~CameraFrameConverter() = default;

std::expected<void, CameraDeviceError> CameraFrameConverter::convert(CameraPixelFormat format, const uint8_t* data,
    size_t size, int width, int height, uint8_t* destination, int destinationBytesPerRow)
{
    // BGRA takes 4 bytes per pixel: a frame 1280 wide needs rows at least 5120 bytes apart.
    if (width <= 0 || height <= 0 || destinationBytesPerRow < width * 4)
        return std::unexpected(decodeError("bad frame geometry"));

    if (format == CameraPixelFormat::Yuyv) {
        // YUYV packs 2 bytes per pixel, so 1280 x 720 needs 1843200 bytes. Rows must follow each
        // other without padding, as the stride below is exactly width * 2.
        const size_t needed = size_t(width) * height * 2;
        if (size < needed)
            return std::unexpected(decodeError("short YUYV frame"));
        const uint8_t* planes[4] = { data, nullptr, nullptr, nullptr };
        const int strides[4] = { width * 2, 0, 0, 0 };
        if (!m_codec->scale(
                AV_PIX_FMT_YUYV422, false, planes, strides, width, height, destination, destinationBytesPerRow))
            return std::unexpected(decodeError("YUYV conversion failed"));
        return {};
    }

    if (!m_codec->openDecoder())
        return std::unexpected(decodeError("no JPEG decoder"));
    // The decoder reads a few bytes past the end; cameras hand us a mapped
    // buffer we may not over-read, so the packet gets a padded copy.
    if (av_new_packet(m_codec->packet, static_cast<int>(size)) < 0)
        return std::unexpected(decodeError("out of memory"));
    std::copy(data, data + size, m_codec->packet->data);
    const int sent = avcodec_send_packet(m_codec->decoder, m_codec->packet);
    // The decoder holds its own reference to what it accepted, so the packet is emptied on success
    // and failure alike and is ready for the next frame.
    av_packet_unref(m_codec->packet);
    if (sent < 0)
        return std::unexpected(decodeError("corrupt JPEG frame"));
    if (avcodec_receive_frame(m_codec->decoder, m_codec->frame) < 0)
        return std::unexpected(decodeError("corrupt JPEG frame"));
    AVFrame* frame = m_codec->frame;
    // The scaler is told the caller's size for the source as well, so a smaller picture would be
    // read past the end of its planes.
    if (frame->width != width || frame->height != height) {
        av_frame_unref(frame);
        return std::unexpected(decodeError("JPEG frame of another size"));
    }
    bool fullRange = false;
    const AVPixelFormat sourceFormat = plainFormat(static_cast<AVPixelFormat>(frame->format), &fullRange);
    // A plain format such as YUV420P can also be tagged full range. This only ever raises the
    // flag, so a "J" format stays full range whatever its tag says.
    if (frame->color_range == AVCOL_RANGE_JPEG)
        fullRange = true;
    const bool ok = m_codec->scale(
        sourceFormat, fullRange, frame->data, frame->linesize, width, height, destination, destinationBytesPerRow);
    // Released only after scaling, which reads the frame's planes, and before the result is
    // checked, so both outcomes let go of the picture.
    av_frame_unref(frame);
    if (!ok)
        return std::unexpected(decodeError("JPEG conversion failed"));
    return {};
}
