/*
 * Feeds small made-up YUYV and JPEG pictures to the converter and compares single pixels of the
 * BGRA result with the colours that went in. Frames that are too short, of the wrong size or not
 * JPEG at all must be refused, and one converter is used again after such refusals to show that
 * they leave it working.
 */
#include <cstdlib>

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "Platform/Camera/CameraFrameConverter.h"

namespace {

struct Bgra {
    int b, g, r, a;
};

Bgra pixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y)
{
    // Assumes rows without padding: for width 16, pixel (13, 4) starts at byte (4 * 16 + 13) * 4 =
    // 308.
    const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

void expectNear(Bgra actual, Bgra expected, int tolerance)
{
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    // Alpha must be exactly opaque; neither the tolerance nor expected.a is used for it.
    EXPECT_EQ(actual.a, 255);
}

} // namespace

TEST(CameraFrameConverter, YuyvBecomesBgraWithVideoRangeColours)
{
    // Left half red, right half white, in BT.601 video range.
    const int width = 16, height = 8;
    std::vector<uint8_t> yuyv(size_t(width) * height * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 2) {
            // Four bytes hold two pixels as Y0 U Y1 V, which is why x moves by two and both pixels
            // share one colour.
            uint8_t* p = yuyv.data() + (size_t(y) * width + x) * 2;
            const bool red = x < width / 2;
            p[0] = red ? 81 : 235;
            p[1] = red ? 90 : 128;
            p[2] = red ? 81 : 235;
            p[3] = red ? 240 : 128;
        }
    }
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    CameraFrameConverter converter;
    ASSERT_TRUE(
        converter.convert(CameraPixelFormat::Yuyv, yuyv.data(), yuyv.size(), width, height, bgra.data(), width * 4));
    // Both points lie away from the edge at x = 8, where neighbouring colours could blend.
    expectNear(pixelAt(bgra, width, 2, 4), { 0, 0, 255, 255 }, 6);
    expectNear(pixelAt(bgra, width, 13, 4), { 255, 255, 255, 255 }, 3);
}

TEST(CameraFrameConverter, ShortYuyvFrameIsRejected)
{
    // A 64 x 64 YUYV frame takes 64 * 64 * 2 = 8192 bytes, far more than these 100.
    std::vector<uint8_t> yuyv(100);
    std::vector<uint8_t> bgra(64 * 64 * 4);
    CameraFrameConverter converter;
    EXPECT_FALSE(converter.convert(CameraPixelFormat::Yuyv, yuyv.data(), yuyv.size(), 64, 64, bgra.data(), 64 * 4));
}

TEST(CameraFrameConverter, MjpegDecodesToBgraAndRejectsBadFrames)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            image.setPixelColor(x, y, QColor(0, 200, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG", 95));

    std::vector<uint8_t> bgra(64 * 32 * 4);
    CameraFrameConverter converter;
    const auto* data = reinterpret_cast<const uint8_t*>(jpeg.constData());
    ASSERT_TRUE(converter.convert(CameraPixelFormat::Mjpeg, data, size_t(jpeg.size()), 64, 32, bgra.data(), 64 * 4));
    // QColor takes red first, so the blue left half reads back as { 255, 0, 0 } here. JPEG is
    // lossy, hence the wider tolerance and points well away from the edge at x = 32.
    expectNear(pixelAt(bgra, 64, 8, 16), { 255, 0, 0, 255 }, 12);
    expectNear(pixelAt(bgra, 64, 56, 16), { 0, 200, 0, 255 }, 12);

    // A frame of another size than the stream's, and garbage, are errors; the
    // converter keeps working afterwards.
    EXPECT_FALSE(converter.convert(CameraPixelFormat::Mjpeg, data, size_t(jpeg.size()), 32, 32, bgra.data(), 64 * 4));
    const std::vector<uint8_t> garbage(500, 0x5a);
    EXPECT_FALSE(
        converter.convert(CameraPixelFormat::Mjpeg, garbage.data(), garbage.size(), 64, 32, bgra.data(), 64 * 4));
    EXPECT_TRUE(converter.convert(CameraPixelFormat::Mjpeg, data, size_t(jpeg.size()), 64, 32, bgra.data(), 64 * 4));
}
