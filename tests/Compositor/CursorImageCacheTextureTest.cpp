// Cursor textures on Mesa's software renderer (EGL, no display).
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Compositor/CursorImageCache.h"
#include "Platform/Capture/FakeCursorSource.h"
#include "Platform/Gpu/GpuContext.h"

TEST(CursorImageCacheTextureTest, TexturesAreMadeOncePerNameAndSet)
{
    auto context = Gpu::GpuContext::create();
    ASSERT_TRUE(context.has_value()) << "no EGL context";
    auto theme = std::make_shared<FakeCursorTheme>(24, 1.0);
    theme->add("default", QSize(48, 48), QPointF(12, 6));
    CursorImageCache cache(theme);

    const auto arrow = cache.texture("arrow", **context);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->width(), 48);
    EXPECT_EQ(cache.texture("arrow", **context), arrow);
    // An unknown name draws the arrow, kept under that name.
    const auto custom = cache.texture("custom", **context);
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->width(), 48);
    EXPECT_EQ(cache.texture("custom", **context), custom);
    const auto pixels = custom->toImage();
    ASSERT_TRUE(pixels.has_value());
    EXPECT_EQ(pixels->pixel(5, 5), qRgba(10, 20, 30, 255));

    // A pack load or a reset starts over.
    QTemporaryDir pack;
    cache.loadCursorPack(pack.path(), {});
    EXPECT_NE(cache.texture("custom", **context), custom);
    const auto afterLoad = cache.texture("arrow", **context);
    cache.resetToSystemCursors();
    EXPECT_NE(cache.texture("arrow", **context), afterLoad);

    // Nothing to draw: no texture.
    CursorImageCache bare(std::make_shared<FakeCursorTheme>());
    EXPECT_EQ(bare.texture("arrow", **context), nullptr);
}
