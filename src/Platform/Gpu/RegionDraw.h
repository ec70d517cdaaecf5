// Draws a frame of "compositor_fragment" region by region (see
// Shaders::compositorRegions): each region with the variant of `compositor`
// that has just the layers reaching it, the inside of the screen with
// "blit_texture" (BLIT_OPAQUE 1: the screen texture alone, at slot
// Shaders::screenTexture) and the bare background with "canvas_fill". The
// pass holds the frame's textures and uniform blocks already; its pipeline
// and scissor are left changed.
//
// Threads: on the thread where the pass's context is current.
#pragma once

#include <expected>
#include <span>

#include "Platform/Gpu/GpuError.h"
#include "Platform/Gpu/Pipeline.h"
#include "Shaders/CompositorVariant.h"

namespace Gpu {

class GpuContext;
class RenderPass;

// A variant the driver refuses is drawn with the full function instead.
std::expected<void, GpuError> drawCompositorRegions(GpuContext& context, RenderPass& pass,
    const PipelineDescriptor& compositor, std::span<const Shaders::CompositorRegion> regions);

} // namespace Gpu
