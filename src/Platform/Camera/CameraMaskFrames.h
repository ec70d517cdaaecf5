// The pixel work of the camera mask, on the CPU: shrinking a camera frame to
// the mask size, turning a one-byte segmentation mask into a BGRA mask frame
// (B = G = R = mask value, A = 255), and a black frame (0, 0, 0, 255) for a
// moment without a usable mask; and the mask movie's encoder settings. Both
// mask writers use them; a GPU path may stand in front of them but must give
// the same layout. Pure; any thread.
#pragma once

#include <cstdint>

#include "Platform/Camera/PersonSegmenter.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/Media/PixelBuffer.h"

namespace CameraMaskFrames {

// The mask size for a camera frame: the frame scaled to fit 480 x 270 with its
// aspect kept, each side truncated. Zero sides for a frame without a positive,
// finite size.
struct Size {
    int width = 0;
    int height = 0;
};
Size maskSize(double cameraWidth, double cameraHeight);

// The mask movie's video: H.264 Baseline at one bit per pixel a second, with
// a key frame at least every second, as in the camera stem it is seeked
// beside. At the camera's `frameRate`, so that its last frame lasts as long
// as the camera's and the two movies end together.
VideoEncoderSettings encoderSettings(Size size, double frameRate);

// Averages the source pixels that each destination pixel covers (area
// filter). False for empty sizes or a destination larger than the source.
bool downscaleBgra(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceBytesPerRow,
    uint8_t* destination, int destinationWidth, int destinationHeight, int destinationBytesPerRow);

// Output pixel (x, y) takes the mask value at column x × maskWidth / width and
// row y × maskHeight / height (integer division: nearest neighbour).
void maskToBgra(const uint8_t* mask, int maskWidth, int maskHeight, int maskBytesPerRow, uint8_t* destination,
    int width, int height, int destinationBytesPerRow);

void fillBlackBgra(uint8_t* destination, int width, int height, int destinationBytesPerRow);

// A mask frame from `pool` holding `mask` stretched over it, or a black one.
// Null when the pool is missing or empty, or the mask has no values.
PixelBuffer makeMaskFrame(const SegmentationMask& mask, PixelBufferPool* pool);
PixelBuffer makeBlackFrame(PixelBufferPool* pool);

} // namespace CameraMaskFrames
