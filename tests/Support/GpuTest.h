// Helpers of the tests that draw on the GPU: a context per test, solid
// images, and pixel checks on read-back images.
#pragma once

#include <memory>
#include <string>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/Texture.h"

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A texture of a QImage; fails the test when it cannot be made.
    Gpu::Texture upload(const QImage& image);
    Gpu::Texture solidTexture(int width, int height, QColor colour);

    std::unique_ptr<Gpu::GpuContext> m_context;
};

QImage solidImage(int width, int height, QColor colour);

// Largest per-channel difference between a pixel and an expected colour.
int channelDistance(QRgb pixel, QColor expected);

std::string describe(QRgb pixel);

// Where test renders are written for a person to look at (the build folder).
QString testOutputPath(const QString& fileName);

#define EXPECT_PIXEL_NEAR(image, x, y, colour, tolerance)                                                              \
    EXPECT_LE(channelDistance((image).pixel((x), (y)), (colour)), (tolerance))                                         \
        << "at (" << (x) << ", " << (y) << ") got " << describe((image).pixel((x), (y))) << ", expected "              \
        << describe(QColor(colour).rgba())
