// The bar's input tile: its looks, its bounce on each on/off change, the
// hover fade and its fixed height.
#include <QTest>

#include <gtest/gtest.h>

#include "RecorderUI/InputButton.h"
#include "Support/TestHome.h"

// Checks the tile from two sides: the pure state-to-look mapping, and live widgets driven through
// their setters and through Qt events. State changes are read back in two ways. The bounce is a
// running count that can be compared straight after each call, while the hover background moves
// over time and has to be waited for with the event loop running. The tests share no state, since
// each builds its own tiles.
TEST(InputButton, LooksPerState)
{
    struct Case {
        bool active;
        bool hovered;
        InputButton::Look look;
    };
    // Hover changes only the last number, the background opacity, and lifts it to 0.15 whether the
    // tile is on or off.
    const Case cases[] = {
        { false, false, { false, 0.5, 0.03 } },
        { false, true, { false, 0.5, 0.15 } },
        { true, false, { true, 1.0, 0.08 } },
        { true, true, { true, 1.0, 0.15 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputButton::look(c.active, c.hovered), c.look) << c.active << c.hovered;
}

TEST(InputButton, BouncesOncePerOnOffChangeButNotOnFirstShowOrSameValues)
{
    InputButton tile(QStringLiteral("camera"), QStringLiteral("Camera"), false, false);
    tile.show();
    EXPECT_EQ(tile.bounceValue(), 0);
    tile.setValues(QStringLiteral("camera"), QStringLiteral("Camera"), false, false);
    EXPECT_EQ(tile.bounceValue(), 0);
    tile.setValues(QStringLiteral("camera"), QStringLiteral("Camera"), true, false);
    EXPECT_EQ(tile.bounceValue(), 1);
    tile.setValues(QStringLiteral("camera"), QStringLiteral("Camera"), false, false);
    // Turning off counts as well: off to on gave 1, on to off gives 2.
    EXPECT_EQ(tile.bounceValue(), 2);
    // A new symbol without an on/off change does not bounce.
    tile.setValues(QStringLiteral("video"), QStringLiteral("Camera"), false, false);
    EXPECT_EQ(tile.bounceValue(), 2);
    // Turning on while the symbol changes: one bounce.
    tile.setValues(QStringLiteral("mic"), QStringLiteral("Microphone"), true, false);
    EXPECT_EQ(tile.bounceValue(), 3);
    EXPECT_EQ(tile.icon(), QStringLiteral("mic"));
}

TEST(InputButton, HoverFadesTheBackgroundOnly)
{
    InputButton tile(QStringLiteral("mic.slash"), QStringLiteral("Microphone"), false, false);
    tile.show();
    EXPECT_DOUBLE_EQ(tile.shownBackgroundOpacity(), 0.03);
    tile.setHovered(true);
    EXPECT_DOUBLE_EQ(tile.currentLook().contentOpacity, 0.5);
    // The fade needs running events to advance, so the test polls for a value just short of the
    // 0.15 target instead of comparing exactly.
    ASSERT_TRUE(processEventsUntil([&] { return tile.shownBackgroundOpacity() > 0.1499; }, 2000));
    tile.setHovered(false);
    ASSERT_TRUE(processEventsUntil([&] { return tile.shownBackgroundOpacity() < 0.0301; }, 2000));
}

TEST(InputButton, KeepsItsHeightAndWidthLimitsWithALongCaption)
{
    InputButton plain(QStringLiteral("display"), std::nullopt, true, false);
    InputButton wrapped(QStringLiteral("mic"), QStringLiteral("MacBook Pro Microphone (Built-in Array)"), true, true);
    for (InputButton* tile : { &plain, &wrapped }) {
        tile->adjustSize();
        EXPECT_EQ(tile->height(), 52);
        EXPECT_GE(tile->width(), 90);
        EXPECT_LE(tile->width(), 140);
    }
    // The range check above would also accept a narrower tile; this pins the long caption to the
    // upper limit.
    EXPECT_EQ(wrapped.sizeHint().width(), 140);
    EXPECT_TRUE(wrapped.needsPermission());
}

TEST(InputButton, TapsAndHoverAreReported)
{
    InputButton tile(QStringLiteral("keyboard"), QStringLiteral("Keystrokes"), true, false);
    tile.resize(100, 52);
    tile.show();
    int taps = 0;
    QObject::connect(&tile, &InputButton::tapped, [&] { ++taps; });
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(5, 5)); // a corner counts too
    EXPECT_EQ(taps, 1);
    std::vector<bool> hovers;
    // Connected after the click, so the list holds only changes reported from here on.
    QObject::connect(&tile, &InputButton::hoveredChanged, [&](bool h) { hovers.push_back(h); });
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // sendEvent delivers before it returns, so no waiting is needed before the list is compared.
    QCoreApplication::sendEvent(&tile, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&tile, &leave);
    EXPECT_EQ(hovers, (std::vector<bool> { true, false }));
}
