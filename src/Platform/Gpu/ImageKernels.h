// Per-pixel image operations of the shader library, each one full-frame draw
// into the destination texture, queued on the context (read the destination
// back or call GpuContext::finish() to wait):
//   "blend_textures"  cross-fade of two images (the subtitle highlight),
//   "downscale_bgra", "mask_to_bgra", "fill_black_bgra"  the camera-mask
//   helpers, whose CPU paths give the same pixels and stay the reference.
//
// Threads: used on the thread where the textures' context is current.
#pragma once

#include <expected>

#include "Platform/Gpu/GpuError.h"

namespace Gpu {

class GpuContext;
class Texture;

// destination = from x (1 - factor) + to x factor per pixel (factor clamped to
// 0...1). All three textures are BGRA of one size.
std::expected<void, GpuError> blendTextures(
    GpuContext& context, const Texture& from, const Texture& to, Texture& destination, float factor);

// Resamples a BGRA source to the destination's size by averaging the source
// area behind each destination pixel.
std::expected<void, GpuError> downscaleBgra(GpuContext& context, const Texture& source, Texture& destination);

// An R8 person mask of any size to an opaque BGRA frame of the destination's
// size: B = G = R = the mask value at (x * maskWidth / width, y * maskHeight /
// height), integer division, and A = 255.
std::expected<void, GpuError> maskToBgra(GpuContext& context, const Texture& mask, Texture& destination);

// Opaque black: B = G = R = 0, A = 255 in every pixel.
std::expected<void, GpuError> fillBlackBgra(GpuContext& context, Texture& destination);

} // namespace Gpu
