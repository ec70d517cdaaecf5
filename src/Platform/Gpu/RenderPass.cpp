/*
 * Collects the state of draws into one texture and hands it to OpenGL when `draw` is called.
 * Textures, uniform buffers, uniform bytes and the scissor are only remembered by their setters,
 * while single uniforms go straight to the program in use, so the pipeline must be set before
 * them. A setter that gets a bad argument records an error instead of returning it, and `draw`
 * then reports it without drawing.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/Gpu/ContextState.h"
#include "Platform/Gpu/GlApi.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/Pipeline.h"
#include "Platform/Gpu/RenderPass.h"
#include "Platform/Gpu/Texture.h"
#include "Platform/Gpu/UniformBuffer.h"

namespace Gpu {

namespace {

detail::SamplerKind samplerKind(Sampling sampling)
{
    switch (sampling) {
    case Sampling::linearClamp:
        return detail::SamplerKind::linearClamp;
    case Sampling::nearestClamp:
        return detail::SamplerKind::nearestClamp;
    case Sampling::linearTransparentEdges:
        return detail::SamplerKind::linearTransparentEdges;
    }
    // Reached only by a value outside the enumeration, which then samples as linearClamp.
    return detail::SamplerKind::linearClamp;
}

} // namespace

RenderPass::RenderPass(RenderPass&&) noexcept = default;
RenderPass& RenderPass::operator=(RenderPass&&) noexcept = default;
RenderPass::~RenderPass() = default;

std::expected<RenderPass, GpuError> RenderPass::begin(
    GpuContext& context, Texture& target, std::optional<ClearColor> clear)
{
    // Comes first because the framebuffer and clear calls below act on whichever context is
    // current.
    if (!context.isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, "RenderPass::begin" });
    if (!target.isValid() || !target.belongsTo(context))
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "render target of another context" });
    // Zero is OpenGL's name for the default framebuffer, so going on with it would clear and draw
    // there instead of into the texture.
    const std::uint32_t framebuffer = target.framebuffer();
    if (!framebuffer)
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, "the target cannot be drawn into" });

    RenderPass pass;
    pass.m_state = context.state();
    pass.m_targetTexture = target.name();
    pass.m_framebuffer = framebuffer;
    pass.m_width = target.width();
    pass.m_height = target.height();
    // The clear happens at once, even if no draw follows. glClear obeys the scissor test, which is
    // why `draw` switches that test off again when it is done.
    if (clear) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, pass.m_width, pass.m_height);
        glClearColor(clear->red, clear->green, clear->blue, clear->alpha);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    return pass;
}

// Keeps the first error and drops later ones, as those may only follow from it. Nothing here
// resets it, so each later draw of the pass returns the same error.
void RenderPass::fail(GpuError error)
{
    if (!m_error)
        m_error = std::move(error);
}

void RenderPass::setPipeline(const Pipeline& pipeline)
{
    // Only the address is kept, so the pipeline must outlive the pass's draws. The program is made
    // current now, not just in `draw`, because glUniform calls write to the program in use.
    m_pipeline = &pipeline;
    glUseProgram(pipeline.program());
}

void RenderPass::setTexture(int slot, const Texture& texture, Sampling sampling)
{
    if (slot < 0 || slot >= kTextureSlots || !texture.isValid()) {
        fail({ GpuErrorKind::invalidArgument, "texture slot " + std::to_string(slot) });
        return;
    }
    // Sampling a texture that is also the render target is a feedback loop with undefined results
    // in OpenGL.
    if (texture.name() == m_targetTexture) {
        fail({ GpuErrorKind::invalidArgument, "a texture cannot be read while it is drawn into" });
        return;
    }
    m_textures[static_cast<std::size_t>(slot)] = { texture.name(), sampling };
}

void RenderPass::setUniformBuffer(int slot, const UniformBuffer& buffer)
{
    if (slot < 0 || slot >= kBufferSlots || !buffer.isValid()) {
        fail({ GpuErrorKind::invalidArgument, "uniform buffer slot " + std::to_string(slot) });
        return;
    }
    m_uniformBuffers[static_cast<std::size_t>(slot)] = buffer.name();
    // A slot holds either a buffer or bytes, and the last setter wins; `draw` looks at the bytes
    // first, so stale ones would hide this buffer.
    m_uniformBytes[static_cast<std::size_t>(slot)].reset();
}

void RenderPass::setUniformBytes(int slot, const void* data, std::size_t sizeBytes)
{
    if (slot < 0 || slot >= kBufferSlots || (!data && sizeBytes > 0)) {
        fail({ GpuErrorKind::invalidArgument, "uniform bytes slot " + std::to_string(slot) });
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The data is copied, so the caller may reuse its memory straight away. Null with size 0 is
    // accepted and stores an empty vector, which `draw` fills up with zeros.
    m_uniformBytes[static_cast<std::size_t>(slot)].emplace(bytes, bytes + sizeBytes);
    m_uniformBuffers[static_cast<std::size_t>(slot)] = 0;
}

void RenderPass::setScissor(std::optional<ScissorRect> rect)
{
    m_scissor = rect;
}

// A negative result makes the setters skip the uniform. Without a pipeline that is also an error
// kept for `draw`; a name the program does not have is passed over silently.
int RenderPass::locationFor(std::string_view name)
{
    if (!m_pipeline) {
        fail({ GpuErrorKind::invalidArgument, "uniform set before the pipeline: " + std::string(name) });
        return -1;
    }
    return m_pipeline->uniformLocation(name);
}

void RenderPass::setUniform(std::string_view name, int value)
{
    if (const int location = locationFor(name); location >= 0)
        glUniform1i(location, value);
}

void RenderPass::setUniform(std::string_view name, float value)
{
    if (const int location = locationFor(name); location >= 0)
        glUniform1f(location, value);
}

void RenderPass::setUniform(std::string_view name, float x, float y)
{
    if (const int location = locationFor(name); location >= 0)
        glUniform2f(location, x, y);
}

void RenderPass::setUniform(std::string_view name, float x, float y, float z)
{
    if (const int location = locationFor(name); location >= 0)
        glUniform3f(location, x, y, z);
}

void RenderPass::setUniform(std::string_view name, float x, float y, float z, float w)
{
    if (const int location = locationFor(name); location >= 0)
        glUniform4f(location, x, y, z, w);
}

void RenderPass::setUniform(std::string_view name, int x, int y)
{
    if (const int location = locationFor(name); location >= 0)
        glUniform2i(location, x, y);
}

void RenderPass::setUniform(std::string_view name, std::span<const float> values)
{
    // Sets an array of floats, one element per value, not a vector uniform.
    if (const int location = locationFor(name); location >= 0)
        glUniform1fv(location, static_cast<GLsizei>(values.size()), values.data());
}

std::expected<void, GpuError> RenderPass::draw(Primitive primitive, int firstVertex, int vertexCount)
{
    if (!m_state || !m_state->isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, "RenderPass::draw" });
    if (m_error)
        return std::unexpected(*m_error);
    if (!m_pipeline)
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "draw without a pipeline" });

    // Clears errors left by earlier calls, which glGetError at the end would otherwise blame on
    // this draw.
    detail::clearGlErrors();
    // Everything is bound anew for each draw, since other passes or uploads on this context may
    // have changed the bindings in between.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, m_width, m_height);
    glUseProgram(m_pipeline->program());

    int textureMask = 0;
    for (int slot = 0; slot < kTextureSlots; ++slot) {
        const BoundTexture& bound = m_textures[static_cast<std::size_t>(slot)];
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot));
        // An empty slot binds 0, so that a texture left there by an earlier draw cannot be
        // sampled.
        glBindTexture(GL_TEXTURE_2D, bound.name);
        glBindSampler(static_cast<GLuint>(slot),
            bound.name ? m_state->samplers[static_cast<std::size_t>(samplerKind(bound.sampling))] : 0);
        if (bound.name)
            textureMask |= 1 << slot;
    }
    glActiveTexture(GL_TEXTURE0);
    // Bit n is set when slot n has a texture: slots 0 and 1 give 1 | 2 = 3. Programs without this
    // uniform are left alone.
    if (const int location = m_pipeline->uniformLocation("boundTextureMask"); location >= 0)
        glUniform1i(location, textureMask);

    for (int slot = 0; slot < kBufferSlots; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        // A block nobody filled reads zeros rather than whatever buffer the
        // slot held last.
        const bool needsZeros
            = !m_uniformBytes[index] && !m_uniformBuffers[index] && m_pipeline->uniformBlockSlotSizes().contains(slot);
        if (m_uniformBytes[index] || needsZeros) {
            std::vector<unsigned char> bytes
                = m_uniformBytes[index] ? *m_uniformBytes[index] : std::vector<unsigned char> {};
            const auto blockSize = static_cast<std::size_t>(m_pipeline->uniformBlockSizeAtSlot(slot));
            // Short data is padded with zeros to the size the program's block needs, as reading
            // past the bound store is undefined: 48 bytes for a 64-byte block gain 16. Longer data
            // is uploaded whole.
            if (bytes.size() < blockSize)
                bytes.resize(blockSize, 0);
            // Empty bytes in a slot for which the program reports size 0 would otherwise create a
            // store of no bytes.
            if (bytes.empty())
                bytes.resize(16, 0);
            const GLuint buffer = m_state->streamingBuffers[index];
            glBindBuffer(GL_UNIFORM_BUFFER, buffer);
            // A fresh store each draw: the driver keeps the previous one for
            // draws still in flight instead of waiting for them.
            glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), buffer);
        } else if (m_uniformBuffers[index]) {
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(slot), m_uniformBuffers[index]);
        }
    }
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    // Core profile draws need a vertex array object even without attributes.
    glBindVertexArray(m_state->emptyVertexArray);
    if (m_scissor) {
        // Rows count from the first row in memory, as the target's do.
        glEnable(GL_SCISSOR_TEST);
        // glScissor rejects negative sizes and would keep the previous rectangle; clamped to 0,
        // such a rectangle draws nothing.
        glScissor(m_scissor->x, m_scissor->y, std::max(m_scissor->width, 0), std::max(m_scissor->height, 0));
    }
    static_cast<void>(primitive); // triangles are the only kind
    glDrawArrays(GL_TRIANGLES, firstVertex, vertexCount);
    glBindVertexArray(0);
    if (m_scissor)
        glDisable(GL_SCISSOR_TEST);

    // This error is returned but not kept in the pass, so a later draw is tried again.
    // GL_INVALID_OPERATION, for example, is printed as 0x0502.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        char text[64];
        std::snprintf(text, sizeof text, "draw failed (GL error 0x%04x)", static_cast<unsigned>(error));
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, text });
    }
    return {};
}

} // namespace Gpu
