/*
 * Checks the building blocks of the interface's look: icons drawn from a symbol table, font ids
 * resolved to families, and named colours for the light and dark appearance. Icons are judged by
 * the alpha or colour of chosen pixels, which leaves their exact shapes free to change. Rendered
 * images are shared between equal requests, and the tests also hold that sharing to be invisible
 * to callers.
 */
#include <QFontInfo>

#include <gtest/gtest.h>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"

TEST(IconsTest, EverySymbolInTheTableRendersSomething)
{
    const QStringList names = Icons::symbolNames();
    ASSERT_GT(names.size(), 50);
    for (const QString& name : names) {
        const QImage image = Icons::symbolImage(name, 32, Qt::black);
        int opaque = 0;
        // Counts the pixels that are more than half opaque; the comparison adds 0 or 1.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 10) << name.toStdString();
    }
    // An unknown name gives a null icon and no placeholder.
    EXPECT_TRUE(Icons::symbol("nonexistent.symbol").isNull());
    EXPECT_FALSE(Icons::symbol("mic.slash").isNull());
}

TEST(IconsTest, SolidFillSymbolsAreFilled)
{
    // The centre of a stop button is painted; the centre of an outline square is not.
    const QImage filled = Icons::symbolImage("stop.fill", 48, Qt::black);
    EXPECT_GT(qAlpha(filled.pixel(24, 24)), 200);
    const QImage outline = Icons::symbolImage("rectangle.dashed", 48, Qt::black);
    EXPECT_LT(qAlpha(outline.pixel(24, 24)), 50);
}

TEST(IconsTest, EachSymbolSizeAndColourIsRenderedOnceAndCopiesStayApart)
{
    const QColor red(255, 0, 0);
    const QImage first = Icons::symbolImage("stop.fill", 40, red);
    // Equal cache keys mean that both images share the same pixel data, so nothing was rendered
    // again.
    EXPECT_EQ(Icons::symbolImage("stop.fill", 40, red).cacheKey(), first.cacheKey());
    const QImage blue = Icons::symbolImage("stop.fill", 40, QColor(0, 0, 255));
    EXPECT_NE(blue.cacheKey(), first.cacheKey());
    EXPECT_EQ(qBlue(blue.pixel(20, 20)), 255);
    EXPECT_EQ(Icons::symbolImage("stop.fill", 20, red).width(), 20);

    // A caller that paints on its copy changes only its own image.
    QImage painted = Icons::symbolImage("stop.fill", 40, red);
    // fill() detaches this copy from the shared data before painting, so the next request still
    // gets red.
    painted.fill(Qt::green);
    EXPECT_EQ(Icons::symbolImage("stop.fill", 40, red).pixel(20, 20), first.pixel(20, 20));
    EXPECT_EQ(qRed(first.pixel(20, 20)), 255);
}

TEST(FontsTest, FontIdsResolveToBundledFamilies)
{
    Fonts::registerBundledFonts();
    // An empty or unknown id falls back to Inter, while known fonts that are not bundled get a
    // named substitute.
    const std::pair<QString, QString> cases[] = {
        { "", "Inter" },
        { "__system_rounded__", "Comfortaa" },
        { "__system_mono__", "JetBrains Mono" },
        { "__system_serif__", "DejaVu Serif" },
        { "Menlo-Regular", "DejaVu Sans Mono" },
        { "CourierNewPSMT", "Liberation Mono" },
        { "NoSuchFont-Bold", "Inter" },
    };
    for (const auto& [id, family] : cases) {
        const QFont font = Fonts::fontForId(id, 24, QFont::Bold);
        // QFontInfo tells which font is really used; QFont::family() would only repeat the name
        // asked for.
        EXPECT_EQ(QFontInfo(font).family(), family) << id.toStdString();
    }
    EXPECT_EQ(Fonts::fontForId("NoSuchFont-Bold", 24, QFont::Bold).weight(), QFont::Bold);
}

TEST(ThemeTest, NamedColoursAndPreferences)
{
    EXPECT_EQ(Theme::color("systemRed", Appearance::light), QColor(255, 59, 48));
    EXPECT_EQ(Theme::color("systemRed", Appearance::dark), QColor(255, 69, 58));
    // An unknown name yields an invalid colour, which callers can test for.
    EXPECT_FALSE(Theme::color("notAColour", Appearance::light).isValid());
    EXPECT_EQ(Theme::resolve("dark"), Appearance::dark);
    EXPECT_EQ(Theme::resolve("light"), Appearance::light);
}
