#include "Platform/Gpu/ProcessorDraw.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Gpu {

namespace {

// Texel positions carry eight fractional bits, as the texture unit's do.
constexpr int kFractionBits = 8;
constexpr int kOne = 1 << kFractionBits;

struct Tap {
    int first; // clamped texel index
    int second; // the next one, clamped
    int weight; // of the second, 0...256
};

// The two texels and the weight behind the sample at normalised coordinate
// `coordinate` of a texture `size` texels long.
Tap tapAt(float coordinate, int size)
{
    const float texel = coordinate * float(size) - 0.5f;
    const auto fixed = static_cast<long>(std::floor(double(texel) * kOne + 0.5));
    const long index = fixed >> kFractionBits; // floor, also below zero
    const int weight = int(fixed - index * kOne);
    const auto clampIndex = [size](long i) { return int(std::clamp<long>(i, 0, size - 1)); };
    return { clampIndex(index), clampIndex(index + 1), weight };
}

// One source row filtered across: four 16-bit sums (texel x 256) per pixel,
// the alpha one made opaque whatever the screen's alpha.
void filterRow(const std::uint8_t* __restrict row, const Tap* __restrict taps, int count, std::uint16_t* __restrict out)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        std::uint32_t a;
        std::uint32_t b;
        std::memcpy(&a, row + 4 * taps[i].first, 4);
        std::memcpy(&b, row + 4 * taps[i].second, 4);
        const auto wb = short(taps[i].weight);
        const auto wa = short(kOne - taps[i].weight);
        // a0..a3 b0..b3 as 16-bit lanes, each times its weight (at most
        // 255 x 256: no lane overflows), then the halves added.
        const __m128i texels
            = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b))), zero);
        const __m128i products = _mm_mullo_epi16(texels, _mm_set_epi16(wb, wb, wb, wb, wa, wa, wa, wa));
        const __m128i sums = _mm_insert_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 8)), 255 * kOne, 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), sums);
    }
#else
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* a = row + 4 * taps[i].first;
        const std::uint8_t* b = row + 4 * taps[i].second;
        const unsigned wb = unsigned(taps[i].weight);
        const unsigned wa = kOne - wb;
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = std::uint16_t(a[c] * wa + b[c] * wb);
        out[4 * i + 3] = 255 * kOne;
    }
#endif
}

// Two filtered rows blended down into BGRA pixels.
__attribute__((target_clones("avx2", "default"))) void blendRows(const std::uint16_t* __restrict top,
    const std::uint16_t* __restrict bottom, unsigned weight, int count, std::uint8_t* __restrict out)
{
    const unsigned wt = kOne - weight;
    constexpr unsigned round = 1u << (2 * kFractionBits - 1);
    for (int i = 0; i < 4 * count; ++i)
        out[i] = std::uint8_t((top[i] * wt + bottom[i] * weight + round) >> (2 * kFractionBits));
}

} // namespace

ScreenBlitMapping screenBlitMapping(const Shaders::CompositorRegion& region)
{
    // The texture coordinates run linearly across the region: (p + offset) x
    // scale is u0 at the region's left edge.
    const double scaleX = (region.u1 - region.u0) / std::max(region.width, 1);
    const double scaleY = (region.v1 - region.v0) / std::max(region.height, 1);
    const double offsetX = scaleX != 0 ? region.u0 / scaleX - region.x : 0.0;
    const double offsetY = scaleY != 0 ? region.v0 / scaleY - region.y : 0.0;
    return { float(scaleX), float(scaleY), float(offsetX), float(offsetY) };
}

namespace {

// One row of the colour ramp, as "canvas_fill" computes it in single
// precision, rounded to 8 bits.
__attribute__((target_clones("avx2", "default"))) void rampRow(
    const float* __restrict start, const float* __restrict delta, float t0, float dt, int count,
    std::uint8_t* __restrict out)
{
    for (int i = 0; i < count; ++i) {
        const float t = std::clamp(t0 + dt * float(i), 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = std::uint8_t(std::clamp(start[c] + delta[c] * t, 0.0f, 1.0f) * 255.0f + 0.5f);
        out[4 * i + 3] = 255;
    }
}

// A region's background ramp in the target's byte order (blue, green, red)
// and single precision: the colour at t is start + delta x t, t at pixel
// centre (x, y) is x rx + y ry + rz.
struct Ramp {
    float start[3];
    float delta[3];
    float rx;
    float ry;
    float rz;

    explicit Ramp(const Shaders::CompositorRegion& region)
        : start { region.fillStart.z, region.fillStart.y, region.fillStart.x }
        , delta { region.fillEnd.z - start[0], region.fillEnd.y - start[1], region.fillEnd.x - start[2] }
        , rx(float(region.ramp[0]))
        , ry(float(region.ramp[1]))
        , rz(float(region.ramp[2]))
    {
    }
};

void fillBackgroundRows(
    const Shaders::CompositorRegion& region, std::uint8_t* target, int targetBytesPerRow, int first, int end)
{
    const Ramp ramp(region);
    for (int r = first; r < end; ++r) {
        const int y = region.y + r;
        const float t0 = (float(region.x) + 0.5f) * ramp.rx + (float(y) + 0.5f) * ramp.ry + ramp.rz;
        rampRow(ramp.start, ramp.delta, t0, ramp.rx, region.width,
            target + std::size_t(y) * std::size_t(targetBytesPerRow) + std::size_t(region.x) * 4);
    }
}

// The shader's helpers, in its single precision.
float roundedBoxDistance(float px, float py, const Shaders::Float4& box, float radius)
{
    const float halfW = std::max(box.z * 0.5f, 0.0f);
    const float halfH = std::max(box.w * 0.5f, 0.0f);
    const float r = std::clamp(radius, 0.0f, std::min(halfW, halfH));
    const float qx = std::abs(px - (box.x + halfW)) - halfW + r;
    const float qy = std::abs(py - (box.y + halfH)) - halfH + r;
    const float ox = std::max(qx, 0.0f);
    const float oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float erfApprox(float x)
{
    // Abramowitz and Stegun 7.1.26, as the shader has it.
    const float s = x < 0 ? -1.0f : (x > 0 ? 1.0f : 0.0f);
    x = std::abs(x);
    const float t = 1.0f / (1.0f + 0.3275911f * x);
    const float poly = ((((1.061405429f * t - 1.453152027f) * t + 1.421413741f) * t - 0.284496736f) * t + 0.254829592f) * t;
    return s * (1.0f - poly * std::exp(-x * x));
}

// The screen texel at normalised (u, v), filtered as blitScreenRows filters.
void sampleScreen(const ImageView& screen, float u, float v, float out[3])
{
    const Tap tx = tapAt(u, screen.width);
    const Tap ty = tapAt(v, screen.height);
    const auto* pixels = static_cast<const std::uint8_t*>(screen.data);
    const std::uint8_t* top = pixels + std::size_t(ty.first) * std::size_t(screen.bytesPerRow);
    const std::uint8_t* bottom = pixels + std::size_t(ty.second) * std::size_t(screen.bytesPerRow);
    for (int c = 0; c < 3; ++c) {
        const unsigned upper = top[4 * tx.first + c] * unsigned(kOne - tx.weight) + top[4 * tx.second + c] * unsigned(tx.weight);
        const unsigned lower
            = bottom[4 * tx.first + c] * unsigned(kOne - tx.weight) + bottom[4 * tx.second + c] * unsigned(tx.weight);
        const unsigned value = (upper * unsigned(kOne - ty.weight) + lower * unsigned(ty.weight)
                                   + (1u << (2 * kFractionBits - 1))) >> (2 * kFractionBits);
        out[c] = float(value) / 255.0f;
    }
}

// The background, the shadow over it and the screen's edge over both, pixel
// by pixel as the shader draws them.
void rimRows(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int first, int end)
{
    const Shaders::CompositorRegion::Rim& rim = region.rim;
    const Ramp ramp(region);
    const float k = rim.zoomed ? rim.zoomScale : 1.0f;
    const float centreX = rim.box.x + rim.box.z * 0.5f;
    const float centreY = rim.box.y + rim.box.w * 0.5f;
    const float shadowScale = 1.0f / (rim.shadowSigma * 1.41421356f);
    const bool screenDrawn = rim.screen && rim.box.z > 0 && rim.box.w > 0 && screen.data && screen.width > 0
        && screen.height > 0;
    // Along a straight edge the distance, and so the shadow, changes along
    // one axis only: most pixels repeat the one before them (above and below
    // the screen) or the one above them (beside it).
    thread_local std::vector<float> columnDistance;
    thread_local std::vector<float> columnShadow;
    columnDistance.assign(std::size_t(region.width), std::numeric_limits<float>::quiet_NaN());
    columnShadow.resize(std::size_t(region.width));
    auto shadowAt = [&, lastDistance = std::numeric_limits<float>::quiet_NaN(), lastShadow = 0.0f](
                        int i, float d) mutable {
        float& cachedDistance = columnDistance[std::size_t(i)];
        float& cachedShadow = columnShadow[std::size_t(i)];
        if (d != cachedDistance) {
            cachedShadow = d == lastDistance ? lastShadow
                                             : 1.0f - rim.shadowOpacity * (0.5f - 0.5f * erfApprox(d * shadowScale));
            cachedDistance = d;
        }
        lastDistance = d;
        lastShadow = cachedShadow;
        return cachedShadow;
    };
    for (int r = first; r < end; ++r) {
        const int y = region.y + r;
        const float py = float(y) + 0.5f;
        std::uint8_t* out = target + std::size_t(y) * std::size_t(targetBytesPerRow) + std::size_t(region.x) * 4;
        for (int i = 0; i < region.width; ++i, out += 4) {
            const float px = float(region.x + i) + 0.5f;
            const float cx = rim.zoomed ? rim.zoomCentre.x + (px - centreX) / k : px;
            const float cy = rim.zoomed ? rim.zoomCentre.y + (py - centreY) / k : py;
            const float t = std::clamp(px * ramp.rx + py * ramp.ry + ramp.rz, 0.0f, 1.0f);
            float colour[3];
            for (int c = 0; c < 3; ++c)
                colour[c] = ramp.start[c] + ramp.delta[c] * t;
            const float d = roundedBoxDistance(cx, cy, rim.box, rim.cornerRadius);
            if (rim.shadow) {
                const float kept = shadowAt(i, d);
                for (float& value : colour)
                    value *= kept;
            }
            if (screenDrawn) {
                const float cover = std::clamp(0.5f - d * k, 0.0f, 1.0f);
                if (cover > 0) {
                    const float lu = std::clamp((cx - rim.box.x) / std::max(rim.box.z, 1e-5f), 0.0f, 1.0f);
                    const float lv = std::clamp((cy - rim.box.y) / std::max(rim.box.w, 1e-5f), 0.0f, 1.0f);
                    float texel[3];
                    sampleScreen(screen, rim.crop.x + lu * rim.crop.z, rim.crop.y + lv * rim.crop.w, texel);
                    for (int c = 0; c < 3; ++c)
                        colour[c] = texel[c] * cover + colour[c] * (1.0f - cover);
                }
            }
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t(std::clamp(colour[c], 0.0f, 1.0f) * 255.0f + 0.5f);
            out[3] = 255;
        }
    }
}

void blitScreenRows(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int first, int end)
{
    if (!screen.data || screen.width < 1 || screen.height < 1)
        return;
    const ScreenBlitMapping mapping = screenBlitMapping(region);
    const int width = region.width;
    // Kept per thread: workers draw a slice of a frame each, frame after frame.
    thread_local std::vector<Tap> columns;
    thread_local std::vector<std::uint16_t> filtered[2];
    columns.resize(std::size_t(width));
    filtered[0].resize(std::size_t(width) * 4);
    filtered[1].resize(std::size_t(width) * 4);
    for (int i = 0; i < width; ++i)
        columns[std::size_t(i)] = tapAt((float(region.x + i) + 0.5f + mapping.offsetX) * mapping.scaleX, screen.width);

    // The two filtered source rows of the last output row: the next output
    // row often needs one or both of them again.
    int filteredRow[2] = { -1, -1 };
    const auto* pixels = static_cast<const std::uint8_t*>(screen.data);
    auto rowOf = [&](int sourceRow) -> const std::uint16_t* {
        for (int k = 0; k < 2; ++k)
            if (filteredRow[k] == sourceRow)
                return filtered[k].data();
        return nullptr;
    };
    for (int r = first; r < end; ++r) {
        const int y = region.y + r;
        const Tap tap = tapAt((float(y) + 0.5f + mapping.offsetY) * mapping.scaleY, screen.height);
        for (int source : { tap.first, tap.second }) {
            if (rowOf(source))
                continue;
            // Replace the row this output row does not use.
            const int slot = filteredRow[0] == tap.first || filteredRow[0] == tap.second ? 1 : 0;
            filterRow(pixels + std::size_t(source) * std::size_t(screen.bytesPerRow), columns.data(), width,
                filtered[slot].data());
            filteredRow[slot] = source;
        }
        blendRows(rowOf(tap.first), rowOf(tap.second), unsigned(tap.weight), width,
            target + std::size_t(y) * std::size_t(targetBytesPerRow) + std::size_t(region.x) * 4);
    }
}

} // namespace

bool drawsOnProcessor(const Shaders::CompositorRegion& region)
{
    return region.screenOnly || region.backgroundOnly || region.screenRim;
}

void drawRegionOnProcessor(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int firstRow, int rowCount)
{
    const int first = std::max(firstRow, 0);
    const int end = std::min(firstRow + rowCount, region.height);
    if (region.width < 1 || first >= end)
        return;
    if (region.screenOnly)
        blitScreenRows(screen, region, target, targetBytesPerRow, first, end);
    else if (region.backgroundOnly)
        fillBackgroundRows(region, target, targetBytesPerRow, first, end);
    else if (region.screenRim)
        rimRows(screen, region, target, targetBytesPerRow, first, end);
}

} // namespace Gpu
