// A 128-bit universally unique identifier: the identity of every stored and
// editing item. Written as 36 characters (8-4-4-4-12 hexadecimal groups) in
// upper case; read in either case.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class Uuid {
public:
    // The nil UUID (all zero).
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes)
        : m_bytes(bytes)
    {
    }

    // A random (version 4) UUID. Any thread.
    static Uuid random();
    // The UUID of a 36-character hyphenated string in either case; none for
    // anything else (braces, missing hyphens, other lengths).
    static std::optional<Uuid> parse(std::string_view text);

    // Upper-case hyphenated form, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string toString() const;
    // The same 36 characters into `out` (no terminating zero).
    void write(char* out) const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }
    bool isNil() const { return m_bytes == std::array<std::uint8_t, 16> {}; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes {};
};

template <> struct std::hash<Uuid> {
    std::size_t operator()(const Uuid& uuid) const noexcept;
};
