#include "Platform/Gpu/ScreenBlit.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// One source row filtered across: four 16-bit sums (texel x 256) per pixel.
__attribute__((target_clones("avx2", "default"))) void filterRow(const std::uint8_t* __restrict row,
    const Tap* __restrict taps, int count, std::uint16_t* __restrict out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* a = row + 4 * taps[i].first;
        const std::uint8_t* b = row + 4 * taps[i].second;
        const unsigned wb = unsigned(taps[i].weight);
        const unsigned wa = kOne - wb;
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] = std::uint16_t(a[c] * wa + b[c] * wb);
    }
}

// Two filtered rows blended down into opaque BGRA pixels.
__attribute__((target_clones("avx2", "default"))) void blendRows(const std::uint16_t* __restrict top,
    const std::uint16_t* __restrict bottom, unsigned weight, int count, std::uint8_t* __restrict out)
{
    const unsigned wt = kOne - weight;
    constexpr unsigned round = 1u << (2 * kFractionBits - 1);
    for (int i = 0; i < 4 * count; ++i)
        out[i] = std::uint8_t((top[i] * wt + bottom[i] * weight + round) >> (2 * kFractionBits));
    for (int i = 0; i < count; ++i)
        out[4 * i + 3] = 255;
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

void blitScreenRegion(const ImageView& screen, const Shaders::CompositorRegion& region, std::uint8_t* target,
    int targetBytesPerRow, int firstRow, int rowCount)
{
    const int first = std::max(firstRow, 0);
    const int end = std::min(firstRow + rowCount, region.height);
    if (!screen.data || screen.width < 1 || screen.height < 1 || region.width < 1 || first >= end)
        return;
    const ScreenBlitMapping mapping = screenBlitMapping(region);
    const int width = region.width;
    std::vector<Tap> columns(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i)
        columns[std::size_t(i)] = tapAt((float(region.x + i) + 0.5f + mapping.offsetX) * mapping.scaleX, screen.width);

    // The two filtered source rows of the last output row: the next output
    // row often needs one or both of them again.
    std::vector<std::uint16_t> filtered[2] = { std::vector<std::uint16_t>(std::size_t(width) * 4),
        std::vector<std::uint16_t>(std::size_t(width) * 4) };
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

} // namespace Gpu
