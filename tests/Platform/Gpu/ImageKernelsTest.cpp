// The image kernels against their CPU references.
#include <cmath>
#include <random>
#include <vector>

#include "Platform/Gpu/ImageKernels.h"
#include "Support/GpuTest.h"

using namespace Gpu;

namespace {

// A smooth, busy test picture: gradients and a few slow waves per channel.
QImage smoothPattern(int width, int height)
{
    // The 32-bit format lets a row be written as QRgb values, and qRgb sets alpha to 255, so
    // premultiplied and plain colours are the same here.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            // Each channel stays within 0 to 255: the waves swing by 127.5 around 127.5, and u * v
            // stays below 1.
            row[x] = qRgb(int(127.5 + 127.5 * std::sin(9 * u + 2 * v)), int(255 * u * v),
                int(127.5 + 127.5 * std::cos(7 * v - 3 * u)));
        }
    }
    return image;
}

// Exact area average: every source pixel contributes by how much of it the
// destination pixel covers.
QColor areaAverage(const QImage& source, int width, int height, int x, int y)
{
    // The source rectangle behind a target pixel may begin and end inside source pixels. From 1280
    // to 480 the scale is 2.667, so x = 1 covers 2.667 to 5.333: columns 2 to 5 with weights
    // 0.333, 1, 1 and 0.333.
    const double scaleX = double(source.width()) / width;
    const double scaleY = double(source.height()) / height;
    const double x0 = x * scaleX;
    const double x1 = x0 + scaleX;
    const double y0 = y * scaleY;
    const double y1 = y0 + scaleY;
    double sum[3] = { 0, 0, 0 };
    double total = 0;
    for (int sy = int(y0); sy < int(std::ceil(y1)); ++sy) {
        // The part of source row sy that lies inside the rectangle: 1 for a row fully covered,
        // less at the two edges.
        const double wy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
        for (int sx = int(x0); sx < int(std::ceil(x1)); ++sx) {
            const double w = wy * (std::min(x1, sx + 1.0) - std::max(x0, double(sx)));
            const QRgb pixel = source.pixel(sx, sy);
            sum[0] += w * qRed(pixel);
            sum[1] += w * qGreen(pixel);
            sum[2] += w * qBlue(pixel);
            total += w;
        }
    }
    // Dividing by the summed weights turns the sums into an average, which is rounded to the
    // nearest level.
    return QColor(int(std::lround(sum[0] / total)), int(std::lround(sum[1] / total)), int(std::lround(sum[2] / total)));
}

} // namespace

TEST_F(GpuTest, DownscaleAveragesTheAreaBehindEachPixel)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    // Camera frames to the mask size: 1920 x 1080 and 1280 x 720 give 480 x
    // 270, 640 x 480 gives 360 x 270. Within one level of the exact average,
    // whole factor or not.
    for (const Case c : { Case { 1920, 1080, 480, 270 }, Case { 1280, 720, 480, 270 }, Case { 640, 480, 360, 270 } }) {
        const QImage pattern = smoothPattern(c.sourceWidth, c.sourceHeight);
        const Texture source = upload(pattern);
        auto target = Texture::create(*m_context, c.width, c.height);
        ASSERT_TRUE(target);
        ASSERT_TRUE(downscaleBgra(*m_context, source, *target));
        const QImage result = *target->toImage();
        int worst = 0;
        // Steps of seven keep the slow reference affordable. The position of a target pixel
        // against the source grid repeats every 3 pixels at a scale of 8/3 and every 9 at 16/9;
        // seven shares no factor with either, so each position is visited.
        for (int y = 0; y < c.height; y += 7)
            for (int x = 0; x < c.width; x += 7)
                worst = std::max(
                    worst, channelDistance(result.pixel(x, y), areaAverage(pattern, c.width, c.height, x, y)));
        EXPECT_LE(worst, 1) << c.sourceWidth << " x " << c.sourceHeight;
        // The reference averages red, green and blue only, so alpha is checked here, at the last
        // pixel, which the steps of seven do not reach.
        EXPECT_EQ(qAlpha(result.pixel(c.width - 1, c.height - 1)), 255);
    }
}

TEST_F(GpuTest, MaskToBgraMatchesTheNearestNeighbourCpuPath)
{
    std::mt19937 random(7);
    // The sizes shrink the mask in both directions, enlarge it moderately, and enlarge it strongly
    // from rows of 37 bytes, which are not a multiple of four.
    for (auto [maskWidth, maskHeight, width, height] :
        { std::tuple { 600, 400, 480, 270 }, { 256, 144, 480, 270 }, { 37, 11, 360, 270 } }) {
        std::vector<unsigned char> mask(std::size_t(maskWidth * maskHeight));
        for (auto& value : mask)
            value = static_cast<unsigned char>(random() & 0xff);
        auto maskTexture
            = Texture::fromPixels(*m_context, { mask.data(), maskWidth, maskHeight, maskWidth }, PixelFormat::r8);
        ASSERT_TRUE(maskTexture);
        auto target = Texture::create(*m_context, width, height);
        ASSERT_TRUE(target);
        ASSERT_TRUE(maskToBgra(*m_context, *maskTexture, *target));
        std::vector<unsigned char> frame(std::size_t(width * height * 4));
        ASSERT_TRUE(target->readBack(frame.data(), width * 4));

        int mismatches = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Integer division rounds down, which picks the source pixel and keeps it inside
                // the mask: from 600 to 480 columns, x = 479 gives 598.75, so column 598. The
                // shader has to round the same way.
                const unsigned char v
                    = mask[std::size_t((y * maskHeight / height) * maskWidth + x * maskWidth / width)];
                const unsigned char* pixel = &frame[std::size_t((y * width + x) * 4)];
                // Mask values are copied, not mixed, so they must match exactly. A pixel counts
                // once however many of its bytes are wrong.
                mismatches += pixel[0] != v || pixel[1] != v || pixel[2] != v || pixel[3] != 255;
            }
        }
        EXPECT_EQ(mismatches, 0) << maskWidth << " x " << maskHeight << " to " << width << " x " << height;
    }
}

TEST_F(GpuTest, FillBlackWritesOpaqueBlackEverywhere)
{
    // Starts from a colourful picture, so pixels the fill left out would show up as not black.
    Texture target = upload(smoothPattern(360, 270));
    ASSERT_TRUE(fillBlackBgra(*m_context, target));
    std::vector<unsigned char> frame(std::size_t(360 * 270 * 4));
    ASSERT_TRUE(target.readBack(frame.data(), 360 * 4));
    int wrong = 0;
    for (std::size_t i = 0; i < frame.size(); i += 4)
        wrong += frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 0 || frame[i + 3] != 255;
    EXPECT_EQ(wrong, 0);
}

TEST_F(GpuTest, BlendTexturesCrossFadesPerPixel)
{
    const QImage fromImage = smoothPattern(90, 40);
    const Texture from = upload(fromImage);
    // Fading towards transparent black leaves the first picture scaled by 1 - factor, which makes
    // the expected value easy to work out.
    const Texture to = upload(solidImage(90, 40, QColor(0, 0, 0, 0)));
    auto target = Texture::create(*m_context, 90, 40);
    ASSERT_TRUE(target);

    for (float factor : { 0.0f, 0.25f, 1.0f }) {
        ASSERT_TRUE(blendTextures(*m_context, from, to, *target, factor));
        const QImage result = *target->toImage();
        for (auto [x, y] : { std::pair { 0, 0 }, { 45, 20 }, { 89, 39 } }) {
            const QRgb source = fromImage.pixel(x, y);
            // Colour and alpha shrink together, as premultiplied pixels do: at factor 0.25 a red
            // of 200 becomes 150 and alpha becomes 191. At factor 1 all four are 0.
            const double keep = 1.0 - factor;
            const QColor expected(int(std::lround(qRed(source) * keep)), int(std::lround(qGreen(source) * keep)),
                int(std::lround(qBlue(source) * keep)), int(std::lround(255 * keep)));
            EXPECT_PIXEL_NEAR(result, x, y, expected, 1) << "factor " << factor;
        }
    }
    // 10 x 10 against 90 x 40: textures of different sizes must be refused, not stretched to fit.
    auto small = Texture::create(*m_context, 10, 10);
    ASSERT_TRUE(small);
    EXPECT_FALSE(blendTextures(*m_context, from, *small, *target, 0.5f));
}
