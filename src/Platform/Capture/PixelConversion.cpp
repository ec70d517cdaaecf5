/*
 * Works on 32-bit pixels row by row, finding each row from its byte stride so that padding is left
 * alone. Scaling paints the uncovered borders black, then copies directly or goes through a
 * QImage; both ways end in copyOpaque, which sets the alpha. The masks take alpha as a word's top
 * byte, which matches B,G,R,A memory order on little-endian machines.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>

#include "Platform/Capture/PixelConversion.h"

namespace PixelConversion {

void copyOpaque(const uint8_t* src, size_t srcBytesPerRow, uint8_t* dst, size_t dstBytesPerRow, int width, int height)
{
    for (int row = 0; row < height; ++row) {
        const auto* in = reinterpret_cast<const uint32_t*>(src + srcBytesPerRow * static_cast<size_t>(row));
        auto* out = reinterpret_cast<uint32_t*>(dst + dstBytesPerRow * static_cast<size_t>(row));
        for (int x = 0; x < width; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
}

void fillBlack(uint8_t* dst, size_t dstBytesPerRow, int width, int height)
{
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(dst + dstBytesPerRow * static_cast<size_t>(row));
        std::fill(out, out + width, 0xFF000000u);
    }
}

void blendOver(const uint8_t* src, size_t srcBytesPerRow, uint8_t* dst, size_t dstBytesPerRow, int width, int height)
{
    for (int row = 0; row < height; ++row) {
        const auto* in = reinterpret_cast<const uint32_t*>(src + srcBytesPerRow * static_cast<size_t>(row));
        auto* out = reinterpret_cast<uint32_t*>(dst + dstBytesPerRow * static_cast<size_t>(row));
        for (int x = 0; x < width; ++x) {
            const uint32_t s = in[x];
            const uint32_t alpha = s >> 24;
            if (alpha == 255) {
                out[x] = s;
                continue;
            }
            // Zero alpha with some colour still goes on: premultiplied colour is then simply added
            // to what lies below.
            if (alpha == 0 && (s & 0xFFFFFFu) == 0)
                continue;
            const uint32_t d = out[x];
            const uint32_t inverse = 255 - alpha;
            uint32_t result = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Adding 127 rounds the division to nearest: 100 at alpha 128 over 200 gives 100 +
                // (200 * 127 + 127) / 255 = 200.
                const uint32_t channel = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * inverse + 127) / 255;
                // A colour larger than its alpha can pass 255; the clamp stops it from spilling
                // into the next channel.
                result |= std::min<uint32_t>(channel, 255) << shift;
            }
            out[x] = result;
        }
    }
}

void scaleToFit(const uint8_t* src, size_t srcBytesPerRow, int srcWidth, int srcHeight, double scale, uint8_t* dst,
    size_t dstBytesPerRow, int dstWidth, int dstHeight)
{
    // Written as a negation so that a NaN scale is caught as well.
    if (srcWidth <= 0 || srcHeight <= 0 || !(scale > 0)) {
        fillBlack(dst, dstBytesPerRow, dstWidth, dstHeight);
        return;
    }
    // 1920x1080 at 0.5 into 1000x540 gives 960x540 and a 40-pixel strip on the right. A size
    // beyond the frame is clamped, which squeezes the picture instead of cropping it.
    const int width = std::clamp(static_cast<int>(std::lround(srcWidth * scale)), 0, dstWidth);
    const int height = std::clamp(static_cast<int>(std::lround(srcHeight * scale)), 0, dstHeight);
    // Black only where the picture does not reach: right of it and below it.
    if (width < dstWidth)
        fillBlack(dst + static_cast<size_t>(width) * 4, dstBytesPerRow, dstWidth - width, height);
    // Full width, as the strip on the right stops at the picture's height.
    if (height < dstHeight)
        fillBlack(dst + dstBytesPerRow * static_cast<size_t>(height), dstBytesPerRow, dstWidth, dstHeight - height);
    if (width <= 0 || height <= 0)
        return;
    if (width == srcWidth && height == srcHeight) {
        copyOpaque(src, srcBytesPerRow, dst, dstBytesPerRow, width, height);
        return;
    }
    // Wraps the caller's pixels without copying them, so src must stay valid until the scaling is
    // done.
    const QImage source(src, srcWidth, srcHeight, static_cast<qsizetype>(srcBytesPerRow), QImage::Format_RGB32);
    const QImage scaled = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    copyOpaque(scaled.constBits(), static_cast<size_t>(scaled.bytesPerLine()), dst, dstBytesPerRow, width, height);
}

} // namespace PixelConversion
