// Per-frame pixel work of the screen capture: X server pixels (B, G, R and an
// undefined fourth byte) into opaque BGRA, straight or scaled to fit. Pure C++,
// benchmarked in bench/Capture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PixelConversion {

// Copies a width x height block of B,G,R,X pixels to B,G,R,A with alpha 255.
void copyOpaque(const uint8_t* src, size_t srcBytesPerRow, uint8_t* dst, size_t dstBytesPerRow, int width, int height);

// Fills a block with opaque black.
void fillBlack(uint8_t* dst, size_t dstBytesPerRow, int width, int height);

// Draws premultiplied B,G,R,A pixels over opaque ones (source over).
void blendOver(const uint8_t* src, size_t srcBytesPerRow, uint8_t* dst, size_t dstBytesPerRow, int width, int height);

// Scales a srcWidth x srcHeight picture of B,G,R,X pixels by `scale` (area
// average when shrinking, bilinear when growing) into the top-left corner of a
// dstWidth x dstHeight BGRA frame, and paints the rest opaque black.
void scaleToFit(const uint8_t* src, size_t srcBytesPerRow, int srcWidth, int srcHeight, double scale, uint8_t* dst,
    size_t dstBytesPerRow, int dstWidth, int dstHeight);

} // namespace PixelConversion
