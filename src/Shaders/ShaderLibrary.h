// The application's shader library: the GLSL source of each shader function,
// looked up by the function's name ("compositor_vertex", "compositor_fragment",
// "blend_textures", "mask_to_bgra", "downscale_bgra", "fill_black_bgra" and the
// blur passes). The sources are compiled into the binary. Any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace Shaders {

struct ShaderFunctionSource {
    const char* name;
    const char* source;
};

// The source of the named function, or nothing when the library has none.
std::optional<std::string_view> functionSource(std::string_view name);

// Every function name in the library, sorted.
std::vector<std::string_view> functionNames();

} // namespace Shaders
