// The GPU blur against a CPU Gaussian of the same sigma.
#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>

#include "Platform/Gpu/GaussianBlur.h"
#include "Support/GpuTest.h"

using namespace Gpu;

namespace {

// A discrete Gaussian (radius 4 sigma) along one line; beyond the ends the
// edge value repeats (clamp) or zero is read (transparent).
std::vector<double> cpuBlur(const std::vector<double>& line, double sigma, BlurEdges edges)
{
    // The kernel reaches four sigmas each way, so sigma 3 gives radius 12 and 25 weights. Sigma
    // must be above zero, since the weight formula divides by its square.
    const int radius = int(std::ceil(4 * sigma));
    std::vector<double> kernel(std::size_t(2 * radius + 1));
    double sum = 0;
    // The weights are left unnormalised; their sum is kept and divided out once per output sample.
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[std::size_t(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    const int n = int(line.size());
    std::vector<double> out(line.size());
    for (int x = 0; x < n; ++x) {
        double value = 0;
        for (int i = -radius; i <= radius; ++i) {
            const int at = x + i;
            // Stays zero past the ends in transparent mode, which is what makes the border fade.
            double sample = 0;
            if (at >= 0 && at < n)
                sample = line[std::size_t(at)];
            else if (edges == BlurEdges::clamp)
                sample = line[std::size_t(std::clamp(at, 0, n - 1))];
            value += sample * kernel[std::size_t(i + radius)];
        }
        // The divisor is the full kernel sum even where samples fell outside the line. A constant
        // line therefore keeps its value with clamped edges, but drops to about half at its ends
        // with transparent ones.
        out[std::size_t(x)] = value / sum;
    }
    return out;
}

} // namespace

TEST(GaussianBlurPlanTest, LargeBlursRunOnAShrunkenCopy)
{
    EXPECT_EQ(GaussianBlur::plan(0).passSigma, 0);
    EXPECT_EQ(GaussianBlur::plan(3).factor, 1);
    EXPECT_EQ(GaussianBlur::plan(3).passSigma, 3);
    EXPECT_EQ(GaussianBlur::plan(20).factor, 8);
    // Slightly less than 20 / 8 = 2.5, and the tolerance is tight enough to reject that plain
    // quotient.
    EXPECT_NEAR(GaussianBlur::plan(20).passSigma, 2.45, 0.01);
    EXPECT_EQ(GaussianBlur::plan(1000).factor, 32);
}

TEST_F(GpuTest, BlurOfAStepEdgeMatchesACpuGaussian)
{
    const int width = 512;
    const int height = 64;
    QImage step(width, height, QImage::Format_ARGB32_Premultiplied);
    step.fill(Qt::black);
    // The painter is a temporary, so it finishes painting at the end of this statement, before the
    // image is uploaded.
    QPainter(&step).fillRect(width / 2, 0, width / 2, height, Qt::white);
    // The same step as one image row: 0 up to x 255, then 255 from x 256.
    std::vector<double> line(std::size_t(width), 0);
    std::fill(line.begin() + width / 2, line.end(), 255.0);

    for (float sigma : { 3.0f, 8.0f, 20.0f }) {
        const Texture source = upload(step);
        auto target = Texture::create(*m_context, width, height);
        ASSERT_TRUE(target);
        GaussianBlur blur(*m_context);
        ASSERT_TRUE(blur.apply(source, *target, sigma));
        const QImage blurred = *target->toImage();
        const auto expected = cpuBlur(line, sigma, BlurEdges::clamp);
        int worst = 0;
        int worstAt = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = blurred.pixel(x, height / 2);
            // The difference is rounded before it is compared, so the limit of 2 below admits
            // anything under 2.5.
            const int error = int(std::lround(std::abs(qGreen(pixel) - expected[std::size_t(x)])));
            if (error > worst) {
                worst = error;
                worstAt = x;
            }
            ASSERT_EQ(qAlpha(pixel), 255);
            // Clamped edges: every row is the same.
            ASSERT_LE(channelDistance(blurred.pixel(x, 0), QColor(pixel)), 1);
        }
        EXPECT_LE(worst, 2) << "sigma " << sigma << ", worst at x " << worstAt;
        // The edge itself is half way and the far ends keep their colour.
        EXPECT_NEAR(qGreen(blurred.pixel(0, 10)), 0, 1);
        // Even at sigma 20 the reference kernel reaches only 80 pixels, far short of the step at x
        // 256.
        EXPECT_NEAR(qGreen(blurred.pixel(width - 1, 10)), 255, 1);
    }
}

TEST_F(GpuTest, BlurWithTransparentEdgesFadesTheBorder)
{
    const int width = 256;
    const int height = 128;
    const float sigma = 20;
    const Texture source = solidTexture(width, height, Qt::white);
    auto target = Texture::create(*m_context, width, height);
    ASSERT_TRUE(target);
    GaussianBlur blur(*m_context);
    ASSERT_TRUE(blur.apply(source, *target, sigma, BlurEdges::transparent));
    const QImage blurred = *target->toImage();

    // A uniform image blurred over zeros: the product of one fade per axis.
    const auto fadeX = cpuBlur(std::vector<double>(std::size_t(width), 1.0), sigma, BlurEdges::transparent);
    // The Gaussian is separable, so two one-dimensional fades are enough to predict every pixel.
    const auto fadeY = cpuBlur(std::vector<double>(std::size_t(height), 1.0), sigma, BlurEdges::transparent);
    int worst = 0;
    for (int y = 0; y < height; y += 3) {
        for (int x = 0; x < width; x += 3) {
            const double expected = 255 * fadeX[std::size_t(x)] * fadeY[std::size_t(y)];
            const QRgb pixel = blurred.pixel(x, y);
            // Red is held to the same faded value as alpha, so the result must be premultiplied;
            // with straight alpha, red would stay at 255.
            worst = std::max({ worst, int(std::lround(std::abs(qAlpha(pixel) - expected))),
                int(std::lround(std::abs(qRed(pixel) - expected))) });
        }
    }
    EXPECT_LE(worst, 3);
    // Each axis keeps about 0.51 at its end, so the corner is near 255 * 0.26 = 66.
    EXPECT_LT(qAlpha(blurred.pixel(0, 0)), 80); // a corner keeps about a quarter
    // The centre is 64 rows from the top, within the kernel's reach of 80, but the loss is only
    // about 0.3 of a level and rounds away.
    EXPECT_EQ(qAlpha(blurred.pixel(width / 2, height / 2)), 255);
}

TEST_F(GpuTest, BlurInPlaceCopiesAtZeroAndBlursImages)
{
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    image.setPixelColor(32, 16, Qt::white);
    Texture texture = upload(image);
    GaussianBlur blur(*m_context);
    // Source and target are the same texture here, and sigma zero must leave its pixels exactly as
    // uploaded.
    ASSERT_TRUE(blur.apply(texture, texture, 0));
    EXPECT_EQ(*texture.toImage(), image);

    auto blurred = gaussianBlurImage(*m_context, image, 2);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->format(), QImage::Format_ARGB32_Premultiplied);
    // A dot spread over a Gaussian of sigma 2: its centre keeps 1 / (2 pi 4).
    EXPECT_NEAR(qRed(blurred->pixel(32, 16)), 255.0 / (2 * M_PI * 4), 2);
    // Two pixels out is one sigma, where about 10.1 * 0.61 = 6 levels remain.
    EXPECT_GT(qRed(blurred->pixel(34, 16)), 0);
    // Eight pixels out is four sigmas, where the value is far below half a level and rounds to
    // zero.
    EXPECT_EQ(qRed(blurred->pixel(40, 16)), 0);

    auto wrongSize = Texture::create(*m_context, 10, 10);
    ASSERT_TRUE(wrongSize);
    // A target whose size differs from the 64 by 32 source must be refused through the return
    // value.
    EXPECT_FALSE(blur.apply(texture, *wrongSize, 5));
}
