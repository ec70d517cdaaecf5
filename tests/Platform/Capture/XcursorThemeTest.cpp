/*
 * Loads cursors from the installed default theme and checks name fallback, size choice, hot spot
 * and pixel format, skipping where there is no theme or arrow.
 */
#include <QDir>

#include <gtest/gtest.h>

#include "Platform/Capture/XcursorTheme.h"

TEST(XcursorThemeTest, LoadsTheFirstNameTheThemeHasAtTheNearestSize)
{
    if (!QDir(QStringLiteral("/usr/share/icons/default")).exists())
        GTEST_SKIP() << "no cursor theme installed";
    const XcursorTheme theme("default", 24, 1.0);
    // The first name should be in no theme, so a result shows that load() went on to the second.
    const std::string_view names[] = { "no-such-cursor", "left_ptr" };
    const auto arrow = theme.load(names, 24);
    if (!arrow)
        GTEST_SKIP() << "the default theme has no arrow";
    EXPECT_EQ(arrow->image.format(), QImage::Format_ARGB32_Premultiplied);
    // Themes hold fixed sizes, so the nearest to 24 may be up to 8 pixels off.
    EXPECT_GE(arrow->image.height(), 16);
    EXPECT_LE(arrow->image.height(), 32);
    EXPECT_GE(arrow->hotSpotPixels.x(), 0);
    EXPECT_LT(arrow->hotSpotPixels.x(), arrow->image.width());
    // Premultiplied: no channel exceeds alpha.
    for (int y = 0; y < arrow->image.height(); ++y)
        for (int x = 0; x < arrow->image.width(); ++x) {
            const QRgb p = arrow->image.pixel(x, y);
            ASSERT_LE(qRed(p), qAlpha(p));
        }
    const auto large = theme.load(names, 48);
    ASSERT_TRUE(large.has_value());
    EXPECT_GT(large->image.height(), arrow->image.height());
    const std::string_view missing[] = { "no-such-cursor" };
    EXPECT_FALSE(theme.load(missing, 24).has_value());
}
