// The layer's own one-draw passes: a fragment function of the shader library
// run once over every pixel of a target (the full-frame quad of
// "compositor_vertex"). Private to Platform/Gpu.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/GpuError.h"
#include "Platform/Gpu/RenderPass.h"

namespace Gpu::detail {

// Draws `fragmentFunction` over `target`; `textureSlots` names its samplers,
// `setUp` binds textures and sets uniforms on the pass.
std::expected<void, GpuError> runFullFramePass(GpuContext& context, Texture& target,
    const std::string& fragmentFunction, std::vector<std::pair<std::string, int>> textureSlots,
    const std::function<void(RenderPass&)>& setUp);

} // namespace Gpu::detail
