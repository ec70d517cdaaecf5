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

// The screen is filtered down first, then across: a vertical blend of two
// whole source rows is a straight run that vectorises, and leaves one row to
// gather from per output row instead of the up to two a horizontal-first
// filter gathers when shrinking. The sums are the same integers either way.
//
// Down: each channel of the span blended into top x (256 - w) + bottom x w
// (at most 255 x 256, so 16 bits), stored less 32768 as a signed value so
// that the pass across can multiply it with signed 16-bit arithmetic.
__attribute__((target_clones("avx2", "default"))) void blendColumns(const std::uint8_t* __restrict top,
    const std::uint8_t* __restrict bottom, unsigned weight, int count, std::int16_t* __restrict out)
{
    const auto wt = std::uint16_t(kOne - weight);
    const auto wb = std::uint16_t(weight);
    for (int i = 0; i < count; ++i)
        out[i] = std::int16_t(std::uint16_t(std::uint16_t(top[i] * wt + bottom[i] * wb) ^ 0x8000u));
}

// Across: per output pixel the two blended texels, weighted, rounded down to
// eight bits and made opaque whatever the screen's alpha.
struct Column {
    int first; // offsets into the blended span, in channels
    int second;
    std::int32_t weights; // (256 - w) in the low half, w in the high half
};

constexpr std::int32_t kAcrossBias = 32768 * kOne + (1 << (2 * kFractionBits - 1));

void filterAcross(const std::int16_t* __restrict blended, const Column* __restrict columns, int count,
    std::uint8_t* __restrict out)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi32(kAcrossBias);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    auto pixel = [&](const Column& c) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blended + c.first));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blended + c.second));
        // a0 b0 a1 b1 ... against (256 - w, w): one 32-bit sum per channel.
        const __m128i sums = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_set1_epi32(c.weights));
        return _mm_srli_epi32(_mm_add_epi32(sums, bias), 2 * kFractionBits);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i low = _mm_packs_epi32(pixel(columns[i]), pixel(columns[i + 1]));
        const __m128i high = _mm_packs_epi32(pixel(columns[i + 2]), pixel(columns[i + 3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
#endif
    for (; i < count; ++i) {
        const Column& c = columns[i];
        const int wa = c.weights & 0xFFFF;
        const int wb = c.weights >> 16;
        for (int k = 0; k < 3; ++k)
            out[4 * i + k] = std::uint8_t((blended[c.first + k] * wa + blended[c.second + k] * wb + kAcrossBias) >> 16);
        out[4 * i + 3] = 255;
    }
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

// Blue, green, red floats of a row to opaque BGRA bytes, as the shader's
// output is rounded.
__attribute__((target_clones("avx2", "default"))) void toBytes(
    const float* __restrict colours, int count, std::uint8_t* __restrict out)
{
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            out[4 * i + c] = std::uint8_t(std::clamp(colours[3 * i + c], 0.0f, 1.0f) * 255.0f + 0.5f);
        out[4 * i + 3] = 255;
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
    // A row's colours are rounded to bytes in a loop of their own, which
    // vectorises where the branchy one above cannot.
    thread_local std::vector<float> colours;
    colours.resize(std::size_t(region.width) * 3);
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
        for (int i = 0; i < region.width; ++i) {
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
                colours[std::size_t(3 * i + c)] = colour[c];
        }
        toBytes(colours.data(), region.width, out);
    }
}

void blitScreenRows(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int first, int end)
{
    if (!screen.data || screen.width < 1 || screen.height < 1)
        return;
    const ScreenBlitMapping mapping = screenBlitMapping(region);
    const int width = region.width;
    // Kept per thread: workers draw a slice of a frame each, frame after frame,
    // and the columns stay the same from frame to frame outside click zooms.
    struct ColumnKey {
        int screenWidth = -1;
        int x = 0;
        int width = 0;
        float scale = 0;
        float offset = 0;
        bool operator==(const ColumnKey&) const = default;
    };
    thread_local ColumnKey columnsFor;
    thread_local std::vector<Column> columns;
    thread_local int lo = 0;
    thread_local int span = 0;
    thread_local std::vector<std::int16_t> blended;
    if (const ColumnKey key { screen.width, region.x, width, mapping.scaleX, mapping.offsetX }; !(key == columnsFor)) {
        std::vector<Tap> taps { std::size_t(width), Tap {} };
        lo = screen.width;
        int hi = 0;
        for (int i = 0; i < width; ++i) {
            const Tap tap = tapAt((float(region.x + i) + 0.5f + mapping.offsetX) * mapping.scaleX, screen.width);
            taps[std::size_t(i)] = tap;
            lo = std::min({ lo, tap.first, tap.second });
            hi = std::max({ hi, tap.first, tap.second });
        }
        // Only the source columns the region samples are blended down.
        columns.resize(std::size_t(width));
        for (int i = 0; i < width; ++i) {
            const Tap& tap = taps[std::size_t(i)];
            columns[std::size_t(i)] = { 4 * (tap.first - lo), 4 * (tap.second - lo),
                std::int32_t(std::uint32_t(kOne - tap.weight) | (std::uint32_t(tap.weight) << 16)) };
        }
        span = 4 * (hi - lo + 1);
        blended.resize(std::size_t(span));
        columnsFor = key;
    }

    const auto* pixels = static_cast<const std::uint8_t*>(screen.data) + std::size_t(lo) * 4;
    const auto rowAt = [&](int row) { return pixels + std::size_t(row) * std::size_t(screen.bytesPerRow); };
    for (int r = first; r < end; ++r) {
        const int y = region.y + r;
        const Tap tap = tapAt((float(y) + 0.5f + mapping.offsetY) * mapping.scaleY, screen.height);
        blendColumns(rowAt(tap.first), rowAt(tap.second), unsigned(tap.weight), span, blended.data());
        filterAcross(blended.data(), columns.data(), width,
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
