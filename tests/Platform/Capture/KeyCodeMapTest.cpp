#include <vector>

#include <gtest/gtest.h>

#include "Platform/Capture/KeyCodeMap.h"

namespace {
std::optional<KeyCodeMap::ResolvedKey> resolve(std::vector<uint32_t> keysyms, uint8_t keycode = 0)
{
    return KeyCodeMap::resolve(keysyms, keycode);
}
} // namespace

TEST(KeyCodeMapTest, MapsKeysymsToStoredKeyCodesAndCharacters)
{
    struct Case {
        std::vector<uint32_t> keysyms;
        uint8_t keycode;
        uint16_t keyCode;
        std::string characters;
    };
    const Case cases[] = {
        { { 0x61, 0x41 }, 38, 0, "a" }, // a / A
        { { 0x6b, 0x4b }, 45, 40, "k" }, // k
        { { 0x31, 0x21 }, 10, 18, "1" }, // 1 / !
        { { 0xff0d }, 36, 36, "" }, // Return
        { { 0xff8d }, 104, 76, "" }, // KP_Enter
        { { 0xffff }, 119, 117, "" }, // Delete is forward delete
        { { 0xff08 }, 22, 51, "" }, // BackSpace is Delete
        { { 0x20 }, 65, 49, " " }, // space
        { { 0xff1b }, 9, 53, "" }, // Escape
        { { 0xff09, 0xfe20 }, 23, 48, "" }, // Tab
        { { 0xff51 }, 113, 123, "" }, // Left
        { { 0xff52 }, 111, 126, "" }, // Up
        { { 0xffbe }, 67, 122, "" }, // F1
        { { 0xff95, 0xffb7 }, 79, 89, "7" }, // keypad 7 with Num Lock off still is the 7 key
        { { 0xe9, 0xc9 }, 19, 29, "\xc3\xa9" }, // é on the 0 key of a French layout: placed by its key
        { { 0x6c1, 0x6e1 }, 38, 0, "\xd0\xb0" }, // Cyrillic a, no Latin keysym: the key's US place
        { { 0xffe1 }, 50, 56, "" }, // Shift_L
        { { 0xffeb }, 133, 55, "" }, // Super_L is Command
        { { 0xfe03 }, 108, 61, "" }, // AltGr is the right Option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysyms.front());
        const auto resolved = resolve(c.keysyms, c.keycode);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->keyCode, c.keyCode);
        EXPECT_EQ(resolved->charactersIgnoringModifiers, c.characters);
    }
}

TEST(KeyCodeMapTest, LeavesOutKeysNobodyKnows)
{
    EXPECT_FALSE(resolve({ 0x1008ff41 }, 200).has_value()); // XF86Launch1 on a vendor keycode
    EXPECT_FALSE(resolve({}, 0).has_value());
}

TEST(KeyCodeMapTest, ModifierKeysCarryTheirFlags)
{
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(59), ModifierFlag::Control);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(62), ModifierFlag::Control);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(58), ModifierFlag::Option);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(61), ModifierFlag::Option);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(56), ModifierFlag::Shift);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(60), ModifierFlag::Shift);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(55), ModifierFlag::Command);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(54), ModifierFlag::Command);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(57), ModifierFlag::CapsLock);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(63), ModifierFlag::Function);
    EXPECT_EQ(KeyCodeMap::modifierForKeyCode(0), ModifierFlag::None);
}
