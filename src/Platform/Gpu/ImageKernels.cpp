/*
 * Checks the textures' formats, and for blending their sizes, then hands a named fragment function
 * to runFullFramePass() with the destination to draw into. Each operation lists its sampler names
 * with slots and supplies a callback that sets the textures and uniforms for the pass. Bad
 * arguments return invalidArgument before any pass is started.
 */
#include "Platform/Gpu/FullFramePass.h"
#include "Platform/Gpu/ImageKernels.h"
#include "Platform/Gpu/Texture.h"

namespace Gpu {

namespace {

bool isBgra(const Texture& texture)
{
    // Validity is tested first, so the format of an invalid texture is never consulted.
    return texture.isValid() && texture.format() == PixelFormat::bgra8;
}

bool sameSize(const Texture& a, const Texture& b)
{
    return a.width() == b.width() && a.height() == b.height();
}

std::unexpected<GpuError> badArgument(const char* text)
{
    return std::unexpected(GpuError { GpuErrorKind::invalidArgument, text });
}

} // namespace

std::expected<void, GpuError> blendTextures(
    GpuContext& context, const Texture& from, const Texture& to, Texture& destination, float factor)
{
    if (!isBgra(from) || !isBgra(to) || !isBgra(destination) || !sameSize(from, to) || !sameSize(from, destination))
        return badArgument("blend_textures needs three BGRA textures of one size");
    // The slots listed here must match those given to setTexture(): fromTexture reads slot 0 and
    // toTexture slot 1.
    return detail::runFullFramePass(
        context, destination, "blend_textures", { { "fromTexture", 0 }, { "toTexture", 1 } }, [&](RenderPass& pass) {
            // All sizes are equal, so each pixel needs just its own texel and no filtering.
            pass.setTexture(0, from, Sampling::nearestClamp);
            pass.setTexture(1, to, Sampling::nearestClamp);
            pass.setUniform("factor", factor);
        });
}

std::expected<void, GpuError> downscaleBgra(GpuContext& context, const Texture& source, Texture& destination)
{
    if (!isBgra(source) || !isBgra(destination))
        return badArgument("downscale_bgra needs two BGRA textures");
    return detail::runFullFramePass(
        context, destination, "downscale_bgra", { { "sourceTexture", 0 } }, [&](RenderPass& pass) {
            // Sizes may differ here, and linear sampling lets one fetch blend neighbouring texels.
            pass.setTexture(0, source, Sampling::linearClamp);
            pass.setUniform(
                "destinationSize", static_cast<float>(destination.width()), static_cast<float>(destination.height()));
        });
}

std::expected<void, GpuError> maskToBgra(GpuContext& context, const Texture& mask, Texture& destination)
{
    if (!mask.isValid() || mask.format() != PixelFormat::r8 || !isBgra(destination))
        return badArgument("mask_to_bgra needs an R8 mask and a BGRA destination");
    return detail::runFullFramePass(
        context, destination, "mask_to_bgra", { { "maskTexture", 0 } }, [&](RenderPass& pass) {
            pass.setTexture(0, mask, Sampling::nearestClamp);
            // Passed as integers, unlike the floats in downscaleBgra(), in keeping with the
            // integer division that picks the mask texel.
            pass.setUniform("destinationSize", destination.width(), destination.height());
        });
}

std::expected<void, GpuError> fillBlackBgra(GpuContext& context, Texture& destination)
{
    if (!isBgra(destination))
        return badArgument("fill_black_bgra needs a BGRA destination");
    // The function reads no textures or uniforms, so the slot list and the callback are empty.
    return detail::runFullFramePass(context, destination, "fill_black_bgra", {}, [](RenderPass&) {});
}

} // namespace Gpu
