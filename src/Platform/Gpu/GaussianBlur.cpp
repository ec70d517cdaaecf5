/*
 * Blurs a texture by the route that plan() chooses from sigma: a plain copy, two separable passes
 * at full size, or shrink, blur and scale back. makeKernel() turns the pass sigma into the taps
 * that both passes share. The blurring routes read the source for the last time before they write
 * the destination, which is what lets both be the same texture. The scratch textures live in the
 * object and are recreated only when the needed size changes.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "Platform/Gpu/FullFramePass.h"
#include "Platform/Gpu/GaussianBlur.h"
#include "Platform/Gpu/GpuContext.h"

namespace Gpu {

namespace {

constexpr int kMaxTaps = 32; // the pass shader's offset and weight arrays
constexpr int kMaxFactor = 32;
// Blurs are run at a scale where their sigma is at least this many pixels:
// small enough to keep the passes short, large enough that the shrunken copy
// still samples the Gaussian finely.
constexpr float kSmallestPassSigma = 2.5f;
// Shrunken texels added on every side: enough for the bilinear scaling back
// up to interpolate across the edges. Further out the sampler's edge mode
// gives the same values the padding holds.
constexpr int kPadding = 2;

// The discrete kernel folded into bilinear taps: tap 0 is the centre, each
// further tap stands for the pair of texels it sits between.
struct Kernel {
    int taps = 0;
    std::array<float, kMaxTaps> offsets {};
    std::array<float, kMaxTaps> weights {};
};

Kernel makeKernel(float sigma)
{
    // Three sigmas on each side hold nearly all of the Gaussian. The upper limit, 2 * 31 = 62, is
    // what 31 pairs beside the centre tap can cover; sigma 2.5 gives radius 8 and 5 taps.
    const int radius = std::clamp(static_cast<int>(std::ceil(3.0f * sigma)), 1, 2 * (kMaxTaps - 1));
    std::vector<double> discrete(static_cast<std::size_t>(radius) + 1);
    double sum = 0;
    for (int i = 0; i <= radius; ++i) {
        discrete[static_cast<std::size_t>(i)] = std::exp(-0.5 * i * i / (static_cast<double>(sigma) * sigma));
        // The kernel is symmetric and only one half is stored, so texels off the centre count
        // twice; the centre weight plus twice the remaining weights is 1.
        sum += (i == 0 ? 1 : 2) * discrete[static_cast<std::size_t>(i)];
    }
    Kernel kernel;
    kernel.offsets[0] = 0;
    kernel.weights[0] = static_cast<float>(discrete[0] / sum);
    kernel.taps = 1;
    for (int i = 1; i <= radius; i += 2) {
        const double a = discrete[static_cast<std::size_t>(i)] / sum;
        // An odd radius leaves the last texel without a partner, and its tap then lands exactly on
        // it.
        const double b = i + 1 <= radius ? discrete[static_cast<std::size_t>(i) + 1] / sum : 0.0;
        const double weight = a + b;
        // Linear filtering at this offset mixes the two texels in the ratio a : b, so one fetch
        // replaces two. For sigma 1, texels 1 and 2 weigh about 0.61 and 0.14 before normalising,
        // which puts the tap at 1.18. With a tiny sigma both can underflow to 0, hence the guard
        // on the division.
        const double offset = weight > 0 ? (i * a + (i + 1) * b) / weight : i;
        kernel.offsets[static_cast<std::size_t>(kernel.taps)] = static_cast<float>(offset);
        kernel.weights[static_cast<std::size_t>(kernel.taps)] = static_cast<float>(weight);
        ++kernel.taps;
    }
    return kernel;
}

Sampling edgeSampling(BlurEdges edges)
{
    return edges == BlurEdges::clamp ? Sampling::linearClamp : Sampling::linearTransparentEdges;
}

int ceilDiv(int value, int divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

GaussianBlur::Plan GaussianBlur::plan(float sigma)
{
    Plan result;
    // Written this way so that NaN is rejected too. The default passSigma of 0 tells apply() to
    // copy.
    if (!(sigma > 0))
        return result;
    int factor = 1;
    // Sigma 20 stops at factor 8, because 20 / 8 is exactly 2.5 and 20 / 16 is below the limit;
    // the cap of 32 is reached from sigma 80.
    while (factor < kMaxFactor && sigma / static_cast<float>(factor * 2) >= kSmallestPassSigma)
        factor *= 2;
    result.factor = factor;
    if (factor == 1) {
        result.passSigma = sigma;
        return result;
    }
    // The box average adds a variance of (f^2 - 1) / 12 and the bilinear
    // scaling back up (a tent of half-width f) adds f^2 / 6.
    const double f = factor;
    // Variances of successive blurs add, so what the scaling contributes is subtracted; dividing
    // by f converts to shrunken pixels. Sigma 20 with f = 8 leaves 400 - 5.25 - 10.67 = 384.08,
    // whose root 19.6 divided by 8 gives 2.45.
    const double remaining = static_cast<double>(sigma) * sigma - (f * f - 1) / 12.0 - f * f / 6.0;
    result.passSigma = static_cast<float>(std::sqrt(std::max(remaining, 0.01)) / f);
    return result;
}

GaussianBlur::GaussianBlur(GpuContext& context)
    : m_context(context)
{
}

std::expected<void, GpuError> GaussianBlur::ensureSize(Texture& texture, int width, int height)
{
    if (texture.isValid() && texture.width() == width && texture.height() == height)
        return {};
    auto made = Texture::create(m_context, width, height, PixelFormat::bgra8);
    if (!made)
        return std::unexpected(made.error());
    texture = std::move(*made);
    return {};
}

std::expected<void, GpuError> GaussianBlur::apply(
    const Texture& source, Texture& destination, float sigma, BlurEdges edges)
{
    if (!source.isValid() || !destination.isValid() || source.width() != destination.width()
        || source.height() != destination.height() || source.format() != PixelFormat::bgra8
        || destination.format() != PixelFormat::bgra8) {
        return std::unexpected(GpuError { GpuErrorKind::invalidArgument, "blur needs two BGRA textures of one size" });
    }
    const int width = source.width();
    const int height = source.height();
    const Plan how = plan(sigma);
    const std::vector<std::pair<std::string, int>> sourceSlot = { { "sourceTexture", 0 } };

    if (how.passSigma <= 0) {
        // The copy would change nothing, and GL leaves reading and writing one texture in the same
        // draw undefined.
        if (&source == &destination)
            return {};
        return detail::runFullFramePass(m_context, destination, "blit_texture", sourceSlot, [&](RenderPass& pass) {
            pass.setTexture(0, source, Sampling::nearestClamp);
            pass.setUniform("uvScale", 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
            pass.setUniform("uvOffset", 0.0f, 0.0f);
        });
    }

    const Kernel kernel = makeKernel(how.passSigma);
    auto separablePass = [&](const Texture& from, Texture& to, float stepX, float stepY) {
        return detail::runFullFramePass(m_context, to, "blur_gaussian_pass", sourceSlot, [&](RenderPass& pass) {
            pass.setTexture(0, from, edgeSampling(edges));
            pass.setUniform("direction", stepX, stepY);
            pass.setUniform("tapCount", kernel.taps);
            pass.setUniform("offsets", std::span<const float>(kernel.offsets));
            pass.setUniform("weights", std::span<const float>(kernel.weights));
        });
    };

    if (how.factor == 1) {
        if (auto ready = ensureSize(m_scratch, width, height); !ready)
            return ready;
        if (auto done = separablePass(source, m_scratch, 1.0f / static_cast<float>(width), 0); !done)
            return done;
        return separablePass(m_scratch, destination, 0, 1.0f / static_cast<float>(height));
    }

    // At 1920x1080 and factor 8 this is 240 + 4 by 135 + 4, so 244x139.
    const int smallWidth = ceilDiv(width, how.factor) + 2 * kPadding;
    const int smallHeight = ceilDiv(height, how.factor) + 2 * kPadding;
    if (auto ready = ensureSize(m_small, smallWidth, smallHeight); !ready)
        return ready;
    if (auto ready = ensureSize(m_scratch, smallWidth, smallHeight); !ready)
        return ready;

    auto shrunk = detail::runFullFramePass(m_context, m_small, "blur_downsample", sourceSlot, [&](RenderPass& pass) {
        pass.setTexture(0, source, edgeSampling(edges));
        pass.setUniform("factor", how.factor);
        pass.setUniform("padding", kPadding);
    });
    if (!shrunk)
        return shrunk;
    if (auto done = separablePass(m_small, m_scratch, 1.0f / static_cast<float>(smallWidth), 0); !done)
        return done;
    // Writing back into m_small keeps this route to two textures, since the unblurred shrunken
    // copy is no longer needed.
    if (auto done = separablePass(m_scratch, m_small, 0, 1.0f / static_cast<float>(smallHeight)); !done)
        return done;
    // Shrunken texel i covers source pixels [(i - padding) f, (i - padding + 1) f).
    const float offset = static_cast<float>(kPadding * how.factor);
    return detail::runFullFramePass(m_context, destination, "blit_texture", sourceSlot, [&](RenderPass& pass) {
        pass.setTexture(0, m_small, edgeSampling(edges));
        // In the 1920 wide example the 244 texels span 1952 source pixels, and the offset of 16
        // skips the padding, so the image starts at texel 2 of m_small.
        pass.setUniform("uvScale", 1.0f / static_cast<float>(how.factor * smallWidth),
            1.0f / static_cast<float>(how.factor * smallHeight));
        pass.setUniform("uvOffset", offset, offset);
    });
}

std::expected<QImage, GpuError> gaussianBlurImage(
    GpuContext& context, const QImage& image, float sigma, BlurEdges edges)
{
    auto source = Texture::fromImage(context, image);
    if (!source)
        return std::unexpected(source.error());
    GaussianBlur blur(context);
    // Blurs in place, so the uploaded texture is also the one read back.
    if (auto done = blur.apply(*source, *source, sigma, edges); !done)
        return std::unexpected(done.error());
    return source->toImage();
}

} // namespace Gpu
