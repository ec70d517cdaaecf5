/*
 * Makes, reads, writes and hashes 16-byte identifiers, taking the bytes in the same order in text
 * and in the hash. Random ones draw from an engine that each thread keeps for itself, so threads
 * share no state and need no lock. Parsing mirrors writing: text from write reads back to the same
 * bytes, while lower-case input comes out in upper case.
 */
#include <random>

#include "Model/Uuid.h"

namespace {
std::mt19937_64& generator()
{
    // Seeded once per thread from the system's entropy source; UUIDs only need
    // to be unique, and loading a long session asks for hundreds of thousands.
    thread_local std::mt19937_64 engine([] {
        std::random_device device;
        std::seed_seq seed { device(), device(), device(), device(), device(), device(), device(), device() };
        return std::mt19937_64(seed);
    }());
    return engine;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}
} // namespace

Uuid Uuid::random()
{
    std::array<std::uint8_t, 16> bytes;
    auto& engine = generator();
    const std::uint64_t high = engine();
    const std::uint64_t low = engine();
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes {};
    std::size_t byte = 0;
    // Every group between hyphens has an even number of digits, so i + 1 never lands on a hyphen
    // and the last pair sits at 34 and 35.
    for (std::size_t i = 0; i < 36;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

void Uuid::write(char* out) const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 16; ++i) {
        // Counts bytes, not characters: bytes 4, 6, 8 and 10 follow the hyphens at characters 8,
        // 13, 18 and 23, where parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = '-';
        *out++ = kDigits[m_bytes[i] >> 4];
        *out++ = kDigits[m_bytes[i] & 0x0F];
    }
}

std::string Uuid::toString() const
{
    std::string text(36, '0');
    write(text.data());
    return text;
}

std::size_t std::hash<Uuid>::operator()(const Uuid& uuid) const noexcept
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (int i = 0; i < 8; ++i) {
        high = high << 8 | uuid.bytes()[i];
        low = low << 8 | uuid.bytes()[8 + i];
    }
    // Without the multiplication, all UUIDs whose two halves are equal would hash alike, since x ^
    // x is 0.
    return std::hash<std::uint64_t> {}(high ^ (low * 0x9E3779B97F4A7C15ull));
}
