#include "Platform/Media/MediaWriterConversion.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NORVELLA_WRITER_CONVERSION_X86 1
#endif

namespace {

// BT.709 luma and colour-difference weights scaled to 219/255 (luma) and
// 224/255 (chroma) of the full range, in 15-bit fixed point. The chroma rows
// sum to zero, so grey stays exactly 128; the luma row sums to 219/255.
constexpr int kShift = 15;
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
constexpr int kUR = -3298, kUG = -11094, kUB = 14392;
constexpr int kVR = 14392, kVG = -13073, kVB = -1319;

inline int channel(uint32_t pixel, int shift)
{
    return static_cast<int>((pixel >> shift) & 0xFFu);
}

// One row of luma. Kept free of aliasing doubts (distinct restrict pointers)
// so that it vectorises.
inline void lumaRow(const uint32_t* __restrict in, uint8_t* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const int value = kYR * channel(p, 16) + kYG * channel(p, 8) + kYB * channel(p, 0);
        out[x] = static_cast<uint8_t>((value + (16 << kShift) + (1 << (kShift - 1))) >> kShift);
    }
}

inline void chromaRow(const uint32_t* __restrict top, const uint32_t* __restrict bottom, uint8_t* __restrict u,
    uint8_t* __restrict v, int chromaWidth)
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

void portableRowPair(const uint32_t* top, const uint32_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
    uint8_t* v, int from, int width)
{
    lumaRow(top + from, yTop + from, width - from);
    lumaRow(bottom + from, yBottom + from, width - from);
    chromaRow(top + from, bottom + from, u + from / 2, v + from / 2, (width - from) / 2);
}

#ifdef NORVELLA_WRITER_CONVERSION_X86

// Everything down to the pop is built for AVX2 and only runs where the
// processor has it (see hasAvx2); it calls nothing built outside.
#pragma GCC push_options
#pragma GCC target("avx2")

// Sixteen pixels of two rows at a time, with the same 15-bit weights and
// roundings as the rows above, so both paths give the same bytes: the pixels
// widen to 16 bits, _mm256_madd_epi16 weighs each pixel's B,G and R,x pairs
// and horizontal adds finish the pixel (luma) or the 2 x 2 block (chroma, from
// the column sums of the two rows). The adds leave the samples in the order
// of pixel pairs across the two 128-bit lanes; one lane swap and one byte
// shuffle put them back in order.
struct RowWeights {
    RowWeights()
        : luma(_mm256_setr_epi16(kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0, kYB, kYG, kYR, 0))
        , u(_mm256_setr_epi16(kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0, kUB, kUG, kUR, 0))
        , v(_mm256_setr_epi16(kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0, kVB, kVG, kVR, 0))
        , lumaOffset(_mm256_set1_epi32((16 << kShift) + (1 << (kShift - 1))))
        , chromaOffset(_mm256_set1_epi32((128 << (kShift + 2)) + (1 << (kShift + 1))))
        , lumaOrder(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15))
        , chromaOrder(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15))
    {
    }
    __m256i luma, u, v;
    __m256i lumaOffset, chromaOffset;
    // Pixel pairs (0,1)(4,5)(8,9)(12,13) then (2,3)(6,7)(10,11)(14,15) back to 0..15.
    __m128i lumaOrder;
    // U0 U2 U4 U6 V0 V2 V4 V6 U1 U3 U5 U7 V1 V3 V5 V7 to U0..U7 V0..V7.
    __m128i chromaOrder;
};

// Four 16-bit-widened quarters (pixels 0-3, 4-7, 8-11, 12-15) of sixteen pixels.
struct Widened {
    __m256i q[4];
};

inline Widened widen(const uint32_t* pixels)
{
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 8));
    return { { _mm256_cvtepu8_epi16(_mm256_castsi256_si128(first)),
        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(first, 1)), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(second)),
        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(second, 1)) } };
}

// Per 128-bit lane: [p0 p1 p4 p5] [p2 p3 p6 p7] from quarters a (0-3) and b (4-7).
inline __m256i weighPixels(__m256i a, __m256i b, __m256i weights)
{
    return _mm256_hadd_epi32(_mm256_madd_epi16(a, weights), _mm256_madd_epi16(b, weights));
}

// Sixteen 32-bit sums in pair order (as weighPixels leaves them) to sixteen bytes in order.
inline __m128i packInOrder(__m256i first, __m256i second, __m128i order)
{
    const __m256i words = _mm256_packs_epi32(first, second);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)), order);
}

inline void lumaSixteen(const Widened& w, const RowWeights& k, uint8_t* out)
{
    const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(weighPixels(w.q[0], w.q[1], k.luma), k.lumaOffset), kShift);
    const __m256i high = _mm256_srai_epi32(_mm256_add_epi32(weighPixels(w.q[2], w.q[3], k.luma), k.lumaOffset), kShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packInOrder(low, high, k.lumaOrder));
}

// The 2 x 2 sums of the B, G, R, x channels (16 bits each) of pixel pairs
// (0,1)(4,5) | (2,3)(6,7) from the column sums of quarters a (0-3) and b (4-7).
inline __m256i blockSums(__m256i a, __m256i b)
{
    return _mm256_unpacklo_epi64(
        _mm256_add_epi16(a, _mm256_srli_si256(a, 8)), _mm256_add_epi16(b, _mm256_srli_si256(b, 8)));
}

void vectorRows(
    const uint32_t* top, const uint32_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v, int width)
{
    const RowWeights k;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Widened upper = widen(top + x);
        const Widened lower = widen(bottom + x);
        lumaSixteen(upper, k, yTop + x);
        lumaSixteen(lower, k, yBottom + x);
        // Per lane: blocks [c0 c2 c4 c6] [c1 c3 c5 c7] once weighed.
        const __m256i first
            = blockSums(_mm256_add_epi16(upper.q[0], lower.q[0]), _mm256_add_epi16(upper.q[1], lower.q[1]));
        const __m256i second
            = blockSums(_mm256_add_epi16(upper.q[2], lower.q[2]), _mm256_add_epi16(upper.q[3], lower.q[3]));
        const __m256i us
            = _mm256_srai_epi32(_mm256_add_epi32(weighPixels(first, second, k.u), k.chromaOffset), kShift + 2);
        const __m256i vs
            = _mm256_srai_epi32(_mm256_add_epi32(weighPixels(first, second, k.v), k.chromaOffset), kShift + 2);
        const __m128i both = packInOrder(us, vs, k.chromaOrder);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(both, 8));
    }
    portableRowPair(top, bottom, yTop, yBottom, u, v, x, width);
}

#pragma GCC pop_options

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

namespace MediaWriterConversion {

namespace {

// Calls rows(top, bottom, yTop, yBottom, u, v) for each pair of rows.
template <class Rows>
void eachRowPair(const uint8_t* bgra, size_t bgraBytesPerRow, int height, uint8_t* y, int yBytesPerRow, uint8_t* u,
    int uBytesPerRow, uint8_t* v, int vBytesPerRow, Rows rows)
{
    for (int row = 0; row + 1 < height; row += 2) {
        const auto* top = reinterpret_cast<const uint32_t*>(bgra + bgraBytesPerRow * static_cast<size_t>(row));
        const auto* bottom = reinterpret_cast<const uint32_t*>(bgra + bgraBytesPerRow * static_cast<size_t>(row + 1));
        rows(top, bottom, y + static_cast<ptrdiff_t>(yBytesPerRow) * row,
            y + static_cast<ptrdiff_t>(yBytesPerRow) * (row + 1), u + static_cast<ptrdiff_t>(uBytesPerRow) * (row / 2),
            v + static_cast<ptrdiff_t>(vBytesPerRow) * (row / 2));
    }
}

} // namespace

void bgraToI420Portable(const uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, uint8_t* y,
    int yBytesPerRow, uint8_t* u, int uBytesPerRow, uint8_t* v, int vBytesPerRow)
{
    eachRowPair(bgra, bgraBytesPerRow, height, y, yBytesPerRow, u, uBytesPerRow, v, vBytesPerRow,
        [width](const uint32_t* top, const uint32_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* uRow,
            uint8_t* vRow) { portableRowPair(top, bottom, yTop, yBottom, uRow, vRow, 0, width); });
}

void bgraToI420(const uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, uint8_t* y, int yBytesPerRow,
    uint8_t* u, int uBytesPerRow, uint8_t* v, int vBytesPerRow)
{
#ifdef NORVELLA_WRITER_CONVERSION_X86
    if (hasAvx2()) {
        eachRowPair(bgra, bgraBytesPerRow, height, y, yBytesPerRow, u, uBytesPerRow, v, vBytesPerRow,
            [width](const uint32_t* top, const uint32_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* uRow,
                uint8_t* vRow) { vectorRows(top, bottom, yTop, yBottom, uRow, vRow, width); });
        return;
    }
#endif
    bgraToI420Portable(bgra, bgraBytesPerRow, width, height, y, yBytesPerRow, u, uBytesPerRow, v, vBytesPerRow);
}

} // namespace MediaWriterConversion
