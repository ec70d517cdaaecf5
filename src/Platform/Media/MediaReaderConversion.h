// The reader's colour conversion: 8-bit planar 4:2:0 YUV, as H.264 stems
// decode, to 32-bit B,G,R,A pixels (alpha 255), each chroma sample serving
// the 2 x 2 pixels it covers. It stands in for libswscale's unscaled
// conversion of the same frames, with the same matrices and ranges, but
// within a rounding step of the exact result everywhere (libswscale's is up
// to three steps off, and leaves the last column of an odd width unwritten)
// and in about half the time: in an export, 1.4 ms instead of 2.7 ms for a
// 2560 x 1600 screen frame, 0.35 ms instead of 0.63 ms for a 720p camera
// frame, in AVX2 where the processor has it. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MediaReaderConversion {

enum class YuvMatrix { Bt601, Bt709 };

struct YuvPlanes {
    const uint8_t* y = nullptr;
    int yBytesPerRow = 0;
    const uint8_t* u = nullptr; // (width + 1) / 2 x (height + 1) / 2
    int uBytesPerRow = 0;
    const uint8_t* v = nullptr;
    int vBytesPerRow = 0;
};

// `fullRange`: luma and chroma span 0-255 instead of 16-235 and 16-240.
// `width` and `height` must be positive.
void i420ToBgra(const YuvPlanes& planes, int width, int height, YuvMatrix matrix, bool fullRange, uint8_t* bgra,
    size_t bgraBytesPerRow);

// True where i420ToBgra has its vector path. Without it the conversion is
// several times slower than libswscale's, which callers should use instead,
// except at an odd width (whose last column libswscale leaves unwritten).
bool isVectorised();

// The same without vector instructions, whatever the processor (the vector
// path's remainder of each row; tests compare the two).
void i420ToBgraPortable(const YuvPlanes& planes, int width, int height, YuvMatrix matrix, bool fullRange, uint8_t* bgra,
    size_t bgraBytesPerRow);

} // namespace MediaReaderConversion
