/*
 * Makes GL uniform buffers of a fixed size, rewrites their contents and gives up their names
 * through the shared context state. `create` fills the buffer with zeros and `update` overwrites
 * it from the start without ever growing it. Both need the current context and unbind the buffer
 * once their commands are issued.
 */
#include <string>
#include <utility>
#include <vector>

#include "Platform/Gpu/ContextState.h"
#include "Platform/Gpu/GlApi.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/UniformBuffer.h"

namespace Gpu {

// The source keeps name 0, size 0 and no state, so it releases nothing and refuses updates.
UniformBuffer::UniformBuffer(UniformBuffer&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_name(std::exchange(other.m_name, 0))
    , m_size(std::exchange(other.m_size, 0))
{
}

UniformBuffer& UniformBuffer::operator=(UniformBuffer&& other) noexcept
{
    if (this != &other) {
        // Gives up the old buffer before its name is overwritten.
        reset();
        m_state = std::move(other.m_state);
        m_name = std::exchange(other.m_name, 0);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

UniformBuffer::~UniformBuffer()
{
    reset();
}

void UniformBuffer::reset()
{
    if (m_state)
        m_state->release(detail::ObjectKind::buffer, m_name);
    m_name = 0;
}

std::expected<UniformBuffer, GpuError> UniformBuffer::create(GpuContext& context, std::size_t sizeBytes)
{
    if (!context.isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, "UniformBuffer::create" });
    if (sizeBytes == 0)
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "empty buffer" });
    detail::clearGlErrors();
    UniformBuffer buffer;
    // State and name are both in the object before the allocation, so the error returns below
    // release the buffer.
    buffer.m_state = context.state();
    buffer.m_size = sizeBytes;
    glGenBuffers(1, &buffer.m_name);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer.m_name);
    // Allocating without data would leave the contents undefined until the first update.
    const std::vector<unsigned char> zeros(sizeBytes, 0);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(sizeBytes), zeros.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    const GLenum error = glGetError();
    if (error == GL_OUT_OF_MEMORY)
        return std::unexpected(
            GpuError { GpuErrorKind::outOfMemory, "buffer of " + std::to_string(sizeBytes) + " bytes" });
    if (error != GL_NO_ERROR)
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, "glBufferData" });
    return buffer;
}

std::expected<void, GpuError> UniformBuffer::update(const void* data, std::size_t sizeBytes)
{
    if (!m_state || !m_state->isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, "UniformBuffer::update" });
    // A shorter update is allowed and keeps the rest: 64 bytes into a buffer of 256 replace bytes
    // 0 to 63 and leave 64 to 255 as they were.
    if (!data || sizeBytes > m_size)
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument,
            std::to_string(sizeBytes) + " bytes into a buffer of " + std::to_string(m_size) });
    detail::clearGlErrors();
    glBindBuffer(GL_UNIFORM_BUFFER, m_name);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(sizeBytes), data);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, "glBufferSubData" });
    return {};
}

} // namespace Gpu
