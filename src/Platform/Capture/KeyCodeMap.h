// Keys as session files record them. Stored key codes are the virtual key
// codes of Apple keyboards (Return 36, Space 49, A 0 …) and modifiers are the
// four flags Control, Option, Shift and Command, so that recordings made on
// either platform read alike. This is the one table from X keysyms to those
// codes; it also knows each key's place on a US keyboard (X keycode = evdev
// code + 8), used when a layout offers no keysym the table knows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

enum class ModifierFlag : uint8_t {
    None = 0,
    Shift = 1 << 0,
    Control = 1 << 1,
    Option = 1 << 2,
    Command = 1 << 3,
    CapsLock = 1 << 4,
    Function = 1 << 5,
};
using ModifierFlags = uint8_t; // a set of ModifierFlag bits

constexpr ModifierFlags operator|(ModifierFlag a, ModifierFlag b)
{
    return static_cast<ModifierFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool hasFlag(ModifierFlags flags, ModifierFlag flag)
{
    return (flags & static_cast<uint8_t>(flag)) != 0;
}

namespace KeyCodeMap {

struct ResolvedKey {
    uint16_t keyCode = 0;
    // The text the key types without modifiers ("a", "7", "é"); empty for keys
    // that type nothing printable (arrows, function keys, Return).
    std::string charactersIgnoringModifiers;
};

// The key code of one keysym, if the table has it.
std::optional<uint16_t> keyCodeForKeysym(uint32_t keysym);
// The key code of the key at this place of a US keyboard.
std::optional<uint16_t> keyCodeForKeycode(uint8_t xKeycode);

// Resolves a key from the keysyms its keycode carries (group 1 level 1 first,
// as the keyboard mapping lists them). Keypad keys resolve to their digits
// whatever the Num Lock state. None for keys that neither the table nor the
// US layout knows (vendor keys such as XF86Launch1).
std::optional<ResolvedKey> resolve(std::span<const uint32_t> keysyms, uint8_t xKeycode);

// The modifier flag of a modifier key's code (54…63), None for other keys.
ModifierFlag modifierForKeyCode(uint16_t keyCode);

} // namespace KeyCodeMap
