#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Platform/Camera/CameraMaskFrames.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define NORVELLA_MASK_FRAMES_SSE2 1
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define NORVELLA_MASK_FRAMES_AVX2 1
#endif

namespace {

// The area filter runs for every mask frame beside the encoders, so it works
// in two passes: the source rows of one destination row are summed byte by
// byte into columns, then each destination pixel adds up its columns and
// divides with rounding. The common camera sizes shrink by exact ratios (4:1
// from 1920 x 1080, 8:3 from 1280 x 720) and have vector paths for the second
// pass; every path gives the same bytes as the plain one.

// The rounded quotient (n + count / 2) / count as a 16-bit multiply-high:
// with m = ceil(2^16 / count) and e = m * count - 2^16, n * m >> 16 equals
// n / count for every n with n * e < 2^16. Unusable (nullopt) otherwise.
struct Divider {
    uint16_t bias;
    uint16_t multiplier;
};
[[maybe_unused]] std::optional<Divider> exactDivider(uint32_t count)
{
    if (count < 2)
        return std::nullopt;
    const uint32_t largest = 255 * count + count / 2;
    const uint32_t multiplier = ((uint32_t(1) << 16) + count - 1) / count;
    const uint64_t excess = uint64_t(multiplier) * count - (uint64_t(1) << 16);
    if (largest > 0xffff || multiplier > 0xffff || uint64_t(largest) * excess >= (uint64_t(1) << 16))
        return std::nullopt;
    return Divider { uint16_t(count / 2), uint16_t(multiplier) };
}

#ifdef NORVELLA_MASK_FRAMES_AVX2
// Built for AVX2 and only run where the processor has it (see hasAvx2); it
// calls nothing built outside. A generated mask shrinks every camera frame on
// one thread beside the segmenter: this pass is most of the shrinking.
#pragma GCC push_options
#pragma GCC target("avx2")

// The column sums of rows [rowBegin, rowEnd) for the leading multiple of 32
// bytes of a row; answers how many bytes it summed. A camera frame shrunk to
// the mask sums two or three rows at a time: those read each row once per
// step instead of looping over them.
size_t sumRowsAvx2(
    const uint8_t* source, int sourceBytesPerRow, int rowBegin, int rowEnd, size_t rowBytes, uint16_t* __restrict sums)
{
    const auto widen = [](const uint8_t* bytes, __m256i& low, __m256i& high) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        low = _mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
        high = _mm256_add_epi16(high, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    };
    const int rows = rowEnd - rowBegin;
    const uint8_t* first = source + size_t(rowBegin) * sourceBytesPerRow;
    size_t i = 0;
    for (; i + 32 <= rowBytes; i += 32) {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        if (rows == 2 || rows == 3) {
            widen(first + i, low, high);
            widen(first + sourceBytesPerRow + i, low, high);
            if (rows == 3)
                widen(first + 2 * size_t(sourceBytesPerRow) + i, low, high);
        } else {
            for (int r = 0; r < rows; ++r)
                widen(first + size_t(r) * sourceBytesPerRow + i, low, high);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 16), high);
    }
    return i;
}

#pragma GCC pop_options

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <typename ColumnSum>
void sumRows(
    const uint8_t* source, int sourceBytesPerRow, int rowBegin, int rowEnd, size_t rowBytes, ColumnSum* __restrict sums)
{
    size_t i = 0;
#ifdef NORVELLA_MASK_FRAMES_AVX2
    if constexpr (sizeof(ColumnSum) == 2) {
        if (hasAvx2())
            i = sumRowsAvx2(source, sourceBytesPerRow, rowBegin, rowEnd, rowBytes, sums);
    }
#endif
#ifdef NORVELLA_MASK_FRAMES_SSE2
    if constexpr (sizeof(ColumnSum) == 2) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= rowBytes; i += 16) {
            __m128i low = zero, high = zero;
            for (int sy = rowBegin; sy < rowEnd; ++sy) {
                const __m128i bytes
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size_t(sy) * sourceBytesPerRow + i));
                low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
                high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), high);
        }
    }
#endif
    std::fill(sums + i, sums + rowBytes, ColumnSum(0));
    for (int sy = rowBegin; sy < rowEnd; ++sy) {
        const uint8_t* __restrict row = source + size_t(sy) * sourceBytesPerRow;
        for (size_t j = i; j < rowBytes; ++j)
            sums[j] = ColumnSum(sums[j] + row[j]);
    }
}

// Destination pixels [xBegin, xEnd) of one row from its column sums.
template <typename ColumnSum>
void divideColumns(const ColumnSum* sums, const int* columnStart, uint64_t rows, int xBegin, int xEnd, uint8_t* out)
{
    for (int x = xBegin; x < xEnd; ++x) {
        const int begin = columnStart[x];
        const int end = columnStart[x + 1];
        const uint64_t count = rows * uint64_t(end - begin);
        uint64_t total[4] = { 0, 0, 0, 0 };
        for (int sx = begin; sx < end; ++sx)
            for (int c = 0; c < 4; ++c)
                total[c] += sums[size_t(sx) * 4 + c];
        // With m = ceil(2^32 / count), n * m >> 32 == n / count while
        // n * count < 2^32; n stays under 256 * count.
        if (count <= 4096) {
            const uint64_t reciprocal = ((uint64_t(1) << 32) + count - 1) / count;
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = uint8_t(((total[c] + count / 2) * reciprocal) >> 32);
        } else {
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = uint8_t((total[c] + count / 2) / count);
        }
    }
}

enum class ColumnRatio { Other, FourToOne, EightToThree };

#ifdef NORVELLA_MASK_FRAMES_SSE2
__m128i divideLanes(__m128i totals, __m128i bias, __m128i multiplier)
{
    return _mm_mulhi_epu16(_mm_add_epi16(totals, bias), multiplier);
}

// Every 4 source pixels make one destination pixel; 4 destination pixels per
// step. Answers the first pixel left to the plain path.
int divideFourToOne(const uint16_t* sums, const Divider& divider, int width, uint8_t* out)
{
    const __m128i bias = _mm_set1_epi16(short(divider.bias));
    const __m128i multiplier = _mm_set1_epi16(short(divider.multiplier));
    // Two destination pixels from 8 source pixels: each half of a + b holds
    // two pixels' sums, the 64-bit halves then add up.
    const auto pair = [&](const uint16_t* s) {
        const __m128i first = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)));
        const __m128i second = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24)));
        const __m128i totals = _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
        return divideLanes(totals, bias, multiplier);
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint16_t* s = sums + size_t(x) * 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(pair(s), pair(s + 32)));
    }
    return x;
}

// Every 8 source pixels make 3 destination pixels of 2, 3 and 3 columns; 6
// destination pixels per step. `two` and `three` divide sums of 2 and 3
// columns.
int divideEightToThree(const uint16_t* sums, const Divider& two, const Divider& three, int width, uint8_t* out)
{
    const auto lanes = [](const Divider& low, const Divider& high) {
        return std::pair { _mm_set_epi16(short(high.bias), short(high.bias), short(high.bias), short(high.bias),
                               short(low.bias), short(low.bias), short(low.bias), short(low.bias)),
            _mm_set_epi16(short(high.multiplier), short(high.multiplier), short(high.multiplier),
                short(high.multiplier), short(low.multiplier), short(low.multiplier), short(low.multiplier),
                short(low.multiplier)) };
    };
    const auto [biasTwoThree, multiplierTwoThree] = lanes(two, three);
    const auto [biasThreeTwo, multiplierThreeTwo] = lanes(three, two);
    const auto [biasThree, multiplierThree] = lanes(three, three);
    // From 8 source pixels (v0 … v3, two pixels each): `head` holds the
    // first two destination pixels, the low half of `tail` the third.
    struct Group {
        __m128i head, tail;
    };
    const auto group = [](const uint16_t* s) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
        const __m128i head = _mm_add_epi16(
            _mm_add_epi16(_mm_unpacklo_epi64(v0, v1), _mm_unpackhi_epi64(v0, v1)), _mm_slli_si128(v2, 8));
        const __m128i tail = _mm_add_epi16(_mm_add_epi16(_mm_srli_si128(v2, 8), v3), _mm_srli_si128(v3, 8));
        return Group { head, tail };
    };
    int x = 0;
    for (; x + 6 <= width; x += 6) {
        const uint16_t* s = sums + size_t(x / 3) * 32;
        const Group a = group(s);
        const Group b = group(s + 32);
        const __m128i first = divideLanes(a.head, biasTwoThree, multiplierTwoThree);
        const __m128i second = divideLanes(_mm_unpacklo_epi64(a.tail, b.head), biasThreeTwo, multiplierThreeTwo);
        const __m128i third
            = divideLanes(_mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(b.head), _mm_castsi128_pd(b.tail), 1)),
                biasThree, multiplierThree);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(first, second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x * 4 + 16), _mm_packus_epi16(third, third));
    }
    return x;
}
#endif

// The vector paths' share of one row; the plain path does the rest.
template <typename ColumnSum>
int divideColumnsFast(const ColumnSum* sums, ColumnRatio ratio, uint32_t rows, int width, uint8_t* out)
{
#ifdef NORVELLA_MASK_FRAMES_SSE2
    if constexpr (sizeof(ColumnSum) == 2) {
        if (ratio == ColumnRatio::FourToOne) {
            if (const auto divider = exactDivider(4 * rows))
                return divideFourToOne(sums, *divider, width, out);
        } else if (ratio == ColumnRatio::EightToThree) {
            const auto two = exactDivider(2 * rows);
            const auto three = exactDivider(3 * rows);
            if (two && three)
                return divideEightToThree(sums, *two, *three, width, out);
        }
    }
#endif
    (void)sums, (void)ratio, (void)rows, (void)width, (void)out;
    return 0;
}

template <typename ColumnSum>
void downscaleRows(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceBytesPerRow,
    uint8_t* destination, int destinationWidth, int destinationHeight, int destinationBytesPerRow)
{
    std::vector<int> columnStart(size_t(destinationWidth) + 1);
    for (int x = 0; x <= destinationWidth; ++x)
        columnStart[size_t(x)] = int(int64_t(x) * sourceWidth / destinationWidth);
    const ColumnRatio ratio = sourceWidth == 4 * destinationWidth   ? ColumnRatio::FourToOne
        : int64_t(sourceWidth) * 3 == int64_t(destinationWidth) * 8 ? ColumnRatio::EightToThree
                                                                    : ColumnRatio::Other;
    const size_t rowBytes = size_t(sourceWidth) * 4;
    std::vector<ColumnSum> columns(rowBytes);
    for (int y = 0; y < destinationHeight; ++y) {
        const int rowBegin = int(int64_t(y) * sourceHeight / destinationHeight);
        const int rowEnd = int(int64_t(y + 1) * sourceHeight / destinationHeight);
        sumRows(source, sourceBytesPerRow, rowBegin, rowEnd, rowBytes, columns.data());
        uint8_t* out = destination + size_t(y) * destinationBytesPerRow;
        const int done = divideColumnsFast(columns.data(), ratio, uint32_t(rowEnd - rowBegin), destinationWidth, out);
        divideColumns(columns.data(), columnStart.data(), uint64_t(rowEnd - rowBegin), done, destinationWidth, out);
    }
}

// B = G = R = v, A = 255 as one 32-bit store (bytes in memory order on a
// little-endian machine).
static_assert(std::endian::native == std::endian::little);
void storeGrey(uint8_t* pixel, uint8_t v)
{
    const uint32_t value = uint32_t(v) * 0x010101u | 0xff000000u;
    std::memcpy(pixel, &value, 4);
}

} // namespace

namespace CameraMaskFrames {

Size maskSize(double cameraWidth, double cameraHeight)
{
    if (!(cameraWidth > 0) || !(cameraHeight > 0) || !std::isfinite(cameraWidth) || !std::isfinite(cameraHeight))
        return {};
    const double scale = std::min(480.0 / cameraWidth, 270.0 / cameraHeight);
    return { int(cameraWidth * scale), int(cameraHeight * scale) };
}

VideoEncoderSettings encoderSettings(Size size, double frameRate)
{
    VideoEncoderSettings settings;
    settings.width = size.width;
    settings.height = size.height;
    settings.expectedFrameRate = frameRate;
    settings.averageBitRate = int64_t(size.width) * size.height;
    settings.profile = H264Profile::Baseline;
    settings.keyFrameIntervalSeconds = 1.0;
    return settings;
}

bool downscaleBgra(const uint8_t* source, int sourceWidth, int sourceHeight, int sourceBytesPerRow,
    uint8_t* destination, int destinationWidth, int destinationHeight, int destinationBytesPerRow)
{
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0
        || destinationHeight <= 0 || destinationWidth > sourceWidth || destinationHeight > sourceHeight)
        return false;
    // 16-bit column sums hold up to 257 rows of 255.
    if (sourceHeight / destinationHeight + 1 <= 257)
        downscaleRows<uint16_t>(source, sourceWidth, sourceHeight, sourceBytesPerRow, destination, destinationWidth,
            destinationHeight, destinationBytesPerRow);
    else
        downscaleRows<uint32_t>(source, sourceWidth, sourceHeight, sourceBytesPerRow, destination, destinationWidth,
            destinationHeight, destinationBytesPerRow);
    return true;
}

void maskToBgra(const uint8_t* mask, int maskWidth, int maskHeight, int maskBytesPerRow, uint8_t* destination,
    int width, int height, int destinationBytesPerRow)
{
    if (width <= 0 || height <= 0)
        return;
    // Every row takes the same columns: found once, not by a division per pixel
    // (a mask as wide as the frame, the usual case, needs none).
    const bool sameWidth = maskWidth == width;
    std::vector<int> column(sameWidth ? 0 : static_cast<size_t>(width));
    for (size_t x = 0; x < column.size(); ++x)
        column[x] = int(int64_t(x) * maskWidth / width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* __restrict maskRow = mask + size_t(int64_t(y) * maskHeight / height) * maskBytesPerRow;
        uint8_t* __restrict out = destination + size_t(y) * destinationBytesPerRow;
        if (sameWidth) {
            for (int x = 0; x < width; ++x)
                storeGrey(out + x * 4, maskRow[x]);
        } else {
            for (int x = 0; x < width; ++x)
                storeGrey(out + x * 4, maskRow[column[size_t(x)]]);
        }
    }
}

void fillBlackBgra(uint8_t* destination, int width, int height, int destinationBytesPerRow)
{
    for (int y = 0; y < height; ++y) {
        uint8_t* row = destination + size_t(y) * destinationBytesPerRow;
        for (int x = 0; x < width; ++x)
            storeGrey(row + x * 4, 0);
    }
}

} // namespace CameraMaskFrames

PixelBuffer CameraMaskFrames::makeMaskFrame(const SegmentationMask& mask, PixelBufferPool* pool)
{
    if (!pool || mask.width <= 0 || mask.height <= 0 || mask.values.size() < size_t(mask.width) * mask.height)
        return {};
    PixelBuffer frame = pool->makeBuffer();
    if (frame.isNull())
        return {};
    maskToBgra(mask.values.data(), mask.width, mask.height, mask.width, frame.data(), frame.width(), frame.height(),
        frame.bytesPerRow());
    return frame;
}

PixelBuffer CameraMaskFrames::makeBlackFrame(PixelBufferPool* pool)
{
    if (!pool)
        return {};
    PixelBuffer frame = pool->makeBuffer();
    if (frame.isNull())
        return {};
    fillBlackBgra(frame.data(), frame.width(), frame.height(), frame.bytesPerRow());
    return frame;
}
