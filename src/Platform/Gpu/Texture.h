// A 2D texture on the GPU: BGRA images (RGBA8 storage, uploaded and read back
// as B, G, R, A bytes) or one-channel 8-bit masks. Every texture can also be
// drawn into (its framebuffer is made on first use as a render target).
//
// Rows: the first row in memory is the top of the image, on upload and on
// read-back alike; shaders see it at texture coordinate y = 0.
// Alpha: images are premultiplied, as QImage::Format_ARGB32_Premultiplied is.
//
// Threads: made and used on the thread where its context is current; may be
// destroyed on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include <QImage>

#include "Platform/Gpu/GpuError.h"

namespace Gpu {

namespace detail {
struct ContextState;
}
class GpuContext;

enum class PixelFormat {
    bgra8, // 4 bytes per pixel: B, G, R, A
    r8, // 1 byte per pixel
};

int bytesPerPixel(PixelFormat format);

// Pixels in client memory, not owned: `height` rows of `bytesPerRow` bytes,
// each starting with `width` pixels of the texture's format.
struct ImageView {
    const void* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

class Texture {
public:
    // An uninitialised texture. Fails with invalidArgument for a size below 1
    // or above the driver's maximum, outOfMemory when the driver has no room.
    static std::expected<Texture, GpuError> create(
        GpuContext& context, int width, int height, PixelFormat format = PixelFormat::bgra8);
    // A texture holding a copy of `pixels`.
    static std::expected<Texture, GpuError> fromPixels(
        GpuContext& context, const ImageView& pixels, PixelFormat format = PixelFormat::bgra8);
    // A BGRA texture of a QImage (converted to premultiplied ARGB32 first when
    // it has another format). A null image is invalidArgument.
    static std::expected<Texture, GpuError> fromImage(GpuContext& context, const QImage& image);

    Texture() = default;
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    ~Texture();

    bool isValid() const { return m_name != 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    PixelFormat format() const { return m_format; }

    // Replaces the whole contents. The view must have the texture's size and a
    // row length of at least width x bytes per pixel, a whole number of pixels.
    std::expected<void, GpuError> upload(const ImageView& pixels);
    std::expected<void, GpuError> upload(const QImage& image);
    // Replaces one rectangle (pixels, rows counted from the first row in
    // memory) with the same rectangle of `pixels`, a view of the texture's
    // size; the rest keeps what it held. The rectangle must lie inside.
    std::expected<void, GpuError> upload(const ImageView& pixels, int x, int y, int width, int height);

    // Copies the contents into client memory (same rules as upload). Waits for
    // every draw into the texture to finish.
    std::expected<void, GpuError> readBack(void* destination, int bytesPerRow) const;
    // Copies one rectangle (pixels, rows counted from the first row in
    // memory) into `destination`, which points at the rectangle's first
    // pixel; rows are `bytesPerRow` apart there. The rectangle must lie inside
    // the texture.
    std::expected<void, GpuError> readBack(
        int x, int y, int width, int height, void* destination, int bytesPerRow) const;
    // The contents as a QImage: Format_ARGB32_Premultiplied for BGRA,
    // Format_Grayscale8 for masks.
    std::expected<QImage, GpuError> toImage() const;

    // For the render pass and the layer's passes.
    std::uint32_t name() const { return m_name; }
    // The framebuffer that draws into this texture, made on first use; 0 when
    // the driver refuses it.
    std::uint32_t framebuffer() const;
    bool belongsTo(const GpuContext& context) const;

private:
    Texture(std::shared_ptr<detail::ContextState> state, std::uint32_t name, int width, int height, PixelFormat format);
    std::expected<void, GpuError> checkView(const ImageView& view, const char* what) const;
    void reset();

    std::shared_ptr<detail::ContextState> m_state;
    std::uint32_t m_name = 0;
    mutable std::uint32_t m_framebuffer = 0;
    int m_width = 0;
    int m_height = 0;
    PixelFormat m_format = PixelFormat::bgra8;
};

} // namespace Gpu
