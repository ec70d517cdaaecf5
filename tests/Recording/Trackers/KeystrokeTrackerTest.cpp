/*
 * Drives the keystroke tracker with made-up key events and a hand-moved clock, so times and hold
 * lengths are exact. A key-down waits as pending until its key-up turns it into one event, stamped
 * with the down time and given a velocity from the hold; stop() turns whatever is still pending
 * into events too. The tests cover that pairing, the display text, type and modifier text derived
 * from a key, and the permission gate. start() has to come before the input, since key events
 * reach a tracker through the monitor while it runs.
 */
#include <gtest/gtest.h>

#include "Platform/Capture/FakeInputMonitor.h"
#include "Platform/System/Clock.h"
#include "Recording/Trackers/KeystrokeTracker.h"

namespace {

// Leaves inOwnWindow at its default, so these events count as typed elsewhere; the permission test
// sets that field by hand.
KeyEvent key(uint16_t code, std::string characters, bool down, ModifierFlags modifiers = 0, bool repeat = false)
{
    KeyEvent event;
    event.isDown = down;
    event.keyCode = code;
    event.charactersIgnoringModifiers = std::move(characters);
    event.modifiers = modifiers;
    event.isRepeat = repeat;
    return event;
}

// The tracker is built from the clock and the monitor, so it must stay declared after them. Its
// permission callback captures this and reads mayObserve when called, so a test can change the
// flag after construction, and a copied fixture would still read the original's flag.
struct Fixture {
    ManualClock clock;
    FakeInputMonitor input;
    bool mayObserve = true;
    KeystrokeTracker tracker { input, clock, [this] { return mayObserve; } };

    // Down and up carry the same code and modifiers, and the clock moves between them, so
    // holdSeconds is exactly the hold the tracker measures.
    void press(uint16_t code, std::string characters, double holdSeconds, ModifierFlags modifiers = 0)
    {
        input.key(key(code, characters, true, modifiers));
        clock.advance(holdSeconds);
        input.key(key(code, characters, false, modifiers));
    }
};

} // namespace

TEST(KeystrokeTrackerTest, OnePressOneEventTimedAtItsKeyDown)
{
    Fixture f;
    f.tracker.start();
    f.clock.advance(1.2346);
    f.input.key(key(0, "a", true));
    f.clock.advance(0.05);
    // Repeats must neither add events nor restart the hold. The hold runs from the first down,
    // 0.05 + 0.1 = 0.15 s, which gives the velocity 0.5 expected below; counted from the repeats
    // it would be 0.1 s and about 0.667.
    f.input.key(key(0, "a", true, 0, true)); // auto-repeat
    f.input.key(key(0, "a", true, 0, true));
    f.clock.advance(0.1);
    f.input.key(key(0, "a", false));
    ASSERT_EQ(f.tracker.events().size(), 1u);
    const KeystrokeEvent& event = f.tracker.events().front();
    EXPECT_EQ(event.sourceTime, 1.235); // to the millisecond
    EXPECT_EQ(event.keyCode, 0);
    EXPECT_EQ(event.keyType, "key");
    EXPECT_EQ(event.displayString, "A");
    EXPECT_EQ(event.modifiers, std::nullopt);
    EXPECT_EQ(event.velocity, 0.5);
    EXPECT_TRUE(event.enabled);
    EXPECT_FALSE(event.id.isNil());
}

TEST(KeystrokeTrackerTest, EventsComeInKeyUpOrder)
{
    Fixture f;
    f.tracker.start();
    f.input.key(key(0, "a", true));
    f.clock.advance(0.1);
    f.input.key(key(11, "b", true));
    f.clock.advance(0.1);
    f.input.key(key(11, "b", false));
    f.input.key(key(0, "a", false));
    ASSERT_EQ(f.tracker.events().size(), 2u);
    EXPECT_EQ(f.tracker.events()[0].displayString, "B");
    EXPECT_EQ(f.tracker.events()[1].displayString, "A");
    // A went down at 0 and B at 0.1, so the list is not sorted by sourceTime: a key held across
    // another one lands after it with an earlier time.
    EXPECT_LT(f.tracker.events()[1].sourceTime, f.tracker.events()[0].sourceTime);
    EXPECT_NE(f.tracker.events()[0].id, f.tracker.events()[1].id);
}

TEST(KeystrokeTrackerTest, VelocityFollowsTheHold)
{
    // The values fit 1 - hold / 0.3, rounded to three decimals and never below 0.1: 0.03 gives
    // 0.9, 0.1001 gives 0.6663 and so 0.666, and 0.3 would give 0 but stays at 0.1.
    for (auto [hold, expected] : std::vector<std::pair<double, double>> { { 0.0, 1.0 }, { 0.03, 0.9 }, { 0.15, 0.5 },
             { 0.27, 0.1 }, { 0.3, 0.1 }, { 2.0, 0.1 }, { 0.1001, 0.666 } }) {
        SCOPED_TRACE(hold);
        EXPECT_EQ(KeystrokeTracker::velocity(hold), expected);
    }
    Fixture f;
    f.tracker.start();
    f.press(0, "a", 0.03);
    f.press(1, "s", 0.15);
    ASSERT_EQ(f.tracker.events().size(), 2u);
    EXPECT_EQ(f.tracker.events()[0].velocity, 0.9);
    EXPECT_EQ(f.tracker.events()[1].velocity, 0.5);
}

TEST(KeystrokeTrackerTest, DisplayTextsKeyTypesAndModifiers)
{
    // An empty modifierText means the event has no modifier text at all, rather than an empty
    // string.
    struct Case {
        uint16_t code;
        std::string characters;
        ModifierFlags modifiers;
        std::string display;
        std::string type;
        std::optional<std::string> modifierText;
    };
    // These four modifiers appear in the texts, always in the order control, option, shift,
    // command, whatever order the flags were combined in. Caps lock and function, tested in the
    // last case, leave both texts untouched.
    const ModifierFlags all = static_cast<ModifierFlags>(ModifierFlag::Control)
        | static_cast<ModifierFlags>(ModifierFlag::Option) | static_cast<ModifierFlags>(ModifierFlag::Shift)
        | static_cast<ModifierFlags>(ModifierFlag::Command);
    // Some codes have a fixed label that wins over the characters, as with 49, which types a blank
    // but shows "Space". Other keys show their characters in upper case, and "?" stands in when
    // there are none. Two codes can share a type yet differ in label, such as 36 and 76.
    const Case cases[] = {
        { 40, "k", ModifierFlag::Command | ModifierFlag::Shift, "Shift+Cmd+K", "key", "shift+cmd" },
        { 36, "", 0, "Return", "enter", std::nullopt },
        { 76, "", 0, "Enter", "enter", std::nullopt },
        { 117, "", 0, "Fwd Delete", "delete", std::nullopt },
        { 51, "", 0, "Delete", "delete", std::nullopt },
        { 49, " ", 0, "Space", "space", std::nullopt },
        { 48, "", ModifierFlag::Control | ModifierFlag::Shift, "Ctrl+Shift+Tab", "key", "ctrl+shift" },
        { 53, "", 0, "Esc", "key", std::nullopt },
        { 123, "", 0, "Left", "key", std::nullopt },
        { 126, "", 0, "Up", "key", std::nullopt },
        { 122, "", 0, "?", "key", std::nullopt }, // F1 types nothing printable
        { 29, "\xc3\xa9", 0, "\xc3\x89", "key", std::nullopt }, // é upper-cased
        { 0, "a", all, "Ctrl+Opt+Shift+Cmd+A", "key", "ctrl+opt+shift+cmd" },
        { 0, "a",
            static_cast<ModifierFlags>(ModifierFlag::CapsLock) | static_cast<ModifierFlags>(ModifierFlag::Function),
            "A", "key", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        // A fresh fixture per case keeps the count at one and index 0 on the case at hand.
        Fixture f;
        f.tracker.start();
        f.press(c.code, c.characters, 0.01, c.modifiers);
        ASSERT_EQ(f.tracker.events().size(), 1u);
        EXPECT_EQ(f.tracker.events()[0].displayString, c.display);
        EXPECT_EQ(f.tracker.events()[0].keyType, c.type);
        EXPECT_EQ(f.tracker.events()[0].modifiers, c.modifierText);
    }
}

TEST(KeystrokeTrackerTest, ModifierKeysAloneAndStrayKeyUpsMakeNoEvents)
{
    Fixture f;
    f.tracker.start();
    // Full presses, down and up, for the ten codes 54 to 63, so even a completed pair of these
    // makes no event.
    for (uint16_t code = 54; code <= 63; ++code)
        f.press(code, "", 0.05);
    f.input.key(key(0, "a", false)); // never went down
    EXPECT_TRUE(f.tracker.events().empty());
}

TEST(KeystrokeTrackerTest, KeysHeldAtStopBecomeEventsWithMiddleVelocity)
{
    Fixture f;
    f.tracker.start();
    f.clock.advance(0.5);
    f.input.key(key(15, "r", true, static_cast<ModifierFlags>(ModifierFlag::Command)));
    f.clock.advance(3.0);
    f.tracker.stop();
    ASSERT_EQ(f.tracker.events().size(), 1u);
    // The 3 s hold would give 0.1 if it were measured. Without a key-up there is no hold length,
    // so the event gets the fixed middle value.
    EXPECT_EQ(f.tracker.events()[0].velocity, 0.5);
    EXPECT_EQ(f.tracker.events()[0].sourceTime, 0.5);
    EXPECT_EQ(f.tracker.events()[0].displayString, "Cmd+R");
    EXPECT_EQ(f.input.keyMonitorCount(), 0);
    // Stopped: later keys are not seen.
    f.input.key(key(0, "a", true));
    EXPECT_EQ(f.tracker.events().size(), 1u);

    // A tracker that never started drops what is pending.
    Fixture g;
    g.tracker.handleKeyDown(key(0, "a", true));
    g.tracker.flushPendingKeyDowns();
    EXPECT_TRUE(g.tracker.events().empty());
}

TEST(KeystrokeTrackerTest, WithoutPermissionOnlyKeysInOwnWindowsCount)
{
    Fixture f;
    f.mayObserve = false;
    f.tracker.start();
    EXPECT_FALSE(f.tracker.hasAccessibilityPermission());
    f.press(0, "a", 0.05);
    EXPECT_TRUE(f.tracker.events().empty());
    KeyEvent down = key(11, "b", true);
    down.inOwnWindow = true;
    f.input.key(down);
    KeyEvent up = key(11, "b", false);
    up.inOwnWindow = true;
    f.input.key(up);
    ASSERT_EQ(f.tracker.events().size(), 1u);
    // A key that went down in our window and came up elsewhere counts at stop.
    f.input.key(down);
    // This key-up is outside our window and is ignored without permission, so the key-down stays
    // pending until stop(). The clock has not moved, so a matched pair would have velocity 1.0;
    // the 0.5 below shows that the event came from the flush.
    f.input.key(key(11, "b", false));
    f.tracker.stop();
    ASSERT_EQ(f.tracker.events().size(), 2u);
    EXPECT_EQ(f.tracker.events()[1].velocity, 0.5);
}
