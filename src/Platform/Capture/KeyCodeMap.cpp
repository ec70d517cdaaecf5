#include <array>

#include <xkbcommon/xkbcommon.h>

#include "Platform/Capture/KeyCodeMap.h"

namespace KeyCodeMap {
namespace {

struct Entry {
    uint32_t keysym;
    uint16_t keyCode;
    uint8_t usKeycode; // X keycode of the key on a US keyboard; 0 when the key has no place there
};

// clang-format off
constexpr Entry kTable[] = {
    // letters
    {0x0061, 0, 38}, {0x0073, 1, 39}, {0x0064, 2, 40}, {0x0066, 3, 41}, {0x0068, 4, 43}, {0x0067, 5, 42},
    {0x007a, 6, 52}, {0x0078, 7, 53}, {0x0063, 8, 54}, {0x0076, 9, 55}, {0x0062, 11, 56}, {0x0071, 12, 24},
    {0x0077, 13, 25}, {0x0065, 14, 26}, {0x0072, 15, 27}, {0x0079, 16, 29}, {0x0074, 17, 28}, {0x006f, 31, 32},
    {0x0075, 32, 30}, {0x0069, 34, 31}, {0x0070, 35, 33}, {0x006c, 37, 46}, {0x006a, 38, 44}, {0x006b, 40, 45},
    {0x006e, 45, 57}, {0x006d, 46, 58},
    // digits
    {0x0031, 18, 10}, {0x0032, 19, 11}, {0x0033, 20, 12}, {0x0034, 21, 13}, {0x0036, 22, 15}, {0x0035, 23, 14},
    {0x0039, 25, 18}, {0x0037, 26, 16}, {0x0038, 28, 17}, {0x0030, 29, 19},
    // punctuation
    {0x003d, 24, 21}, {0x002d, 27, 20}, {0x005d, 30, 35}, {0x005b, 33, 34}, {0x0027, 39, 48}, {0x003b, 41, 47},
    {0x005c, 42, 51}, {0x002c, 43, 59}, {0x002f, 44, 61}, {0x002e, 47, 60}, {0x0060, 50, 49},
    {0x003c, 10, 94},  // the ISO key beside the left Shift ("less" on most European layouts)
    // editing and navigation
    {0xff0d, 36, 36},  // Return
    {0xff09, 48, 23},  // Tab
    {0xfe20, 48, 0},   // ISO_Left_Tab (Shift+Tab)
    {0x0020, 49, 65},  // space
    {0xff08, 51, 22},  // BackSpace: Delete on Apple keyboards
    {0xff1b, 53, 9},   // Escape
    {0xffff, 117, 119}, // Delete: Forward Delete
    {0xff63, 114, 118}, // Insert sits where Help is
    {0xff6a, 114, 146}, // Help
    {0xff50, 115, 110}, // Home
    {0xff55, 116, 112}, // Prior (Page Up)
    {0xff57, 119, 115}, // End
    {0xff56, 121, 117}, // Next (Page Down)
    {0xff51, 123, 113}, {0xff53, 124, 114}, {0xff54, 125, 116}, {0xff52, 126, 111}, // arrows
    {0xff67, 110, 135}, // Menu: the contextual-menu key
    // modifiers
    {0xffec, 54, 134}, // Super_R: right Command
    {0xffeb, 55, 133}, // Super_L: Command
    {0xffe1, 56, 50},  // Shift_L
    {0xffe5, 57, 66},  // Caps_Lock
    {0xffe9, 58, 64},  // Alt_L: Option
    {0xffe7, 58, 0},   // Meta_L
    {0xffe3, 59, 37},  // Control_L
    {0xffe2, 60, 62},  // Shift_R
    {0xffea, 61, 108}, // Alt_R: right Option
    {0xfe03, 61, 0},   // ISO_Level3_Shift (AltGr) types like the right Option
    {0xff7e, 61, 0},   // Mode_switch
    {0xffe8, 61, 0},   // Meta_R
    {0xffe4, 62, 105}, // Control_R
    {0xffed, 63, 0}, {0xffee, 63, 0}, // Hyper: Function
    // keypad
    {0xffae, 65, 91}, {0xffac, 65, 0}, // KP_Decimal, KP_Separator
    {0xffaa, 67, 63}, {0xffab, 69, 86}, {0xff7f, 71, 77}, // KP_Multiply, KP_Add, Num_Lock: Clear
    {0xffaf, 75, 106}, {0xff8d, 76, 104}, {0xffad, 78, 82}, {0xffbd, 81, 125}, // KP_Divide, KP_Enter, KP_Subtract, KP_Equal
    {0xffb0, 82, 90}, {0xffb1, 83, 87}, {0xffb2, 84, 88}, {0xffb3, 85, 89}, {0xffb4, 86, 83},
    {0xffb5, 87, 84}, {0xffb6, 88, 85}, {0xffb7, 89, 79}, {0xffb8, 91, 80}, {0xffb9, 92, 81},
    // function keys; Print, Scroll Lock and Pause act as F13 to F15 as they do on Apple keyboards
    {0xffbe, 122, 67}, {0xffbf, 120, 68}, {0xffc0, 99, 69}, {0xffc1, 118, 70}, {0xffc2, 96, 71},
    {0xffc3, 97, 72}, {0xffc4, 98, 73}, {0xffc5, 100, 74}, {0xffc6, 101, 75}, {0xffc7, 109, 76},
    {0xffc8, 103, 95}, {0xffc9, 111, 96}, {0xffca, 105, 191}, {0xffcb, 107, 192}, {0xffcc, 113, 193},
    {0xffcd, 106, 194}, {0xffce, 64, 195}, {0xffcf, 79, 196}, {0xffd0, 80, 197}, {0xffd1, 90, 198},
    {0xff61, 105, 107}, {0xff14, 107, 78}, {0xff13, 113, 127}, // Print, Scroll_Lock, Pause
    // volume keys
    {0x1008ff13, 72, 123}, {0x1008ff11, 73, 122}, {0x1008ff12, 74, 121},
};
// clang-format on

bool isKeypadDigit(uint32_t keysym)
{
    return (keysym >= 0xffb0 && keysym <= 0xffb9) || keysym == 0xffae || keysym == 0xffac;
}

std::string utf8(uint32_t codepoint)
{
    std::string out;
    if (codepoint < 0x80) {
        out += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        out += static_cast<char>(0xC0 | (codepoint >> 6));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codepoint >> 12));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codepoint >> 18));
        out += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
    return out;
}

std::string printableText(uint32_t keysym)
{
    const uint32_t codepoint = xkb_keysym_to_utf32(keysym);
    if (codepoint < 0x20 || codepoint == 0x7f || (codepoint >= 0x80 && codepoint < 0xa0))
        return {}; // control characters type nothing visible
    return utf8(codepoint);
}

} // namespace

std::optional<uint16_t> keyCodeForKeysym(uint32_t keysym)
{
    // Letters arrive in either case depending on the layout's first level.
    if (keysym >= 0x41 && keysym <= 0x5a)
        keysym += 0x20;
    for (const Entry& entry : kTable) {
        if (entry.keysym == keysym)
            return entry.keyCode;
    }
    return std::nullopt;
}

std::optional<uint16_t> keyCodeForKeycode(uint8_t xKeycode)
{
    if (xKeycode == 0)
        return std::nullopt;
    for (const Entry& entry : kTable) {
        if (entry.usKeycode == xKeycode)
            return entry.keyCode;
    }
    return std::nullopt;
}

std::optional<ResolvedKey> resolve(std::span<const uint32_t> keysyms, uint8_t xKeycode)
{
    for (uint32_t keysym : keysyms) {
        if (isKeypadDigit(keysym))
            return ResolvedKey { *keyCodeForKeysym(keysym), printableText(keysym) };
    }
    const uint32_t first = keysyms.empty() ? 0 : keysyms.front();
    std::string characters = first ? printableText(first) : std::string();
    if (first) {
        if (auto code = keyCodeForKeysym(first))
            return ResolvedKey { *code, std::move(characters) };
    }
    for (uint32_t keysym : keysyms) {
        if (auto code = keyCodeForKeysym(keysym))
            return ResolvedKey { *code, std::move(characters) };
    }
    if (auto code = keyCodeForKeycode(xKeycode))
        return ResolvedKey { *code, std::move(characters) };
    return std::nullopt;
}

ModifierFlag modifierForKeyCode(uint16_t keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return ModifierFlag::Command;
    case 56:
    case 60:
        return ModifierFlag::Shift;
    case 57:
        return ModifierFlag::CapsLock;
    case 58:
    case 61:
        return ModifierFlag::Option;
    case 59:
    case 62:
        return ModifierFlag::Control;
    case 63:
        return ModifierFlag::Function;
    default:
        return ModifierFlag::None;
    }
}

} // namespace KeyCodeMap
