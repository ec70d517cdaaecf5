#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/Gpu/ProcessorDraw.h"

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

void filterAcross(
    const std::int16_t* __restrict blended, const Column* __restrict columns, int count, std::uint8_t* __restrict out)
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

// The columns of `count` output pixels whose texture coordinate across is
// coordinateAt(i): their texel pairs and weights, relative to the first
// texel any of them takes. Returns that texel and the number of channels
// from it to the last one taken, the span a row is blended down over.
struct ColumnSpan {
    int firstTexel;
    int channels;
};
template <class Coordinate>
ColumnSpan screenColumns(int count, int screenWidth, Coordinate coordinateAt, std::vector<Column>& columns)
{
    std::vector<Tap> taps(static_cast<std::size_t>(count));
    int lo = screenWidth;
    int hi = 0;
    for (int i = 0; i < count; ++i) {
        const Tap tap = tapAt(coordinateAt(i), screenWidth);
        taps[std::size_t(i)] = tap;
        lo = std::min({ lo, tap.first, tap.second });
        hi = std::max({ hi, tap.first, tap.second });
    }
    columns.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const Tap& tap = taps[std::size_t(i)];
        columns[std::size_t(i)] = { 4 * (tap.first - lo), 4 * (tap.second - lo),
            std::int32_t(std::uint32_t(kOne - tap.weight) | (std::uint32_t(tap.weight) << 16)) };
    }
    return { lo, 4 * (hi - lo + 1) };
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

// Blue, green and red in 0...1 to an opaque BGRA pixel, as the shader's
// output is rounded; one 32-bit store per pixel, which vectorises where
// byte stores to every fourth byte do not.
inline std::uint32_t packPixel(float blue, float green, float red)
{
    const auto level
        = [](float value) { return std::uint32_t(std::int32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f)); };
    return level(blue) | level(green) << 8 | level(red) << 16 | 0xFF000000u;
}

inline void storePixel(std::uint8_t* at, std::uint32_t pixel)
{
    std::memcpy(at, &pixel, sizeof pixel);
}

// One row of the colour ramp, as "canvas_fill" computes it in single
// precision, rounded to 8 bits.
__attribute__((target_clones("avx2", "default"))) void rampRow(const float* __restrict start,
    const float* __restrict delta, float t0, float dt, int count, std::uint8_t* __restrict out)
{
    const float s0 = start[0], s1 = start[1], s2 = start[2];
    const float d0 = delta[0], d1 = delta[1], d2 = delta[2];
    for (int i = 0; i < count; ++i) {
        const float t = std::clamp(t0 + dt * float(i), 0.0f, 1.0f);
        storePixel(out + 4 * i, packPixel(s0 + d0 * t, s1 + d1 * t, s2 + d2 * t));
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

// e^x for x <= 0, within one unit in the last place, without branches or
// calls so that the loops using it vectorise (the library's expf does not).
inline float expNonPositive(float x)
{
    x = std::max(x, -87.0f); // e^-87 is as good as nothing, and 2^n below stays a normal number
    // x = n ln 2 + r, |r| <= ln 2 / 2; n rounded to nearest by the 1.5 x 2^23 trick.
    const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;
    const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
    const float p = ((((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r
                          + 1.6666665459e-1f)
                             * r
                         + 5.0000001201e-1f)
                        * r * r)
        + r + 1.0f;
    const std::uint32_t bits = std::uint32_t(std::int32_t(n) + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

inline float erfApprox(float x)
{
    // Abramowitz and Stegun 7.1.26, as the shader has it.
    const float s = x < 0 ? -1.0f : (x > 0 ? 1.0f : 0.0f);
    x = std::abs(x);
    const float t = 1.0f / (1.0f + 0.3275911f * x);
    const float poly
        = ((((1.061405429f * t - 1.453152027f) * t + 1.421413741f) * t - 0.284496736f) * t + 0.254829592f) * t;
    return s * (1.0f - poly * expNonPositive(-x * x));
}

// What a rim row needs of the region, as the shader has it in single
// precision: the canvas point behind pixel centre x is (cx, cy), its signed
// distance to the screen's rounded box is computed from qx = |cx - box centre
// x| - half width + radius and qy likewise, and the ramp's t is (x rx + y ry)
// + rz. Everything that depends on the column alone is worked out once per
// column.
struct RimRow {
    const float* rampX; // x rx per column
    const float* qx; // per column
    float rampY; // y ry
    float rampZ; // added last, as the shader adds it
    float qy;
    float radius;
    float shadowScale; // 1 / (sigma sqrt 2)
    float shadowOpacity; // 0 without a shadow
    float coverScale; // the zoom factor
    float start[3];
    float delta[3];
};

// The background, the shadow over it and the coverage of the screen's edge
// for one row: blue, green, red and coverage per pixel.
__attribute__((target_clones("avx2", "default"))) void rimRowColours(const RimRow& row, int count,
    float* __restrict blue, float* __restrict green, float* __restrict red, float* __restrict cover)
{
    const float* __restrict rampX = row.rampX;
    const float* __restrict qxs = row.qx;
    const float rampY = row.rampY, rampZ = row.rampZ, qy = row.qy, radius = row.radius;
    const float shadowScale = row.shadowScale, opacity = row.shadowOpacity, coverScale = row.coverScale;
    const float s0 = row.start[0], s1 = row.start[1], s2 = row.start[2];
    const float d0 = row.delta[0], d1 = row.delta[1], d2 = row.delta[2];
    const float oy = std::max(qy, 0.0f);
    for (int i = 0; i < count; ++i) {
        const float t = std::clamp((rampX[i] + rampY) + rampZ, 0.0f, 1.0f);
        const float qx = qxs[i];
        const float ox = std::max(qx, 0.0f);
        const float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
        const float kept = 1.0f - opacity * (0.5f - 0.5f * erfApprox(d * shadowScale));
        blue[i] = (s0 + d0 * t) * kept;
        green[i] = (s1 + d1 * t) * kept;
        red[i] = (s2 + d2 * t) * kept;
        cover[i] = std::clamp(0.5f - d * coverScale, 0.0f, 1.0f);
    }
}

// The screen's filtered texels (BGRA bytes) over the row's colours where the
// edge covers them.
__attribute__((target_clones("avx2", "default"))) void blendTexels(const std::uint8_t* __restrict texels,
    const float* __restrict cover, int count, float* __restrict blue, float* __restrict green, float* __restrict red)
{
    for (int i = 0; i < count; ++i) {
        const float c = cover[i];
        blue[i] = float(texels[4 * i]) / 255.0f * c + blue[i] * (1.0f - c);
        green[i] = float(texels[4 * i + 1]) / 255.0f * c + green[i] * (1.0f - c);
        red[i] = float(texels[4 * i + 2]) / 255.0f * c + red[i] * (1.0f - c);
    }
}

__attribute__((target_clones("avx2", "default"))) void packRow(const float* __restrict blue,
    const float* __restrict green, const float* __restrict red, int count, std::uint8_t* __restrict out)
{
    for (int i = 0; i < count; ++i)
        storePixel(out + 4 * i, packPixel(blue[i], green[i], red[i]));
}

// The background, the shadow over it and the screen's edge over both, as the
// shader draws them: a row's colours and coverage in one branch-free loop,
// then the screen, filtered as blitScreenRows filters it, over the stretch
// of the row the edge covers (one stretch: the box is convex).
void rimRows(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int first, int end)
{
    const Shaders::CompositorRegion::Rim& rim = region.rim;
    const Ramp ramp(region);
    const int width = region.width;
    const float k = rim.zoomed ? rim.zoomScale : 1.0f;
    const float centreX = rim.box.x + rim.box.z * 0.5f;
    const float centreY = rim.box.y + rim.box.w * 0.5f;
    const bool screenDrawn
        = rim.screen && rim.box.z > 0 && rim.box.w > 0 && screen.data && screen.width > 0 && screen.height > 0;
    // The shader's roundedBoxDistance, split into its column and row halves.
    const float halfW = std::max(rim.box.z * 0.5f, 0.0f);
    const float halfH = std::max(rim.box.w * 0.5f, 0.0f);
    const float radius = std::clamp(rim.cornerRadius, 0.0f, std::min(halfW, halfH));
    const auto canvasX = [&](int i) {
        const float px = float(region.x + i) + 0.5f;
        return rim.zoomed ? rim.zoomCentre.x + (px - centreX) / k : px;
    };
    const auto canvasY = [&](int y) {
        const float py = float(y) + 0.5f;
        return rim.zoomed ? rim.zoomCentre.y + (py - centreY) / k : py;
    };
    const auto unit = [](float value) { return std::clamp(value, 0.0f, 1.0f); };

    thread_local std::vector<float> rampX, qx, blue, green, red, cover;
    thread_local std::vector<Column> columns;
    thread_local std::vector<std::int16_t> blended;
    thread_local std::vector<std::uint8_t> texels;
    for (auto* v : { &rampX, &qx, &blue, &green, &red, &cover })
        v->resize(std::size_t(width));
    for (int i = 0; i < width; ++i) {
        const float cx = canvasX(i);
        rampX[std::size_t(i)] = (float(region.x + i) + 0.5f) * ramp.rx;
        qx[std::size_t(i)] = std::abs(cx - (rim.box.x + halfW)) - halfW + radius;
    }
    // The screen's columns, as blitScreenRows has them.
    int lo = 0;
    if (screenDrawn) {
        const ColumnSpan span = screenColumns(
            width, screen.width,
            [&](int i) {
                const float lu = unit((canvasX(i) - rim.box.x) / std::max(rim.box.z, 1e-5f));
                return rim.crop.x + lu * rim.crop.z;
            },
            columns);
        lo = span.firstTexel;
        blended.resize(std::size_t(span.channels));
        texels.resize(std::size_t(width) * 4);
    }

    RimRow row {};
    row.rampX = rampX.data();
    row.qx = qx.data();
    row.rampZ = ramp.rz;
    row.radius = radius;
    row.shadowScale = rim.shadow ? 1.0f / (rim.shadowSigma * 1.41421356f) : 0.0f;
    row.shadowOpacity = rim.shadow ? rim.shadowOpacity : 0.0f;
    row.coverScale = k;
    std::copy(std::begin(ramp.start), std::end(ramp.start), row.start);
    std::copy(std::begin(ramp.delta), std::end(ramp.delta), row.delta);
    const auto* pixels = static_cast<const std::uint8_t*>(screen.data);
    for (int r = first; r < end; ++r) {
        const int y = region.y + r;
        const float cy = canvasY(y);
        row.rampY = (float(y) + 0.5f) * ramp.ry;
        row.qy = std::abs(cy - (rim.box.y + halfH)) - halfH + radius;
        rimRowColours(row, width, blue.data(), green.data(), red.data(), cover.data());
        if (screenDrawn) {
            int from = 0;
            while (from < width && !(cover[std::size_t(from)] > 0.0f))
                ++from;
            int to = width;
            while (to > from && !(cover[std::size_t(to - 1)] > 0.0f))
                --to;
            if (from < to) {
                const float lv = unit((cy - rim.box.y) / std::max(rim.box.w, 1e-5f));
                const Tap tap = tapAt(rim.crop.y + lv * rim.crop.w, screen.height);
                int spanFrom = std::numeric_limits<int>::max();
                int spanTo = 0;
                for (int i = from; i < to; ++i) {
                    const Column& column = columns[std::size_t(i)];
                    spanFrom = std::min({ spanFrom, column.first, column.second });
                    spanTo = std::max({ spanTo, column.first + 4, column.second + 4 });
                }
                const std::size_t at = std::size_t(lo) * 4 + std::size_t(spanFrom);
                blendColumns(pixels + std::size_t(tap.first) * std::size_t(screen.bytesPerRow) + at,
                    pixels + std::size_t(tap.second) * std::size_t(screen.bytesPerRow) + at, unsigned(tap.weight),
                    spanTo - spanFrom, blended.data() + spanFrom);
                filterAcross(blended.data(), columns.data() + from, to - from, texels.data() + 4 * from);
                blendTexels(texels.data() + 4 * from, cover.data() + from, to - from, blue.data() + from,
                    green.data() + from, red.data() + from);
            }
        }
        packRow(blue.data(), green.data(), red.data(), width,
            target + std::size_t(y) * std::size_t(targetBytesPerRow) + std::size_t(region.x) * 4);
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
        // Only the source columns the region samples are blended down.
        const ColumnSpan columnSpan = screenColumns(
            width, screen.width, [&](int i) { return (float(region.x + i) + 0.5f + mapping.offsetX) * mapping.scaleX; },
            columns);
        lo = columnSpan.firstTexel;
        span = columnSpan.channels;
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
