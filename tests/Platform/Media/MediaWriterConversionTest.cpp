/*
 * Checks the conversion of BGRA pixels to planar I420 against known colours, against a
 * floating-point reference and against the portable version of the same routine. The first two
 * tests go through convert(), which supplies output planes with padded rows; the last one also
 * calls the portable routine directly and compares whole planes. The planes start out filled with
 * a marker byte, so writes beyond a row become visible. Random input uses fixed seeds, so a
 * failure repeats with the same pixels.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Media/MediaWriterConversion.h"

namespace {

// Limited-range BT.709 in double precision: the reference the fixed-point
// converter must stay within one step of.
struct Yuv {
    double y, u, v;
};
// The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring the colour differences to
// +-127.5 before the scaling to 224 steps. Pure red has luma 54.2 and gives about 62.6, 102.3 and
// 240, the table's 63, 102, 240 once rounded. The result itself stays unrounded.
Yuv reference(double r, double g, double b)
{
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return { 16 + luma * 219 / 255, 128 + (b - luma) / 1.8556 * 224 / 255, 128 + (r - luma) / 1.5748 * 224 / 255 };
}

// Output planes for one picture, each row followed by padding bytes. Width and height must be
// even, since chroma has half of each. 0xEE marks bytes not yet written.
struct Planes {
    Planes(int width, int height, int padding)
        : yStride(width + padding)
        , cStride(width / 2 + padding)
        , y(size_t(yStride) * height, 0xEE)
        , u(size_t(cStride) * (height / 2), 0xEE)
        , v(size_t(cStride) * (height / 2), 0xEE)
    {
    }
    // The strides stay declared before the vectors: members are initialised in declaration order,
    // and the vector sizes are computed from the strides.
    int yStride, cStride;
    std::vector<uint8_t> y, u, v;
};

Planes convert(const std::vector<uint8_t>& bgra, size_t stride, int width, int height)
{
    Planes out(width, height, 24);
    MediaWriterConversion::bgraToI420(bgra.data(), stride, width, height, out.y.data(), out.yStride, out.u.data(),
        out.cStride, out.v.data(), out.cStride);
    return out;
}

} // namespace

TEST(MediaWriterConversionTest, FlatColoursGiveTheLimitedRangeValuesWhateverTheFourthByte)
{
    struct Case {
        uint8_t r, g, b;
        int y, u, v; // exact where the standard fixes them
    };
    const Case cases[] = {
        { 255, 255, 255, 235, 128, 128 },
        { 0, 0, 0, 16, 128, 128 },
        { 128, 128, 128, 126, 128, 128 },
        { 255, 0, 0, 63, 102, 240 },
        { 0, 255, 0, 173, 42, 26 },
        { 0, 0, 255, 32, 240, 118 },
    };
    for (const Case& c : cases) {
        // The fourth byte must not influence the result, so opaque, zero and arbitrary values have
        // to give identical planes.
        for (const uint8_t fourth : { uint8_t(255), uint8_t(0), uint8_t(0x5A) }) {
            SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " x" << int(fourth));
            const int width = 36, height = 6; // not a multiple of any vector width
            std::vector<uint8_t> bgra(size_t(width) * height * 4);
            for (size_t i = 0; i < bgra.size(); i += 4) {
                bgra[i] = c.b;
                bgra[i + 1] = c.g;
                bgra[i + 2] = c.r;
                bgra[i + 3] = fourth;
            }
            const Planes out = convert(bgra, size_t(width) * 4, width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(out.y[size_t(y) * out.yStride + x], c.y) << x << "," << y;
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x) {
                    ASSERT_EQ(out.u[size_t(y) * out.cStride + x], c.u) << x << "," << y;
                    ASSERT_EQ(out.v[size_t(y) * out.cStride + x], c.v) << x << "," << y;
                }
            // Nothing written past the rows.
            EXPECT_EQ(out.y[size_t(width)], 0xEE);
            // Index 18 is the first padding byte of the first chroma row, whose stride is 18 + 24
            // = 42.
            EXPECT_EQ(out.u[size_t(width / 2)], 0xEE);
        }
    }
}

// Noise through padded strides: every sample within one step of the
// reference, chroma being the mean of the 2 x 2 pixels it covers.
TEST(MediaWriterConversionTest, NoiseMatchesTheReferenceThroughPaddedRows)
{
    const int width = 70, height = 18;
    const size_t stride = size_t(width) * 4 + 52;
    std::vector<uint8_t> bgra(stride * height);
    std::mt19937 random(7);
    // The 52 padding bytes of each row get noise too, so a converter that took them for pixels
    // would miss the reference.
    for (uint8_t& byte : bgra)
        byte = uint8_t(random());
    const Planes out = convert(bgra, stride, width, height);
    // Channels lie in memory as B, G, R, hence the order 2, 1, 0 when calling reference(r, g, b).
    auto pixel = [&](int x, int y, int channel) { return double(bgra[size_t(y) * stride + size_t(x) * 4 + channel]); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Yuv expected = reference(pixel(x, y, 2), pixel(x, y, 1), pixel(x, y, 0));
            ASSERT_NEAR(out.y[size_t(y) * out.yStride + x], expected.y, 1.0) << x << "," << y;
        }
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // Averaging the colours first equals averaging the chroma, because the reference is
            // linear. Chroma sample (3, 1) covers columns 6 and 7 of rows 2 and 3.
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    r += pixel(2 * x + dx, 2 * y + dy, 2) / 4;
                    g += pixel(2 * x + dx, 2 * y + dy, 1) / 4;
                    b += pixel(2 * x + dx, 2 * y + dy, 0) / 4;
                }
            const Yuv expected = reference(r, g, b);
            ASSERT_NEAR(out.u[size_t(y) * out.cStride + x], expected.u, 1.0) << x << "," << y;
            ASSERT_NEAR(out.v[size_t(y) * out.cStride + x], expected.v, 1.0) << x << "," << y;
        }
}

// The vector path weighs and rounds as the portable rows do: the same bytes
// for every width around its 16-pixel steps, through padded strides.
TEST(MediaWriterConversionTest, VectorAndPortablePathsGiveTheSameBytes)
{
    std::mt19937 random(11);
    // Widths 2 and 14 are shorter than one step, 16, 32 and 64 are whole steps, and the others
    // leave a remainder: 46 = 2 * 16 + 14 and 1922 = 120 * 16 + 2.
    for (const int width : { 2, 14, 16, 18, 32, 46, 64, 1922 }) {
        SCOPED_TRACE(width);
        const int height = 6;
        const size_t stride = size_t(width) * 4 + 36;
        std::vector<uint8_t> bgra(stride * height);
        for (uint8_t& byte : bgra)
            byte = uint8_t(random());
        const Planes vector = convert(bgra, stride, width, height);
        // The padding must equal the one convert() uses, or the planes would differ in size and
        // never compare equal.
        Planes portable(width, height, 24);
        MediaWriterConversion::bgraToI420Portable(bgra.data(), stride, width, height, portable.y.data(),
            portable.yStride, portable.u.data(), portable.cStride, portable.v.data(), portable.cStride);
        // The comparison includes the padding, so a write past a row by just one of the two paths
        // fails here as well.
        EXPECT_EQ(vector.y, portable.y);
        EXPECT_EQ(vector.u, portable.u);
        EXPECT_EQ(vector.v, portable.v);
    }
}
