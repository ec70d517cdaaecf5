#include "Platform/Media/MediaWriterConversion.h"

namespace {

// BT.709 luma and colour-difference weights scaled to 219/255 (luma) and
// 224/255 (chroma) of the full range, in 15-bit fixed point. The chroma rows
// sum to zero, so grey stays exactly 128; the luma row sums to 219/255.
constexpr int kShift = 15;
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
constexpr int kVR = 14392, kVG = -13073, kVB = -1319;

inline int channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFFu); }

// One row of luma. Kept free of aliasing doubts (distinct restrict pointers)
// so that it vectorises.
inline void lumaRow(const uint32_t *__restrict in, uint8_t *__restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const int value = kYR * channel(p, 16) + kYG * channel(p, 8) + kYB * channel(p, 0);
        out[x] = static_cast<uint8_t>((value + (16 << kShift) + (1 << (kShift - 1))) >> kShift);
    }
}

inline void chromaRow(const uint32_t *__restrict top, const uint32_t *__restrict bottom, uint8_t *__restrict u,
                      uint8_t *__restrict v, int chromaWidth)
{
    // Sums of four pixels: two more bits, so the shift grows by two.
    constexpr int shift = kShift + 2;
    constexpr int offset = (128 << shift) + (1 << (shift - 1));
    for (int x = 0; x < chromaWidth; ++x) {
        const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        const int red = channel(a, 16) + channel(b, 16) + channel(c, 16) + channel(d, 16);
        const int green = channel(a, 8) + channel(b, 8) + channel(c, 8) + channel(d, 8);
        const int blue = channel(a, 0) + channel(b, 0) + channel(c, 0) + channel(d, 0);
        u[x] = static_cast<uint8_t>((kUR * red + kUG * green + kUB * blue + offset) >> shift);
        v[x] = static_cast<uint8_t>((kVR * red + kVG * green + kVB * blue + offset) >> shift);
    }
}

} // namespace

namespace MediaWriterConversion {

// Built twice, for AVX2 and for the baseline instruction set; the loader picks
// the one the processor runs.
__attribute__((target_clones("avx2", "default"))) void
bgraToI420(const uint8_t *bgra, size_t bgraBytesPerRow, int width, int height, uint8_t *y, int yBytesPerRow,
           uint8_t *u, int uBytesPerRow, uint8_t *v, int vBytesPerRow)
{
    for (int row = 0; row + 1 < height; row += 2) {
        const auto *top = reinterpret_cast<const uint32_t *>(bgra + bgraBytesPerRow * static_cast<size_t>(row));
        const auto *bottom = reinterpret_cast<const uint32_t *>(bgra + bgraBytesPerRow * static_cast<size_t>(row + 1));
        lumaRow(top, y + static_cast<ptrdiff_t>(yBytesPerRow) * row, width);
        lumaRow(bottom, y + static_cast<ptrdiff_t>(yBytesPerRow) * (row + 1), width);
        chromaRow(top, bottom, u + static_cast<ptrdiff_t>(uBytesPerRow) * (row / 2),
                  v + static_cast<ptrdiff_t>(vBytesPerRow) * (row / 2), width / 2);
    }
}

} // namespace MediaWriterConversion
