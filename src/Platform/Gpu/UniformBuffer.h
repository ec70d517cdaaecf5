// A uniform buffer on the GPU: the bytes of a std140 block that stays bound
// across draws. (Per-frame records can instead travel inline with a draw:
// RenderPass::setUniformBytes.)
//
// Threads: made and used on the thread where its context is current; may be
// destroyed on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "Platform/Gpu/GpuError.h"

namespace Gpu {

namespace detail {
struct ContextState;
}
class GpuContext;

class UniformBuffer {
public:
    // A buffer of `sizeBytes` zero bytes.
    static std::expected<UniformBuffer, GpuError> create(GpuContext& context, std::size_t sizeBytes);

    UniformBuffer() = default;
    UniformBuffer(UniformBuffer&& other) noexcept;
    UniformBuffer& operator=(UniformBuffer&& other) noexcept;
    ~UniformBuffer();

    bool isValid() const { return m_name != 0; }
    std::size_t size() const { return m_size; }

    // Overwrites the first `sizeBytes` bytes; fails when they do not fit.
    std::expected<void, GpuError> update(const void* data, std::size_t sizeBytes);

    std::uint32_t name() const { return m_name; }

private:
    void reset();

    std::shared_ptr<detail::ContextState> m_state;
    std::uint32_t m_name = 0;
    std::size_t m_size = 0;
};

} // namespace Gpu
