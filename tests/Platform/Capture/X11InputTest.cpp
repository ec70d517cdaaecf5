// Pointer, buttons, keys and the cursor of the real X server, driven by XTest.
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Capture/X11CursorSource.h"
#include "Platform/Capture/X11InputMonitor.h"
#include "Support/TestHome.h"
#include "Support/Wait.h"
#include "X11DisplayFixture.h"

namespace {
// Adds an input monitor to the shared display fixture. The tests make pointer and key events
// through the driver, then run the event loop until the monitor's callbacks have collected the
// expected number. The cursor test leaves the monitor alone and creates its own source.
class X11InputTest : public X11DisplayFixture {
protected:
    void SetUp() override
    {
        X11DisplayFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here or the monitor would be created without a display.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto created = X11InputMonitor::create();
        ASSERT_TRUE(created.has_value());
        monitor = std::move(*created);
    }
    // As a member of the derived class it is destroyed before the base's driver.
    std::unique_ptr<X11InputMonitor> monitor;
};
} // namespace

TEST_F(X11InputTest, ReportsPointerButtonsAndGeometry)
{
    // The event loop does not run between the move and the query, so the location must already be
    // current when asked for.
    driver.movePointer(QPoint(321, 234));
    EXPECT_EQ(monitor->pointerLocation(), QPointF(321, 234));
    ASSERT_TRUE(monitor->firstDisplayFrame().has_value());
    EXPECT_EQ(monitor->firstDisplayFrame()->topLeft(), QPointF(0, 0));

    // The two windows do not overlap: (350, 250) lies only in this one and (650, 250) only in the
    // other.
    const uint32_t own
        = driver.createWindow(QRect(300, 200, 100, 100), QColor(1, 2, 3), X11TestDriver::Owner::ThisProcess);
    const uint32_t other
        = driver.createWindow(QRect(600, 200, 100, 100), QColor(4, 5, 6), X11TestDriver::Owner::OtherProcess);
    EXPECT_EQ(monitor->windowFrame(other), QRectF(600, 200, 100, 100));

    // Declared before the handle, so the vector the callback writes to outlives the registration.
    std::vector<MouseDownEvent> presses;
    auto handle = monitor->addMouseDownMonitor([&](const MouseDownEvent& e) { presses.push_back(e); });
    driver.movePointer(QPoint(350, 250));
    driver.click(1);
    // Which window a press landed on is decided when it is handled.
    ASSERT_TRUE(processEventsUntil([&] { return presses.size() >= 1; }, kHangDeadlineMs));
    driver.movePointer(QPoint(650, 250));
    driver.click(3);
    driver.click(2);
    driver.click(4); // a wheel step is no press
    driver.click(9);
    // Buttons 1, 3, 2 and 9 make the four presses; button 4 adds none.
    ASSERT_TRUE(processEventsUntil([&] { return presses.size() >= 4; }, kHangDeadlineMs));
    // A wheel step taken for a press would show as a fifth within this
    // window; that none does is the point.
    EXPECT_FALSE(processEventsUntil([&] { return presses.size() > 4; }, 100));
    ASSERT_EQ(presses.size(), 4u);
    EXPECT_EQ(presses[0].button, MouseButton::Left);
    EXPECT_TRUE(presses[0].inOwnWindow);
    EXPECT_EQ(presses[1].button, MouseButton::Right);
    EXPECT_FALSE(presses[1].inOwnWindow);
    EXPECT_EQ(presses[2].button, MouseButton::Other);
    EXPECT_EQ(presses[3].button, MouseButton::Other);

    // A monitor still registered has the press once the removed one would have.
    handle.reset();
    int witnessed = 0;
    auto witness = monitor->addMouseDownMonitor([&](const MouseDownEvent&) { ++witnessed; });
    driver.click(1);
    ASSERT_TRUE(processEventsUntil([&] { return witnessed == 1; }, kHangDeadlineMs));
    // Still four: a callback left registered would have made the witnessed click the fifth.
    EXPECT_EQ(presses.size(), 4u);

    driver.destroyWindow(other);
    EXPECT_FALSE(monitor->windowFrame(other).has_value());
    driver.destroyWindow(own);
}

TEST_F(X11InputTest, ReportsKeysWithStoredCodesModifiersAndRepeats)
{
    const uint32_t other
        = driver.createWindow(QRect(600, 200, 100, 100), QColor(4, 5, 6), X11TestDriver::Owner::OtherProcess);
    driver.movePointer(QPoint(650, 250));
    driver.setInputFocus(other);

    // One handler serves both halves of the test, so the second half has to empty this vector
    // before it counts again.
    std::vector<KeyEvent> keys;
    auto handle = monitor->addKeyMonitor([&](const KeyEvent& e) { keys.push_back(e); });
    driver.key('a', true);
    driver.key('a', true); // held: the server repeats it
    driver.key('a', false);
    // Control is pressed and released inside Shift, so the modifiers build up and fall away one at
    // a time.
    driver.key(0xffe1, true); // Shift_L
    driver.key(0xffe3, true); // Control_L
    driver.key('k', true);
    driver.key('k', false);
    driver.key(0xffe3, false);
    driver.key(0xffe1, false);
    driver.key(0xff0d, true); // Return
    driver.key(0xff0d, false);
    ASSERT_TRUE(processEventsUntil([&] { return keys.size() >= 11; }, kHangDeadlineMs)) << keys.size();

    // One row for each driver.key call above, in the same order and compared by index.
    struct Expected {
        bool down;
        uint16_t code;
        std::string characters;
        ModifierFlags modifiers;
        bool repeat;
    };
    const ModifierFlags shiftControl = ModifierFlag::Shift | ModifierFlag::Control;
    // Modifiers are those held before the event: pressing Shift reports none, releasing it reports
    // Shift. The codes are not the keysyms sent (0xff0d arrives as 36), and 0 is a real code, that
    // of "a". With Shift down "k" stays lower case.
    const Expected expected[] = {
        { true, 0, "a", 0, false },
        { true, 0, "a", 0, true },
        { false, 0, "a", 0, false },
        { true, 56, "", 0, false },
        { true, 59, "", static_cast<ModifierFlags>(ModifierFlag::Shift), false },
        { true, 40, "k", shiftControl, false },
        { false, 40, "k", shiftControl, false },
        { false, 59, "", shiftControl, false },
        { false, 56, "", static_cast<ModifierFlags>(ModifierFlag::Shift), false },
        { true, 36, "", 0, false },
        { false, 36, "", 0, false },
    };
    // Must stop the test on a mismatch, as an extra event would make the loop read past the end of
    // the table.
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].isDown, expected[i].down);
        EXPECT_EQ(keys[i].keyCode, expected[i].code);
        EXPECT_EQ(keys[i].charactersIgnoringModifiers, expected[i].characters);
        EXPECT_EQ(keys[i].modifiers, expected[i].modifiers);
        EXPECT_EQ(keys[i].isRepeat, expected[i].repeat);
        EXPECT_FALSE(keys[i].inOwnWindow);
    }

    const uint32_t own
        = driver.createWindow(QRect(300, 200, 100, 100), QColor(1, 2, 3), X11TestDriver::Owner::ThisProcess);
    // The pointer still rests at (650, 250), outside this window, so inOwnWindow can only turn
    // true through the keyboard focus.
    driver.setInputFocus(own);
    keys.clear();
    driver.key('b', true);
    driver.key('b', false);
    ASSERT_TRUE(processEventsUntil([&] { return keys.size() >= 2; }, kHangDeadlineMs));
    EXPECT_EQ(keys[0].keyCode, 11);
    EXPECT_TRUE(keys[0].inOwnWindow);
    driver.setInputFocus(0);
}

TEST_F(X11InputTest, CursorSourceFollowsTheCursorUnderThePointer)
{
    auto created = X11CursorSource::create();
    ASSERT_TRUE(created.has_value());
    // A reference into what created owns, valid only as long as that is.
    X11CursorSource& cursor = **created;

    const uint32_t hand
        = driver.createWindow(QRect(100, 600, 100, 100), QColor(9, 9, 9), X11TestDriver::Owner::OtherProcess);
    driver.setNamedCursor(hand, "hand2");
    const uint32_t text
        = driver.createWindow(QRect(300, 600, 100, 100), QColor(9, 9, 9), X11TestDriver::Owner::OtherProcess);
    driver.setNamedCursor(text, "xterm");

    driver.movePointer(QPoint(150, 650));
    // The new cursor is only known once its event is handled, and there may be none yet, so the
    // optional is tested before its name is read.
    ASSERT_TRUE(processEventsUntil(
        [&] { return cursor.currentCursor() && cursor.currentCursor()->name == "hand2"; }, kHangDeadlineMs));
    // A copy, because its serial is compared after the current cursor has changed.
    const CursorShape first = *cursor.currentCursor();
    EXPECT_GT(first.imageSize.width(), 0);
    const auto image = cursor.currentCursorImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->image.size(), first.imageSize.toSize());

    driver.movePointer(QPoint(350, 650));
    ASSERT_TRUE(processEventsUntil(
        [&] { return cursor.currentCursor() && cursor.currentCursor()->name == "xterm"; }, kHangDeadlineMs));
    EXPECT_NE(cursor.currentCursor()->serial, first.serial);
}
