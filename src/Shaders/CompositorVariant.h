// Which variant of "compositor_fragment" a frame needs: the preprocessor
// definitions that compile out the features the frame leaves off. The full
// function (no definitions) draws every frame correctly; a variant draws the
// frames it was picked for identically and faster on software rasterisers,
// which run every branch of a shader. Pure function; any thread.
#pragma once

#include "Shaders/ShaderTypes.h"

#include <span>
#include <string>
#include <vector>

namespace Shaders {

// `annotations` are the frame's records (only the first annotationCount
// count); `boundTextureMask` has bit n set when texture slot n
// (CompositorTexture) holds a texture for this frame. The result lists
// "COMPOSITOR_<FEATURE> 0" for every feature the frame does not use, in a
// fixed order, so equal results name the same pipeline.
std::vector<std::string> compositorFragmentDefines(
    const CompositorUniforms& uniforms, std::span<const AnnotationData> annotations, unsigned boundTextureMask);

} // namespace Shaders
