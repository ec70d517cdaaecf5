#include <algorithm>
#include <cmath>

#include "Platform/Media/MediaReaderConversion.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NORVELLA_READER_CONVERSION_X86 1
#endif

namespace MediaReaderConversion {

namespace {

// The colour-difference weights of the matrix, with the range's stretch of
// luma (255/219) and chroma (255/224) folded in.
struct Weights {
    double luma; // per luma step above the black level
    double redV; // red per chroma step of V above 128
    double greenU; // green lost per step of U
    double greenV; // green lost per step of V
    double blueU; // blue per step of U
    int black; // the luma of black
};

Weights weights(YuvMatrix matrix, bool fullRange)
{
    const double kr = matrix == YuvMatrix::Bt709 ? 0.2126 : 0.299;
    const double kb = matrix == YuvMatrix::Bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const double chroma = fullRange ? 1.0 : 255.0 / 224.0;
    return { fullRange ? 1.0 : 255.0 / 219.0, 2.0 * (1.0 - kr) * chroma, 2.0 * (1.0 - kb) * kb / kg * chroma,
        2.0 * (1.0 - kr) * kr / kg * chroma, 2.0 * (1.0 - kb) * chroma, fullRange ? 0 : 16 };
}

int fixed(double value, int bits)
{
    return static_cast<int>(std::lround(value * (1 << bits)));
}

// 16-bit fractions in 32-bit sums: exact to far below a step.
struct PortableWeights {
    explicit PortableWeights(const Weights& w)
        : luma(fixed(w.luma, 16))
        , redV(fixed(w.redV, 16))
        , greenU(fixed(w.greenU, 16))
        , greenV(fixed(w.greenV, 16))
        , blueU(fixed(w.blueU, 16))
        , black(w.black)
    {
    }
    int luma, redV, greenU, greenV, blueU, black;
};

inline uint8_t clampToByte(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

inline void portablePixel(const PortableWeights& w, int sample, int blue, int green, int red, uint8_t* out)
{
    const int luma = w.luma * (sample - w.black) + (1 << 15);
    out[0] = clampToByte((luma + blue) >> 16);
    out[1] = clampToByte((luma + green) >> 16);
    out[2] = clampToByte((luma + red) >> 16);
    out[3] = 255;
}

// Pixels [from, width) of one row; `from` is even.
void portableRow(const PortableWeights& w, const uint8_t* __restrict y, const uint8_t* __restrict u,
    const uint8_t* __restrict v, uint8_t* __restrict out, int from, int width)
{
    for (int x = from; x < width; x += 2) {
        const int du = u[x / 2] - 128;
        const int dv = v[x / 2] - 128;
        const int blue = w.blueU * du;
        const int green = -w.greenU * du - w.greenV * dv;
        const int red = w.redV * dv;
        portablePixel(w, y[x], blue, green, red, out + 4 * x);
        if (x + 1 < width)
            portablePixel(w, y[x + 1], blue, green, red, out + 4 * x + 4);
    }
}

// The rows that share one row of chroma: two, or the last of an odd height
// alone (`y1` and `out1` null).
struct RowPair {
    const uint8_t *y0, *y1, *u, *v;
    uint8_t *out0, *out1;
};

RowPair rowPair(const YuvPlanes& p, int row, int height, uint8_t* bgra, size_t bgraBytesPerRow)
{
    const bool pair = row + 1 < height;
    const ptrdiff_t c = row / 2;
    return { p.y + static_cast<ptrdiff_t>(p.yBytesPerRow) * row,
        pair ? p.y + static_cast<ptrdiff_t>(p.yBytesPerRow) * (row + 1) : nullptr,
        p.u + static_cast<ptrdiff_t>(p.uBytesPerRow) * c, p.v + static_cast<ptrdiff_t>(p.vBytesPerRow) * c,
        bgra + bgraBytesPerRow * static_cast<size_t>(row),
        pair ? bgra + bgraBytesPerRow * static_cast<size_t>(row + 1) : nullptr };
}

void portableRows(const PortableWeights& w, const RowPair& r, int from, int width)
{
    portableRow(w, r.y0, r.u, r.v, r.out0, from, width);
    if (r.y1)
        portableRow(w, r.y1, r.u, r.v, r.out1, from, width);
}

#ifdef NORVELLA_READER_CONVERSION_X86

// Everything down to the pop is built for AVX2 and only runs where the
// processor has it (see hasAvx2); it calls nothing built outside.
#pragma GCC push_options
#pragma GCC target("avx2")

// 16-bit lanes: luma in 1/64 steps from a 7-bit-shifted sample times a
// 14-bit fraction, chroma from an 8-bit-shifted difference times a 13-bit
// fraction (every weight is below 4); _mm256_mulhrs_epi16 rounds each
// product, so the sum stays within a few 1/64 of a step of the exact one.
struct VectorWeights {
    explicit VectorWeights(const Weights& w)
        : luma(_mm256_set1_epi16(static_cast<short>(fixed(w.luma, 14))))
        , redV(_mm256_set1_epi16(static_cast<short>(fixed(w.redV, 13))))
        , greenU(_mm256_set1_epi16(static_cast<short>(-fixed(w.greenU, 13))))
        , greenV(_mm256_set1_epi16(static_cast<short>(-fixed(w.greenV, 13))))
        , blueU(_mm256_set1_epi16(static_cast<short>(fixed(w.blueU, 13))))
        , black(_mm256_set1_epi16(static_cast<short>(w.black)))
    {
    }
    __m256i luma, redV, greenU, greenV, blueU, black;
};

// Sixteen chroma samples less 128, in 1/256 steps.
inline __m256i chromaDifference(const uint8_t* samples)
{
    const __m256i wide = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
    return _mm256_slli_epi16(_mm256_sub_epi16(wide, _mm256_set1_epi16(128)), 8);
}

// One colour of 16 pixels in 16-bit lanes, not yet clamped.
inline __m256i channel(__m256i luma, __m256i share)
{
    return _mm256_srai_epi16(_mm256_adds_epi16(luma, share), 6);
}

// The colours' shares of the chroma of 32 pixels, each sample's in the lanes
// of the two pixels it covers, in the lane order of lumaHalves.
struct ChromaShares {
    __m256i red[2], green[2], blue[2];
};

inline ChromaShares chromaShares(const VectorWeights& w, const uint8_t* u, const uint8_t* v)
{
    const __m256i du = chromaDifference(u);
    const __m256i dv = chromaDifference(v);
    const __m256i red = _mm256_mulhrs_epi16(dv, w.redV);
    const __m256i green = _mm256_add_epi16(_mm256_mulhrs_epi16(du, w.greenU), _mm256_mulhrs_epi16(dv, w.greenV));
    const __m256i blue = _mm256_mulhrs_epi16(du, w.blueU);
    return { { _mm256_unpacklo_epi16(red, red), _mm256_unpackhi_epi16(red, red) },
        { _mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green) },
        { _mm256_unpacklo_epi16(blue, blue), _mm256_unpackhi_epi16(blue, blue) } };
}

// 32 pixels of one row. The byte unpacks split the row into pixels 0-7 and
// 16-23 in one vector and 8-15 and 24-31 in the other; the saturating packs
// join them back in order, clamped to 0-255.
inline void vectorPixels(const VectorWeights& w, const uint8_t* y, const ChromaShares& c, uint8_t* out)
{
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rounding = _mm256_set1_epi16(32); // rounds the shift in channel()
    __m256i luma[2];
    luma[0] = _mm256_unpacklo_epi8(samples, zero);
    luma[1] = _mm256_unpackhi_epi8(samples, zero);
    for (__m256i& l : luma)
        l = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(l, w.black), 7), w.luma), rounding);
    const __m256i blue = _mm256_packus_epi16(channel(luma[0], c.blue[0]), channel(luma[1], c.blue[1]));
    const __m256i green = _mm256_packus_epi16(channel(luma[0], c.green[0]), channel(luma[1], c.green[1]));
    const __m256i red = _mm256_packus_epi16(channel(luma[0], c.red[0]), channel(luma[1], c.red[1]));
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    const __m256i blueGreenLow = _mm256_unpacklo_epi8(blue, green); // pixels 0-7 | 16-23
    const __m256i blueGreenHigh = _mm256_unpackhi_epi8(blue, green); // pixels 8-15 | 24-31
    const __m256i redAlphaLow = _mm256_unpacklo_epi8(red, alpha);
    const __m256i redAlphaHigh = _mm256_unpackhi_epi8(red, alpha);
    const __m256i p0 = _mm256_unpacklo_epi16(blueGreenLow, redAlphaLow); // pixels 0-3 | 16-19
    const __m256i p1 = _mm256_unpackhi_epi16(blueGreenLow, redAlphaLow); // 4-7 | 20-23
    const __m256i p2 = _mm256_unpacklo_epi16(blueGreenHigh, redAlphaHigh); // 8-11 | 24-27
    const __m256i p3 = _mm256_unpackhi_epi16(blueGreenHigh, redAlphaHigh); // 12-15 | 28-31
    auto* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

void vectorConvert(
    const YuvPlanes& planes, int width, int height, const Weights& weights, uint8_t* bgra, size_t bgraBytesPerRow)
{
    const VectorWeights w(weights);
    const PortableWeights tail(weights);
    const int vectorWidth = width / 32 * 32;
    for (int row = 0; row < height; row += 2) {
        const RowPair r = rowPair(planes, row, height, bgra, bgraBytesPerRow);
        for (int x = 0; x < vectorWidth; x += 32) {
            const ChromaShares shares = chromaShares(w, r.u + x / 2, r.v + x / 2);
            vectorPixels(w, r.y0 + x, shares, r.out0 + 4 * x);
            if (r.y1)
                vectorPixels(w, r.y1 + x, shares, r.out1 + 4 * x);
        }
        portableRows(tail, r, vectorWidth, width);
    }
}

#pragma GCC pop_options

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

void i420ToBgraPortable(const YuvPlanes& planes, int width, int height, YuvMatrix matrix, bool fullRange, uint8_t* bgra,
    size_t bgraBytesPerRow)
{
    const PortableWeights w(weights(matrix, fullRange));
    for (int row = 0; row < height; row += 2)
        portableRows(w, rowPair(planes, row, height, bgra, bgraBytesPerRow), 0, width);
}

bool isVectorised()
{
#ifdef NORVELLA_READER_CONVERSION_X86
    return hasAvx2();
#else
    return false;
#endif
}

void i420ToBgra(const YuvPlanes& planes, int width, int height, YuvMatrix matrix, bool fullRange, uint8_t* bgra,
    size_t bgraBytesPerRow)
{
#ifdef NORVELLA_READER_CONVERSION_X86
    if (hasAvx2())
        return vectorConvert(planes, width, height, weights(matrix, fullRange), bgra, bgraBytesPerRow);
#endif
    i420ToBgraPortable(planes, width, height, matrix, fullRange, bgra, bgraBytesPerRow);
}

} // namespace MediaReaderConversion
