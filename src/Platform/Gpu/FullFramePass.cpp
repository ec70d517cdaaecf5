/*
 * Builds a pipeline from the shared vertex function and the given fragment function, opens a pass
 * on the target and issues one draw, returning the first error met.
 */
#include "Platform/Gpu/FullFramePass.h"
#include "Platform/Gpu/Pipeline.h"

namespace Gpu::detail {

std::expected<void, GpuError> runFullFramePass(GpuContext& context, Texture& target,
    const std::string& fragmentFunction, std::vector<std::pair<std::string, int>> textureSlots,
    const std::function<void(RenderPass&)>& setUp)
{
    PipelineDescriptor descriptor;
    descriptor.vertexFunction = "compositor_vertex";
    descriptor.fragmentFunction = fragmentFunction;
    descriptor.textureSlots = std::move(textureSlots);
    auto pipeline = context.pipeline(descriptor);
    if (!pipeline)
        return std::unexpected(pipeline.error());
    auto pass = RenderPass::begin(context, target);
    if (!pass)
        return std::unexpected(pass.error());
    pass->setPipeline(**pipeline);
    // Runs between binding the pipeline and drawing, so its textures and uniforms apply to this
    // draw.
    setUp(*pass);
    return pass->draw(Primitive::triangles, 0, 6);
}

} // namespace Gpu::detail
