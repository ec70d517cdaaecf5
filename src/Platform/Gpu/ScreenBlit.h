// The inside of the screen drawn on the processor: for a screen-only region
// of Shaders::compositorRegions, the pixels "blit_texture" (BLIT_OPAQUE 1)
// draws there, written straight into client memory.
//
// On a software rasteriser (llvmpipe) the inside of the screen, most of every
// frame, is the costliest part of a frame even as a plain textured rectangle:
// its fragment code samples each pixel on its own. Done here it is a
// separable bilinear filter over whole rows, several times cheaper, and it
// runs beside the rasteriser instead of after it. The filter is the texture
// unit's: sample points at pixel centres, 8-bit weights, edge texels
// repeated, and the result made opaque; it differs from the shader's by at
// most one level per channel (the region tests hold it to that).
//
// Pure functions; any thread. Different rows of one region may be drawn on
// different threads at once.
#pragma once

#include "Platform/Gpu/Texture.h"
#include "Shaders/CompositorVariant.h"

#include <cstdint>

namespace Gpu {

// The blit's texture coordinate at a target pixel centre p is
// (p + offset) x scale, per axis, in the shader's single precision.
struct ScreenBlitMapping {
    float scaleX = 0;
    float scaleY = 0;
    float offsetX = 0;
    float offsetY = 0;
};
ScreenBlitMapping screenBlitMapping(const Shaders::CompositorRegion& region);

// Draws rows [firstRow, firstRow + rowCount) of the region (counted from its
// top, clipped to it) from the BGRA `screen` into the BGRA `target`, whose
// first byte is the target's top-left pixel (the region's x and y are
// pixels of that target).
void blitScreenRegion(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int firstRow, int rowCount);

} // namespace Gpu
