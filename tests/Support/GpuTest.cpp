/*
 * Gives each GPU test a context, made before it and released after it, and builds solid images and
 * textures for it. A failed SetUp() stops the test, while a failed upload() records the failure
 * and returns an empty texture, so the test body runs on. The pixel helpers work on plain values
 * and need no context.
 */
#include <algorithm>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>

#include "Support/GpuTest.h"

void GpuTest::SetUp()
{
    auto context = Gpu::GpuContext::create();
    ASSERT_TRUE(context.has_value()) << context.error().message();
    m_context = std::move(*context);
}

void GpuTest::TearDown()
{
    m_context.reset();
}

Gpu::Texture GpuTest::upload(const QImage& image)
{
    auto texture = Gpu::Texture::fromImage(*m_context, image);
    EXPECT_TRUE(texture.has_value()) << texture.error().message();
    return texture ? std::move(*texture) : Gpu::Texture();
}

Gpu::Texture GpuTest::solidTexture(int width, int height, QColor colour)
{
    return upload(solidImage(width, height, colour));
}

QImage solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

int channelDistance(QRgb pixel, QColor expected)
{
    const QRgb want = expected.rgba();
    // Alpha counts like the colours: (250, 0, 0, 255) against (255, 0, 2, 255) gives 5.
    return std::max({ std::abs(qRed(pixel) - qRed(want)), std::abs(qGreen(pixel) - qGreen(want)),
        std::abs(qBlue(pixel) - qBlue(want)), std::abs(qAlpha(pixel) - qAlpha(want)) });
}

std::string describe(QRgb pixel)
{
    return "rgba(" + std::to_string(qRed(pixel)) + ", " + std::to_string(qGreen(pixel)) + ", "
        + std::to_string(qBlue(pixel)) + ", " + std::to_string(qAlpha(pixel)) + ")";
}

QString testOutputPath(const QString& fileName)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
}
