#include <atomic>
#include <chrono>
#include <thread>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Compositor/CursorImageCache.h"
#include "Platform/Capture/FakeCursorSource.h"
#include "Support/Wait.h"

namespace {

std::shared_ptr<FakeCursorTheme> standardTheme(bool withArrow = true)
{
    // A desktop with 24-point cursors: loaded at 48 pixels.
    auto theme = std::make_shared<FakeCursorTheme>(24, 1.0);
    if (withArrow)
        theme->add("default", QSize(48, 48), QPointF(12, 6));
    theme->add("pointer", QSize(64, 64), QPointF(16, 0)); // the pointing hand: 32 points, 64 pixels high
    theme->add("text", QSize(32, 48), QPointF(16, 24));
    return theme;
}

void writePng(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(qRgba(200, 10, 10, 255));
    ASSERT_TRUE(image.save(path, "PNG"));
}

} // namespace

TEST(CursorImageCacheTest, StandardCursorsKnowTheirGeometry)
{
    auto theme = standardTheme();
    CursorImageCache cache(theme);
    EXPECT_EQ(theme->lastRequestedPixelSize(), 48);
    const auto arrow = cache.cursor("arrow");
    ASSERT_TRUE(arrow.has_value());
    EXPECT_EQ(arrow->size, QSizeF(24, 24));
    EXPECT_EQ(arrow->pixelSize, QSizeF(48, 48));
    EXPECT_EQ(arrow->hotSpot, QPointF(0.25, 0.125));
    const auto beam = cache.cursor("iBeam");
    ASSERT_TRUE(beam.has_value());
    EXPECT_EQ(beam->size, QSizeF(16, 24));
    EXPECT_EQ(beam->hotSpot, QPointF(0.5, 0.5));

    // Unknown names and "custom" fall back to the arrow.
    EXPECT_EQ(cache.cursor("custom"), arrow);
    EXPECT_EQ(cache.cursor("crosshair"), arrow); // not in this theme
    EXPECT_EQ(cache.image("custom").size(), QSize(48, 48));

    // Without even an arrow, nothing.
    CursorImageCache bare(standardTheme(false));
    EXPECT_FALSE(bare.cursor("custom").has_value());
    EXPECT_TRUE(bare.image("custom").isNull());
    EXPECT_TRUE(bare.cursor("pointingHand").has_value());
}

TEST(CursorImageCacheTest, PackCursorsKeepTheStandardHeight)
{
    QTemporaryDir pack;
    writePng(pack.filePath("pointingHand.png"), QSize(64, 96));
    writePng(pack.filePath("sparkle.png"), QSize(50, 100));
    CursorImageCache cache(standardTheme());
    cache.loadCursorPack(pack.path(), { { "pointingHand", 0.3, 0.1 }, { "iBeam", 0.5, 0.5 }, { "sparkle", 0.1, 0.2 } });

    const auto hand = cache.cursor("pointingHand");
    ASSERT_TRUE(hand.has_value());
    EXPECT_EQ(hand->hotSpot, QPointF(0.3, 0.1)); // as the entry gives it
    EXPECT_NEAR(hand->size.width(), 21.333, 0.001);
    EXPECT_EQ(hand->size.height(), 32);
    EXPECT_NEAR(hand->pixelSize.width(), 42.667, 0.001);
    EXPECT_EQ(hand->pixelSize.height(), 64);
    EXPECT_EQ(cache.image("pointingHand").size(), QSize(64, 96));

    // A missing file leaves the standard cursor.
    EXPECT_EQ(cache.cursor("iBeam")->size, QSizeF(16, 24));
    // A name no standard cursor has takes the arrow's heights.
    EXPECT_EQ(cache.cursor("sparkle")->size, QSizeF(12, 24));
    EXPECT_EQ(cache.cursor("sparkle")->pixelSize, QSizeF(24, 48));

    // Without an arrow: 32 points and 64 pixels.
    CursorImageCache bare(standardTheme(false));
    bare.loadCursorPack(pack.path(), { { "sparkle", 0, 0 } });
    EXPECT_EQ(bare.cursor("sparkle")->size, QSizeF(16, 32));
    EXPECT_EQ(bare.cursor("sparkle")->pixelSize, QSizeF(32, 64));

    // An empty pack is the standard set again; so is a reset.
    cache.loadCursorPack(pack.path(), {});
    EXPECT_EQ(cache.cursor("pointingHand")->size, QSizeF(32, 32));
    cache.loadCursorPack(pack.path(), { { "pointingHand", 0.3, 0.1 } });
    cache.resetToSystemCursors();
    EXPECT_EQ(cache.cursor("pointingHand")->size, QSizeF(32, 32));
    EXPECT_EQ(cache.cursor("sparkle"), cache.cursor("arrow"));
}

TEST(CursorImageCacheTest, PackNamesNeverLeadOutOfThePackFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir("pack"));
    writePng(root.filePath("arrow.png"), QSize(10, 10)); // beside the pack, not in it
    writePng(root.filePath("pack/arrow.png"), QSize(20, 40)); // in it
    CursorImageCache cache(standardTheme());
    for (const char* name : { "../arrow", "/tmp/arrow", "pack/../arrow", "arrow.png", "arr ow", "", "..", "ärrow" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CursorImageCache::isPlainCursorName(name));
    }
    EXPECT_TRUE(CursorImageCache::isPlainCursorName("resize-Left_2"));

    cache.loadCursorPack(root.filePath("pack"), { { "../arrow", 0, 0 } });
    EXPECT_EQ(cache.cursor("../arrow"), cache.cursor("arrow"));
    EXPECT_EQ(cache.cursor("arrow")->pixelSize, QSizeF(48, 48));
    cache.loadCursorPack(root.filePath("pack"), { { "arrow", 0, 0 } });
    EXPECT_EQ(cache.cursor("arrow")->pixelSize, QSizeF(24, 48));
}

TEST(CursorImageCacheTest, ReadersSeeWholeSetsWhileTheMainThreadReloads)
{
    QTemporaryDir pack;
    writePng(pack.filePath("pointingHand.png"), QSize(64, 96));
    CursorImageCache cache(standardTheme());
    const QSizeF standard(32, 32);
    std::atomic<bool> done { false };
    std::atomic<int> lookups { 0 };
    std::atomic<int> strange { 0 };
    std::thread reader([&] {
        while (!done) {
            // Every answer is the standard cursor or the pack's, never a mix.
            const auto hand = cache.cursor("pointingHand");
            const QImage image = cache.image("pointingHand");
            const bool fromPack = hand && std::abs(hand->size.width() - 21.333) < 0.01 && hand->size.height() == 32;
            if (!hand || (!fromPack && hand->size != standard) || image.isNull())
                ++strange;
            ++lookups;
        }
    });
    // The reloads go on until the reader has looked many times while they
    // ran: on a busy machine its thread may start only after a fixed number
    // of them is over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangDeadlineMs);
    int reloads = 0;
    int lookupsBefore = -1;
    for (; reloads < 200 || lookups - lookupsBefore < 200; ++reloads) {
        if (reloads == 0)
            lookupsBefore = lookups;
        if (std::chrono::steady_clock::now() > deadline)
            break;
        if (reloads % 2)
            cache.loadCursorPack(pack.path(), { { "pointingHand", 0, 0 } });
        else
            cache.resetToSystemCursors();
    }
    done = true;
    reader.join();
    EXPECT_GE(lookups - lookupsBefore, 200) << "in " << reloads << " reloads";
    EXPECT_EQ(strange, 0);
}
