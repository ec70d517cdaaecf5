// The parts of a frame drawn on the processor: for a screen-only region of
// Shaders::compositorRegions, the pixels "blit_texture" (BLIT_OPAQUE 1)
// draws there, for a background-only one those "canvas_fill" draws, and for
// a screen-rim one those "compositor_fragment" draws (background, the
// screen's shadow, its rounded antialiased edge), written straight into
// client memory.
//
// On a software rasteriser (llvmpipe) these plain parts, most of every frame,
// are still the costliest part of it: its fragment code treats each pixel on
// its own. Done here they are whole-row loops, several times cheaper, and
// they run beside the rasteriser instead of after it. The screen's filter is
// the texture unit's: sample points at pixel centres, 8-bit weights, edge
// texels repeated, the result made opaque. Both differ from the shaders by
// at most one level per channel (the region tests hold them to that).
//
// Pure functions; any thread. Different rows of one region may be drawn on
// different threads at once.
#pragma once

#include <cstdint>

#include "Platform/Gpu/Texture.h"
#include "Shaders/CompositorVariant.h"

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

// Screen-only, background-only and screen-rim regions.
bool drawsOnProcessor(const Shaders::CompositorRegion& region);

// Draws rows [firstRow, firstRow + rowCount) of such a region (counted from
// its top, clipped to it) into the BGRA `target`, whose first byte is the
// target's top-left pixel (the region's x and y are pixels of that target);
// a screen-only region from the BGRA `screen`. Other regions are left alone.
void drawRegionOnProcessor(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int firstRow, int rowCount);

} // namespace Gpu
