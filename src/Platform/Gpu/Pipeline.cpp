/*
 * Builds GL programs from named functions of the shader library and answers questions about their
 * layout. create() compiles both stages with the same definitions, links them, then ties each
 * sampler and uniform block to its slot, noting block sizes on the way. The program belongs to the
 * Pipeline, whose destructor hands it to the shared context state. Lookups of plain uniforms are
 * cached, while block sizes by name and member offsets are asked of the driver each time.
 */
#include <algorithm>
#include <cstring>

#include "Platform/Gpu/ContextState.h"
#include "Platform/Gpu/GlApi.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/Pipeline.h"
#include "Shaders/ShaderLibrary.h"

namespace Gpu {

namespace {

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating null and is 0 when there is no log; at least one
    // character keeps the buffer a valid empty string.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    // Cuts off the terminating null that GL wrote into the string.
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::string programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::expected<GLuint, GpuError> compile(
    GLenum stage, const std::string& functionName, const std::vector<std::string>& defines)
{
    const auto source = Shaders::functionSource(functionName);
    if (!source)
        return std::unexpected(GpuError { GpuErrorKind::functionNotFound, functionName });
    // Definitions go right after the #version line, which must stay first.
    std::string text(*source);
    if (!defines.empty()) {
        std::string block;
        for (const auto& define : defines)
            block += "#define " + define + "\n";
        const auto lineEnd = text.find('\n');
        // With the define "RADIUS 4", the line "#define RADIUS 4" lands directly below #version.
        // Each definition moves the rest of the source down, so line numbers in the driver's log
        // are higher by that many.
        text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, block);
    }
    const GLuint shader = glCreateShader(stage);
    const GLchar* textData = text.data();
    const GLint length = static_cast<GLint>(text.size());
    // The length is passed explicitly, so GL does not look for a terminating null.
    glShaderSource(shader, 1, &textData, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log has to be read before the shader is deleted.
        std::string detail = functionName + ": " + shaderLog(shader);
        glDeleteShader(shader);
        return std::unexpected(GpuError { GpuErrorKind::shaderCompileFailed, std::move(detail) });
    }
    return shader;
}

} // namespace

std::string PipelineDescriptor::cacheKey() const
{
    // For example "compositor_vertex|mask_to_bgra|t:maskTexture:0". The order of slots and defines
    // is part of the key, so the same entries in another order make a separate pipeline.
    std::string key = vertexFunction + "|" + fragmentFunction;
    for (const auto& [name, slot] : textureSlots)
        key += "|t:" + name + ":" + std::to_string(slot);
    for (const auto& [name, slot] : uniformBlockSlots)
        key += "|u:" + name + ":" + std::to_string(slot);
    for (const auto& define : defines)
        key += "|d:" + define;
    return key;
}

Pipeline::Pipeline(std::shared_ptr<detail::ContextState> state, PipelineDescriptor descriptor)
    : m_state(std::move(state))
    , m_descriptor(std::move(descriptor))
{
}

Pipeline::~Pipeline()
{
    // The name goes to the shared state instead of straight to glDeleteProgram(), since the
    // context need not be current on the destroying thread.
    m_state->release(detail::ObjectKind::program, m_program);
}

std::expected<std::unique_ptr<Pipeline>, GpuError> Pipeline::create(
    GpuContext& context, const PipelineDescriptor& descriptor)
{
    if (!context.isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, "Pipeline::create" });

    auto vertex = compile(GL_VERTEX_SHADER, descriptor.vertexFunction, descriptor.defines);
    if (!vertex)
        return std::unexpected(vertex.error());
    auto fragment = compile(GL_FRAGMENT_SHADER, descriptor.fragmentFunction, descriptor.defines);
    if (!fragment) {
        // No pipeline owns the vertex shader yet, so it is deleted by hand.
        glDeleteShader(*vertex);
        return std::unexpected(fragment.error());
    }

    std::unique_ptr<Pipeline> pipeline(new Pipeline(context.state(), descriptor));
    const GLuint program = glCreateProgram();
    // Once the pipeline holds the program, every early return below releases it through the
    // destructor.
    pipeline->m_program = program;
    glAttachShader(program, *vertex);
    glAttachShader(program, *fragment);
    // Takes effect at the next link, so it must come before glLinkProgram().
    glBindFragDataLocation(program, 0, "fragColor");
    glLinkProgram(program);
    // A linked program keeps its own executable, so the shaders can go whether or not linking
    // succeeded. Detaching them first lets the deletion happen at once.
    glDetachShader(program, *vertex);
    glDetachShader(program, *fragment);
    glDeleteShader(*vertex);
    glDeleteShader(*fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        return std::unexpected(GpuError { GpuErrorKind::programLinkFailed,
            descriptor.vertexFunction + " + " + descriptor.fragmentFunction + ": " + programLog(program) });
    }

    // Samplers read the texture unit of their slot; blocks read the buffer
    // binding of theirs. A name the program does not use is not an error: the
    // compiler drops what a function never reads.
    glUseProgram(program);
    for (const auto& [name, slot] : descriptor.textureSlots) {
        const GLint location = glGetUniformLocation(program, name.c_str());
        if (location >= 0)
            glUniform1i(location, slot);
    }
    for (const auto& [name, slot] : descriptor.uniformBlockSlots) {
        const GLuint index = glGetUniformBlockIndex(program, name.c_str());
        if (index == GL_INVALID_INDEX)
            continue;
        glUniformBlockBinding(program, index, static_cast<GLuint>(slot));
        GLint size = 0;
        glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // Only blocks present in the program get an entry; for other slots
        // uniformBlockSizeAtSlot() returns 0.
        pipeline->m_blockSizeBySlot[slot] = size;
    }
    glUseProgram(0);

    // GL keeps an error flag until it is read, so one check here covers all the setup calls above.
    if (glGetError() != GL_NO_ERROR)
        return std::unexpected(
            GpuError { GpuErrorKind::programLinkFailed, "GL error while setting up " + descriptor.fragmentFunction });
    return pipeline;
}

std::optional<int> Pipeline::uniformBlockSize(std::string_view blockName) const
{
    // A string_view need not end in a null, which GL requires, hence the copy.
    const GLuint index = glGetUniformBlockIndex(m_program, std::string(blockName).c_str());
    if (index == GL_INVALID_INDEX)
        return std::nullopt;
    GLint size = 0;
    glGetActiveUniformBlockiv(m_program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
}

int Pipeline::uniformBlockSizeAtSlot(int slot) const
{
    const auto found = m_blockSizeBySlot.find(slot);
    return found == m_blockSizeBySlot.end() ? 0 : found->second;
}

std::optional<int> Pipeline::uniformOffset(std::string_view qualifiedName) const
{
    const std::string name(qualifiedName);
    const GLchar* names[] = { name.c_str() };
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(m_program, 1, names, &index);
    if (index == GL_INVALID_INDEX)
        return std::nullopt;
    GLint offset = -1;
    glGetActiveUniformsiv(m_program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    // A uniform outside any block reports the offset -1, which is returned as no value, the same
    // as an unknown name.
    if (offset < 0)
        return std::nullopt;
    return offset;
}

int Pipeline::uniformLocation(std::string_view name) const
{
    // The map's std::less<> compares a string_view directly, so a hit builds no string.
    if (const auto found = m_locations.find(name); found != m_locations.end())
        return found->second;
    const GLint location = glGetUniformLocation(m_program, std::string(name).c_str());
    // A location of -1 is stored as well, so a name the program lacks is asked for only once.
    m_locations.emplace(std::string(name), location);
    return location;
}

} // namespace Gpu
