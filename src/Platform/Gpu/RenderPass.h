// One render pass: draws with a pipeline into a texture. Textures, uniform
// buffers, inline uniform bytes and plain uniforms are set on the pass and
// bound when `draw` runs, so the order of the set calls does not matter
// (except that plain uniforms need the pipeline first).
//
// Commands are queued, not waited for: call GpuContext::finish() or read the
// target back to wait for the GPU.
//
// Textures bound at slots are announced to the fragment function through the
// int uniform "boundTextureMask" (bit n set when slot n holds a texture), so a
// shader can tell an unbound slot from a bound one.
//
// Threads: used on the thread where its context is current.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/Gpu/GpuError.h"

namespace Gpu {

namespace detail {
struct ContextState;
}
class GpuContext;
class Pipeline;
class Texture;
class UniformBuffer;

// Vertices are taken three at a time as triangles.
enum class Primitive { triangles };

// How a texture is sampled: filtering and what lies beyond its edges.
enum class Sampling {
    linearClamp, // bilinear, edge texels repeat outward
    nearestClamp,
    linearTransparentEdges, // bilinear, transparent black beyond the edges
};

struct ScissorRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ClearColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;
};

class RenderPass {
public:
    static constexpr int kTextureSlots = 16;
    static constexpr int kBufferSlots = 8;

    // Starts a pass that draws into `target`; with a clear colour every pixel
    // of the target is set to it first.
    static std::expected<RenderPass, GpuError> begin(
        GpuContext& context, Texture& target, std::optional<ClearColor> clear = std::nullopt);

    RenderPass(RenderPass&&) noexcept;
    RenderPass& operator=(RenderPass&&) noexcept;
    ~RenderPass();

    void setPipeline(const Pipeline& pipeline);
    // The texture must stay alive until the draw has been issued.
    void setTexture(int slot, const Texture& texture, Sampling sampling = Sampling::linearClamp);
    void setUniformBuffer(int slot, const UniformBuffer& buffer);
    // Copies `sizeBytes` bytes that the draw hands to the uniform block at
    // `slot`, padded with zeros up to the block's size (so a shorter array of
    // records leaves the rest of the block zero).
    void setUniformBytes(int slot, const void* data, std::size_t sizeBytes);

    // Limits the next draws to a rectangle of the target (pixels, top-left
    // origin, clipped to the target); none draws everywhere again.
    void setScissor(std::optional<ScissorRect> rect);

    void setUniform(std::string_view name, int value);
    void setUniform(std::string_view name, float value);
    void setUniform(std::string_view name, float x, float y);
    void setUniform(std::string_view name, float x, float y, float z);
    void setUniform(std::string_view name, float x, float y, float z, float w);
    void setUniform(std::string_view name, int x, int y);
    void setUniform(std::string_view name, std::span<const float> values);

    // Issues the draw. Fails for a pass without pipeline, a bad slot or a
    // texture that is also the target (set calls report their errors here),
    // or when the driver reports an error.
    std::expected<void, GpuError> draw(Primitive primitive, int firstVertex, int vertexCount);

private:
    RenderPass() = default;
    int locationFor(std::string_view name);
    void fail(GpuError error);

    struct BoundTexture {
        std::uint32_t name = 0;
        Sampling sampling = Sampling::linearClamp;
    };

    std::shared_ptr<detail::ContextState> m_state;
    std::uint32_t m_targetTexture = 0;
    std::uint32_t m_framebuffer = 0;
    int m_width = 0;
    int m_height = 0;
    const Pipeline* m_pipeline = nullptr;
    std::array<BoundTexture, kTextureSlots> m_textures {};
    std::array<std::uint32_t, kBufferSlots> m_uniformBuffers {};
    std::array<std::optional<std::vector<unsigned char>>, kBufferSlots> m_uniformBytes {};
    std::optional<ScissorRect> m_scissor;
    std::optional<GpuError> m_error;
};

} // namespace Gpu
