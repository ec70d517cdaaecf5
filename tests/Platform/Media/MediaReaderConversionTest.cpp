extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "Platform/Media/MediaReaderConversion.h"

using MediaReaderConversion::YuvMatrix;

namespace {

// One 4:2:0 picture in padded planes, and BGRA rows with padding after
// each row's pixels (filled with a marker, to see nothing is written there).
struct Picture {
    Picture(int width, int height)
        : width(width)
        , height(height)
    {
        yStride = width + 13;
        cStride = (width + 1) / 2 + 7;
        y.resize(size_t(yStride) * height);
        u.resize(size_t(cStride) * ((height + 1) / 2));
        v.resize(u.size());
    }
    MediaReaderConversion::YuvPlanes planes() const
    {
        return { y.data(), yStride, u.data(), cStride, v.data(), cStride };
    }
    int width, height, yStride, cStride;
    std::vector<uint8_t> y, u, v;
};

constexpr uint8_t kMarker = 0xA5;

struct Output {
    Output(int width, int height, size_t offset)
        : stride(size_t(width) * 4 + 40)
        , offset(offset)
    {
        bytes.assign(offset + stride * height, kMarker);
    }
    uint8_t* data() { return bytes.data() + offset; }
    int at(int x, int y, int channel) const { return bytes[offset + stride * y + size_t(x) * 4 + channel]; }
    size_t stride, offset;
    std::vector<uint8_t> bytes;
};

// libswscale's unscaled conversion, as the reader used it before.
std::vector<uint8_t> swscale(const Picture& p, YuvMatrix matrix, bool fullRange)
{
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", p.width, 0);
    av_opt_set_int(sws, "srch", p.height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "dstw", p.width, 0);
    av_opt_set_int(sws, "dsth", p.height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
    EXPECT_GE(sws_init_context(sws, nullptr, nullptr), 0);
    const int* coefficients = sws_getCoefficients(matrix == YuvMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, coefficients, fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> out(size_t(p.width) * p.height * 4);
    const uint8_t* src[4] = { p.y.data(), p.u.data(), p.v.data(), nullptr };
    const int srcStride[4] = { p.yStride, p.cStride, p.cStride, 0 };
    uint8_t* dst[4] = { out.data(), nullptr, nullptr, nullptr };
    const int dstStride[4] = { p.width * 4, 0, 0, 0 };
    sws_scale(sws, src, srcStride, 0, p.height, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

} // namespace

// Both paths against the exact conversion: every channel the correctly
// rounded value (within a hair of half a step), alpha 255, the last column
// and row of odd sizes included, nothing written past a row. Sizes cover the
// vector width, its remainder, single rows and single pixels; the extremes
// (studio black and white, chroma at both ends) run into the clamps.
TEST(MediaReaderConversionTest, MatchesTheExactConversionForEveryMatrixRangeAndSize)
{
    struct Case {
        int width, height;
        YuvMatrix matrix;
        bool fullRange;
        bool extremes; // samples drawn from the range's ends instead of anywhere
    };
    const Case cases[] = {
        { 64, 36, YuvMatrix::Bt709, false, false },
        { 64, 36, YuvMatrix::Bt709, true, false },
        { 64, 36, YuvMatrix::Bt601, false, false },
        { 64, 36, YuvMatrix::Bt601, true, false },
        { 67, 37, YuvMatrix::Bt709, false, false },
        { 33, 5, YuvMatrix::Bt601, true, false },
        { 17, 1, YuvMatrix::Bt709, true, false },
        { 1, 1, YuvMatrix::Bt601, false, false },
        { 48, 8, YuvMatrix::Bt709, false, true },
        { 48, 8, YuvMatrix::Bt601, true, true },
    };
    std::mt19937 random(11);
    const uint8_t ends[] = { 0, 1, 16, 128, 235, 240, 254, 255 };
    for (const Case& c : cases) {
        Picture p(c.width, c.height);
        for (auto* plane : { &p.y, &p.u, &p.v })
            for (uint8_t& sample : *plane)
                sample = c.extremes ? ends[random() % 8] : uint8_t(random());
        for (const bool portable : { false, true }) {
            // An output that starts off the vector alignment takes the
            // ordinary stores.
            for (const size_t offset : { size_t(0), size_t(4) }) {
                SCOPED_TRACE(testing::Message()
                    << c.width << "x" << c.height << " matrix " << int(c.matrix) << " full " << c.fullRange
                    << " extremes " << c.extremes << " portable " << portable << " offset " << offset);
                Output out(c.width, c.height, offset);
                if (portable)
                    MediaReaderConversion::i420ToBgraPortable(
                        p.planes(), c.width, c.height, c.matrix, c.fullRange, out.data(), out.stride);
                else
                    MediaReaderConversion::i420ToBgra(
                        p.planes(), c.width, c.height, c.matrix, c.fullRange, out.data(), out.stride);
                for (int y = 0; y < c.height; ++y) {
                    for (int x = 0; x < c.width; ++x) {
                        const size_t chroma = size_t(y / 2) * p.cStride + x / 2;
                        const auto want = mediatest::exactBgr(p.y[size_t(y) * p.yStride + x], p.u[chroma], p.v[chroma],
                            c.matrix == YuvMatrix::Bt709, c.fullRange);
                        for (int channel = 0; channel < 3; ++channel)
                            ASSERT_NEAR(out.at(x, y, channel), want[size_t(channel)], 0.55)
                                << "pixel " << x << "," << y << " channel " << channel;
                        ASSERT_EQ(out.at(x, y, 3), 255);
                    }
                    ASSERT_EQ(out.at(c.width, y, 0), kMarker) << "row " << y;
                }
            }
        }
    }
}

// The same colours as libswscale's conversion, which stood here before: apart
// only by its rounding (up to three steps, under one on average), where a
// different matrix or range would be tens of steps off.
TEST(MediaReaderConversionTest, AgreesWithLibswscaleUpToItsRounding)
{
    std::mt19937 random(5);
    for (const YuvMatrix matrix : { YuvMatrix::Bt601, YuvMatrix::Bt709 }) {
        for (const bool fullRange : { false, true }) {
            SCOPED_TRACE(testing::Message() << "matrix " << int(matrix) << " full " << fullRange);
            Picture p(96, 32);
            for (auto* plane : { &p.y, &p.u, &p.v })
                for (uint8_t& sample : *plane)
                    sample = uint8_t(random());
            const std::vector<uint8_t> theirs = swscale(p, matrix, fullRange);
            Output ours(p.width, p.height, 0);
            MediaReaderConversion::i420ToBgra(
                p.planes(), p.width, p.height, matrix, fullRange, ours.data(), ours.stride);
            double total = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    for (int channel = 0; channel < 4; ++channel) {
                        const int difference
                            = std::abs(ours.at(x, y, channel) - theirs[(size_t(y) * p.width + x) * 4 + channel]);
                        ASSERT_LE(difference, 3) << "pixel " << x << "," << y << " channel " << channel;
                        total += difference;
                    }
            EXPECT_LT(total / (p.width * p.height * 3), 1.0);
        }
    }
}
