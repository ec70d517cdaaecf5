// The writer's colour conversion: 32-bit B,G,R,x pixels (the fourth byte is
// ignored) to the encoder's planar 4:2:0 YUV, limited-range BT.709, as its
// colour tags say. Each chroma sample is the average of the 2 x 2 pixels it
// covers. With AVX2 a 1080p picture takes about a millisecond (2.6 ms on the
// portable rows), a fraction of what libswscale's general scaler needs for
// the same picture, which matters at 60 frames a second beside a real-time
// encoder. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MediaWriterConversion {

// `width` and `height` must be even and positive.
void bgraToI420(const uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, uint8_t* y, int yBytesPerRow,
    uint8_t* u, int uBytesPerRow, uint8_t* v, int vBytesPerRow);

// The same without hand-written vector code, whatever the processor (the
// vector path's remainder of each row; tests compare the two byte for byte).
void bgraToI420Portable(const uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, uint8_t* y,
    int yBytesPerRow, uint8_t* u, int uBytesPerRow, uint8_t* v, int vBytesPerRow);

} // namespace MediaWriterConversion
