/*
 * Draws a frame one region at a time, each under its own scissor rectangle and with the cheapest
 * pipeline that fits it. Screen-only and background-only regions take a plain pipeline and its
 * uniforms; the rest, and those whose plain pipeline cannot be had, take a compositor variant
 * chosen by the region's defines. The pass carries its pipeline from one region to the next, so
 * consecutive regions with equal defines share one lookup. The first failed draw ends the loop,
 * leaving later regions undrawn.
 */
#include <algorithm>

#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/ProcessorDraw.h"
#include "Platform/Gpu/RegionDraw.h"
#include "Platform/Gpu/RenderPass.h"

namespace Gpu {

namespace {

PipelineDescriptor screenBlitDescriptor()
{
    PipelineDescriptor descriptor;
    descriptor.vertexFunction = "compositor_vertex";
    descriptor.fragmentFunction = "blit_texture";
    descriptor.defines = { "BLIT_OPAQUE 1" };
    descriptor.textureSlots = { { "sourceTexture", Shaders::screenTexture } };
    return descriptor;
}

PipelineDescriptor canvasFillDescriptor()
{
    PipelineDescriptor descriptor;
    descriptor.vertexFunction = "compositor_vertex";
    descriptor.fragmentFunction = "canvas_fill";
    return descriptor;
}

} // namespace

std::expected<void, GpuError> drawCompositorRegions(GpuContext& context, RenderPass& pass,
    const PipelineDescriptor& compositor, std::span<const Shaders::CompositorRegion> regions)
{
    // Points at the defines of the compositor pipeline now set on the pass, or is null when there
    // is none. It refers into `regions`, so nothing is copied.
    const std::vector<std::string>* currentDefines = nullptr;
    for (const Shaders::CompositorRegion& region : regions) {
        if (region.screenOnly) {
            if (auto blit = context.pipeline(screenBlitDescriptor())) {
                // The blit replaces the compositor pipeline, so the next compositor region must
                // set its own again: defines A, A, blit, A set a compositor pipeline twice, for
                // the first and the last A.
                currentDefines = nullptr;
                pass.setPipeline(**blit);
                const ScreenBlitMapping mapping = screenBlitMapping(region);
                pass.setUniform("uvScale", mapping.scaleX, mapping.scaleY);
                pass.setUniform("uvOffset", mapping.offsetX, mapping.offsetY);
                pass.setScissor(ScissorRect { region.x, region.y, region.width, region.height });
                if (auto drawn = pass.draw(Primitive::triangles, 0, 6); !drawn)
                    return drawn;
                continue;
            }
        }
        if (region.backgroundOnly) {
            if (auto fill = context.pipeline(canvasFillDescriptor())) {
                currentDefines = nullptr;
                pass.setPipeline(**fill);
                pass.setUniform("startColour", region.fillStart.x, region.fillStart.y, region.fillStart.z, 1.0f);
                pass.setUniform("endColour", region.fillEnd.x, region.fillEnd.y, region.fillEnd.z, 1.0f);
                pass.setUniform("ramp", float(region.ramp[0]), float(region.ramp[1]), float(region.ramp[2]));
                pass.setScissor(ScissorRect { region.x, region.y, region.width, region.height });
                if (auto drawn = pass.draw(Primitive::triangles, 0, 6); !drawn)
                    return drawn;
                continue;
            }
        }
        if (!currentDefines || *currentDefines != region.defines) {
            PipelineDescriptor variant = compositor;
            variant.defines = region.defines;
            auto pipeline = context.pipeline(variant);
            if (!pipeline)
                pipeline = context.pipeline(compositor);
            if (!pipeline)
                return std::unexpected(pipeline.error());
            // Recorded after a fallback too, so following regions with the same defines keep the
            // full pipeline without asking for the refused variant again.
            currentDefines = &region.defines;
            pass.setPipeline(**pipeline);
        }
        pass.setScissor(ScissorRect { region.x, region.y, region.width, region.height });
        if (auto drawn = pass.draw(Primitive::triangles, 0, 6); !drawn)
            return drawn;
    }
    return {};
}

} // namespace Gpu
