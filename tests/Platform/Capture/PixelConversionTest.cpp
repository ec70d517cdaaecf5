/*
 * Runs the pixel routines on tiny frames and compares whole 32-bit values: alpha in the top byte,
 * then red, green and blue. Frames are passed as bytes, so strides are byte counts, four per
 * pixel. Each test builds its own buffers.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Capture/PixelConversion.h"

namespace {
uint32_t pixel(const std::vector<uint32_t>& frame, int width, int x, int y)
{
    return frame[y * width + x];
}
} // namespace

TEST(PixelConversionTest, CopyMakesServerPixelsOpaqueAndKeepsColour)
{
    // The top byte is overwritten whatever it holds, and 0x445566 is not scaled by its 0x7f.
    const std::vector<uint32_t> src = { 0x00112233, 0x7f445566, 0x00000000, 0x00ffffff };
    std::vector<uint32_t> dst(4, 0);
    PixelConversion::copyOpaque(
        reinterpret_cast<const uint8_t*>(src.data()), 8, reinterpret_cast<uint8_t*>(dst.data()), 8, 2, 2);
    EXPECT_EQ(dst, (std::vector<uint32_t> { 0xff112233, 0xff445566, 0xff000000, 0xffffffff }));
}

TEST(PixelConversionTest, BlendOverMixesPremultipliedPixels)
{
    const std::vector<uint32_t> src = { 0xff0000ff, 0x80000080, 0x00000000 };
    std::vector<uint32_t> dst = { 0xffff0000, 0xffff0000, 0xff00ff00 };
    PixelConversion::blendOver(
        reinterpret_cast<const uint8_t*>(src.data()), 12, reinterpret_cast<uint8_t*>(dst.data()), 12, 3, 1);
    EXPECT_EQ(dst[0], 0xff0000ffu); // opaque source replaces
    // Source alpha 0x80 leaves 127/255 of the destination: red 255 becomes 0x7f, and alpha is 0x80
    // + 0x7f = 0xff.
    EXPECT_EQ(dst[1], 0xff7f0080u); // half red under half blue
    EXPECT_EQ(dst[2], 0xff00ff00u); // transparent source keeps
}

TEST(PixelConversionTest, ScaleToFitPlacesThePictureTopLeftOnBlack)
{
    // A 4x2 picture, left half red, right half blue, shrunk by half into 4x4.
    std::vector<uint32_t> src
        = { 0x00ff0000, 0x00ff0000, 0x000000ff, 0x000000ff, 0x00ff0000, 0x00ff0000, 0x000000ff, 0x000000ff };
    // A non-black fill, so a pixel left unwritten fails the black checks below.
    std::vector<uint32_t> dst(16, 0x12345678);
    PixelConversion::scaleToFit(
        reinterpret_cast<const uint8_t*>(src.data()), 16, 4, 2, 0.5, reinterpret_cast<uint8_t*>(dst.data()), 16, 4, 4);
    EXPECT_EQ(pixel(dst, 4, 0, 0), 0xffff0000u);
    EXPECT_EQ(pixel(dst, 4, 1, 0), 0xff0000ffu);
    // At 0.5 the picture covers only 2x1 pixels; the rest must be opaque black.
    EXPECT_EQ(pixel(dst, 4, 2, 0), 0xff000000u);
    EXPECT_EQ(pixel(dst, 4, 0, 1), 0xff000000u);
    EXPECT_EQ(pixel(dst, 4, 3, 3), 0xff000000u);

    // Same size: a plain copy.
    std::vector<uint32_t> same(8, 0);
    PixelConversion::scaleToFit(
        reinterpret_cast<const uint8_t*>(src.data()), 16, 4, 2, 1.0, reinterpret_cast<uint8_t*>(same.data()), 16, 4, 2);
    EXPECT_EQ(same[0], 0xffff0000u);
    EXPECT_EQ(same[7], 0xff0000ffu);
}
