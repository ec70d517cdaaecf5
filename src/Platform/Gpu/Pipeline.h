// A render pipeline: a GL program linked from two named shader functions of
// the application's shader library, with the slots its textures and uniform
// blocks are bound at. There is no vertex input: the vertex function makes its
// positions from the vertex index (the full-frame quad of "compositor_vertex").
//
// Slots stand in for the index numbers a draw call binds things at: the
// sampler named in `textureSlots` reads the texture bound at that slot, the
// uniform block named in `uniformBlockSlots` reads the buffer bound at that
// slot. The introspection calls report the layout the driver chose, so callers
// can check it against their C++ records.
//
// Threads: made and used on the thread where its context is current.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Gpu/GpuError.h"

namespace Gpu {

namespace detail {
struct ContextState;
}
class GpuContext;

struct PipelineDescriptor {
    std::string vertexFunction {};
    std::string fragmentFunction {};
    std::vector<std::pair<std::string, int>> textureSlots {};
    std::vector<std::pair<std::string, int>> uniformBlockSlots {};
    // Preprocessor definitions ("NAME VALUE") placed after the #version line
    // of both functions: specialised variants of one function.
    std::vector<std::string> defines {};

    // Identifies the descriptor in a context's pipeline cache.
    std::string cacheKey() const;
};

class Pipeline {
public:
    // Compiles and links the two functions. Fails with functionNotFound,
    // shaderCompileFailed or programLinkFailed (detail: the driver's log).
    static std::expected<std::unique_ptr<Pipeline>, GpuError> create(
        GpuContext& context, const PipelineDescriptor& descriptor);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    const PipelineDescriptor& descriptor() const { return m_descriptor; }

    // The data size of a uniform block as the driver lays it out.
    std::optional<int> uniformBlockSize(std::string_view blockName) const;
    // The data size of the block bound at a slot (0 when none is).
    int uniformBlockSizeAtSlot(int slot) const;
    // Every slot that has a block, with the block's data size.
    const std::map<int, int>& uniformBlockSlotSizes() const { return m_blockSizeBySlot; }
    // The byte offset of one block member, by its full name: "Block.member",
    // "Block.records[1].member".
    std::optional<int> uniformOffset(std::string_view qualifiedName) const;
    // The location of a plain (non-block) uniform; -1 when the program has none.
    int uniformLocation(std::string_view name) const;

    // For the render pass.
    std::uint32_t program() const { return m_program; }

private:
    Pipeline(std::shared_ptr<detail::ContextState> state, PipelineDescriptor descriptor);

    std::shared_ptr<detail::ContextState> m_state;
    PipelineDescriptor m_descriptor;
    std::uint32_t m_program = 0;
    std::map<int, int> m_blockSizeBySlot;
    mutable std::map<std::string, int, std::less<>> m_locations;
};

} // namespace Gpu
