// Gaussian blur of a BGRA texture, cheap enough for a sigma-20 blur of a
// 1080p frame on a software rasteriser.
//
// Large blurs run on a shrunken copy: the source is box-averaged down by a
// power-of-two factor, blurred there with two separable passes, and scaled
// back up bilinearly. The box and the bilinear scaling blur a little by
// themselves, and the small blur's sigma is reduced to make up for it, so the
// result stays close to a full-resolution Gaussian of the requested sigma.
// Sigmas below 5 are blurred at full resolution.
//
// Threads: used on the thread where its context is current.
#pragma once

#include <expected>

#include <QImage>

#include "Platform/Gpu/GpuError.h"
#include "Platform/Gpu/Texture.h"

namespace Gpu {

class GpuContext;

// What lies beyond the image's edges while blurring.
enum class BlurEdges {
    clamp, // the edge pixels repeat outward: edges keep their colour
    transparent, // transparent black: edges fade out
};

class GaussianBlur {
public:
    // How a blur of `sigma` is carried out: the shrink factor and the sigma
    // of the separable passes on the shrunken copy (in its own pixels).
    struct Plan {
        int factor = 1;
        float passSigma = 0;
    };
    static Plan plan(float sigma);

    explicit GaussianBlur(GpuContext& context);

    // Blurs `source` into `destination`, a BGRA texture of the same size (it
    // may be `source` itself). A sigma of 0 or less copies. Keeps its scratch
    // textures for the next call of the same size.
    std::expected<void, GpuError> apply(
        const Texture& source, Texture& destination, float sigma, BlurEdges edges = BlurEdges::clamp);

private:
    std::expected<void, GpuError> ensureSize(Texture& texture, int width, int height);

    GpuContext& m_context;
    Texture m_small;
    Texture m_scratch;
};

// Blurs an image on the GPU and returns it as Format_ARGB32_Premultiplied.
std::expected<QImage, GpuError> gaussianBlurImage(
    GpuContext& context, const QImage& image, float sigma, BlurEdges edges = BlurEdges::clamp);

} // namespace Gpu
