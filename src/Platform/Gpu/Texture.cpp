/*
 * Makes 2D GL textures, copies pixels into and out of them, and gives up their GL names. Both
 * functions that start from pixels go through `create`, which allocates storage without contents,
 * and then upload. The uploads end in the rectangle `upload` and the read-backs in the rectangle
 * `readBack`, which reads through the framebuffer that `framebuffer()` makes on first use.
 * Creation, upload and read-back first check that the context is current, then clear old GL errors
 * so that the `glGetError` after their commands speaks for those commands alone.
 */
#include <string>

#include "Platform/Gpu/ContextState.h"
#include "Platform/Gpu/GlApi.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/Texture.h"

namespace Gpu {

namespace {

// Channel order of the bytes in client memory. Creation, upload and read-back all use it, so bytes
// come back in the order they went in.
GLenum transferFormat(PixelFormat format)
{
    return format == PixelFormat::bgra8 ? GL_BGRA : GL_RED;
}

// BGRA images ask for the unsized GL_RGBA: with BGRA bytes at creation the
// driver then stores B, G, R, A as they come (Mesa picks the format that
// matches the data), so uploads and read-backs are plain copies instead of a
// swizzle of every pixel. Eight bits per channel either way.
GLint storageFormat(PixelFormat format)
{
    return format == PixelFormat::bgra8 ? GL_RGBA : GL_R8;
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

} // namespace

// Also the divisor that turns row lengths in bytes into the row lengths in pixels that GL expects.
int bytesPerPixel(PixelFormat format)
{
    return format == PixelFormat::bgra8 ? 4 : 1;
}

Texture::Texture(
    std::shared_ptr<detail::ContextState> state, std::uint32_t name, int width, int height, PixelFormat format)
    : m_state(std::move(state))
    , m_name(name)
    , m_width(width)
    , m_height(height)
    , m_format(format)
{
}

// The names left behind are 0 and the state is null, so the moved-from object releases nothing and
// only one object owns the GL names.
Texture::Texture(Texture&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_name(std::exchange(other.m_name, 0))
    , m_framebuffer(std::exchange(other.m_framebuffer, 0))
    , m_width(std::exchange(other.m_width, 0))
    , m_height(std::exchange(other.m_height, 0))
    , m_format(other.m_format)
{
}

Texture& Texture::operator=(Texture&& other) noexcept
{
    // Without this test a self-assignment would release the very names it is about to keep.
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_name = std::exchange(other.m_name, 0);
        m_framebuffer = std::exchange(other.m_framebuffer, 0);
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_format = other.m_format;
    }
    return *this;
}

Texture::~Texture()
{
    reset();
}

void Texture::reset()
{
    // The state is null in a default-constructed or moved-from texture, which owns no GL objects.
    // The framebuffer name may still be 0 here if nothing ever asked for one.
    if (m_state) {
        m_state->release(detail::ObjectKind::framebuffer, m_framebuffer);
        m_state->release(detail::ObjectKind::texture, m_name);
    }
    m_framebuffer = 0;
    m_name = 0;
}

// Compares the shared state by identity: two contexts with equal settings are still different
// owners.
bool Texture::belongsTo(const GpuContext& context) const
{
    return m_state == context.state();
}

std::expected<Texture, GpuError> Texture::create(GpuContext& context, int width, int height, PixelFormat format)
{
    if (!context.isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, "Texture::create" });
    // Checked before any GL call, so a bad size is told apart from a driver failure and no name is
    // generated for it.
    if (width < 1 || height < 1 || width > context.maxTextureSize() || height > context.maxTextureSize())
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "texture size " + sizeText(width, height) });

    detail::clearGlErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    // The object owns the name from here on, so each error return below gives it up through the
    // destructor.
    Texture texture(context.state(), name, width, height, format);
    // Replaces whatever was bound to unit 0 and leaves this texture bound there.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    // One level only: without this a texture with the default mipmap filter
    // would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL repeats by default, which under linear filtering would blend texels of the opposite edge
    // into the border.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer allocates storage with undefined contents; something must upload or draw
    // before the pixels mean anything.
    glTexImage2D(
        GL_TEXTURE_2D, 0, storageFormat(format), width, height, 0, transferFormat(format), GL_UNSIGNED_BYTE, nullptr);
    const GLenum error = glGetError();
    if (error == GL_OUT_OF_MEMORY)
        return std::unexpected(GpuError { GpuErrorKind::outOfMemory, "texture " + sizeText(width, height) });
    if (error != GL_NO_ERROR)
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, "glTexImage2D " + sizeText(width, height) });
    return texture;
}

std::expected<Texture, GpuError> Texture::fromPixels(GpuContext& context, const ImageView& pixels, PixelFormat format)
{
    // `create` checks the size only. Null data or a bad row length is found by the upload, and the
    // new texture is then released on return.
    auto texture = create(context, pixels.width, pixels.height, format);
    if (!texture)
        return texture;
    if (auto uploaded = texture->upload(pixels); !uploaded)
        return std::unexpected(uploaded.error());
    return texture;
}

std::expected<Texture, GpuError> Texture::fromImage(GpuContext& context, const QImage& image)
{
    if (image.isNull())
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "null image" });
    auto texture = create(context, image.width(), image.height(), PixelFormat::bgra8);
    if (!texture)
        return texture;
    if (auto uploaded = texture->upload(image); !uploaded)
        return std::unexpected(uploaded.error());
    return texture;
}

// Checks for whole-texture transfers and for the source view of a partial upload, which must also
// have the full size of the texture. `what` names the caller in the error.
std::expected<void, GpuError> Texture::checkView(const ImageView& view, const char* what) const
{
    if (!m_state || !m_state->isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, what });
    const int pixelBytes = bytesPerPixel(m_format);
    // GL takes the row length in whole pixels, hence the remainder test. A BGRA texture 100 pixels
    // wide needs at least 400 bytes per row: 416 passes as 104 pixels, 402 is refused.
    if (!view.data || view.width != m_width || view.height != m_height || view.bytesPerRow < m_width * pixelBytes
        || view.bytesPerRow % pixelBytes != 0) {
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument,
            std::string(what) + ": " + sizeText(view.width, view.height) + ", " + std::to_string(view.bytesPerRow)
                + " bytes per row for a texture of " + sizeText(m_width, m_height) });
    }
    return {};
}

std::expected<void, GpuError> Texture::upload(const ImageView& pixels)
{
    return upload(pixels, 0, 0, m_width, m_height);
}

std::expected<void, GpuError> Texture::upload(const ImageView& pixels, int x, int y, int width, int height)
{
    if (auto valid = checkView(pixels, "Texture::upload"); !valid)
        return valid;
    // Subtracting instead of adding x and width cannot overflow, since x and y are known not to be
    // negative by then. In a texture 100 wide, x = 90 leaves room for a width of at most 10.
    if (x < 0 || y < 0 || width < 1 || height < 1 || width > m_width - x || height > m_height - y)
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument,
            "Texture::upload: " + sizeText(width, height) + " at " + std::to_string(x) + ", " + std::to_string(y)
                + " of a texture of " + sizeText(m_width, m_height) });
    const int pixelBytes = bytesPerPixel(m_format);
    // The view covers the whole texture, so the rectangle's first pixel has to be found in it.
    // With 416 bytes per row, BGRA, x = 10 and y = 2 it lies at 2 * 416 + 10 * 4 = 872. The casts
    // keep the product out of `int` range limits.
    const auto* first = static_cast<const unsigned char*>(pixels.data)
        + std::size_t(y) * std::size_t(pixels.bytesPerRow) + std::size_t(x) * std::size_t(pixelBytes);
    detail::clearGlErrors();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_name);
    // Makes GL step by the view's full rows while it reads only `width` pixels of each.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels.bytesPerRow / pixelBytes);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, transferFormat(m_format), GL_UNSIGNED_BYTE, first);
    // The row length is context state; left set, it would skew later uploads that expect tightly
    // described rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (glGetError() != GL_NO_ERROR)
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, "glTexSubImage2D" });
    return {};
}

std::expected<void, GpuError> Texture::upload(const QImage& image)
{
    if (m_format != PixelFormat::bgra8)
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "a QImage goes into a BGRA texture" });
    // Format_ARGB32_Premultiplied is B, G, R, A in memory on little-endian machines.
    const QImage converted = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // `converted` must stay a named local: the view only points at its pixels, which have to live
    // until the upload has copied them.
    return upload(ImageView {
        converted.constBits(), converted.width(), converted.height(), static_cast<int>(converted.bytesPerLine()) });
}

// Const because the framebuffer is a cache of the texture's own, kept in a mutable member. The
// context must be current when it is first made.
std::uint32_t Texture::framebuffer() const
{
    if (m_framebuffer || !m_name)
        return m_framebuffer;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    // Binds both the draw and the read target, and on success leaves them bound. Later calls
    // return the cached name and bind nothing, so callers must bind what they need themselves.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_name, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // Nothing is cached on failure, so the next call tries again.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return 0;
    }
    m_framebuffer = framebuffer;
    return m_framebuffer;
}

// The view only carries the destination through the shared checks; the rectangle overload does the
// reading.
std::expected<void, GpuError> Texture::readBack(void* destination, int bytesPerRow) const
{
    if (auto valid = checkView(ImageView { destination, m_width, m_height, bytesPerRow }, "Texture::readBack"); !valid)
        return valid;
    return readBack(0, 0, m_width, m_height, destination, bytesPerRow);
}

std::expected<void, GpuError> Texture::readBack(
    int x, int y, int width, int height, void* destination, int bytesPerRow) const
{
    if (!m_state || !m_state->isCurrent())
        return std::unexpected(GpuError { GpuErrorKind::contextNotCurrent, "Texture::readBack" });
    const int pixelBytes = bytesPerPixel(m_format);
    // `checkView` does not fit here because the rows belong to the rectangle, not the texture: a
    // BGRA rectangle 10 pixels wide needs just 40 bytes per row.
    if (!destination || x < 0 || y < 0 || width < 1 || height < 1 || width > m_width - x || height > m_height - y
        || bytesPerRow < width * pixelBytes || bytesPerRow % pixelBytes != 0) {
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument,
            "Texture::readBack: " + sizeText(width, height) + " at " + std::to_string(x) + ", " + std::to_string(y)
                + " of a texture of " + sizeText(m_width, m_height) });
    }
    // Comes before the errors are cleared, as making the framebuffer is judged by its completeness
    // instead.
    const GLuint source = framebuffer();
    if (!source)
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, "no framebuffer to read from" });
    detail::clearGlErrors();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ROW_LENGTH, bytesPerRow / pixelBytes);
    // Row 0 of the framebuffer is the texture's first row in memory, so the image needs no flip.
    glReadPixels(x, y, width, height, transferFormat(m_format), GL_UNSIGNED_BYTE, destination);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
        return std::unexpected(GpuError { GpuErrorKind::commandFailed, "glReadPixels" });
    return {};
}

std::expected<QImage, GpuError> Texture::toImage() const
{
    QImage image(m_width, m_height,
        m_format == PixelFormat::bgra8 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Grayscale8);
    if (image.isNull())
        return std::unexpected(
            GpuError { GpuErrorKind::outOfMemory, "read-back image " + sizeText(m_width, m_height) });
    // Passes the image's own row length because QImage pads rows to 4 bytes: a mask 5 pixels wide
    // has 8 bytes per row.
    if (auto read = readBack(image.bits(), static_cast<int>(image.bytesPerLine())); !read)
        return std::unexpected(read.error());
    return image;
}

} // namespace Gpu
