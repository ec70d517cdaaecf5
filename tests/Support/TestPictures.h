// Pictures for tests of writers and readers of video stems.
#pragma once

#include <cstdint>

#include "Platform/Media/PixelBuffer.h"

// A textured picture sliding a little each frame, as a screen or camera
// moves: a reference picture missing or decoded wrongly smears into the
// frames after it.
inline PixelBuffer slidingPicture(int index, int width, int height)
{
    PixelBuffer frame = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.row(y);
        for (int x = 0; x < width; ++x) {
            const int u = x + index * 3, v = y + index;
            row[x * 4 + 0] = uint8_t((u * 7) ^ (v * 13));
            row[x * 4 + 1] = uint8_t((u / 8 + v / 8) % 2 ? 220 : 30);
            row[x * 4 + 2] = uint8_t(u * v / 64);
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

// An FNV-1a hash of the picture's visible bytes.
inline uint64_t pictureChecksum(const PixelBuffer& image)
{
    uint64_t sum = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() * 4; ++x)
            sum = (sum ^ image.row(y)[x]) * 1099511628211ull;
    return sum;
}
