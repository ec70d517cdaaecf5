#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include "Platform/Media/MovieFragments.h"

namespace MovieFragments {

namespace {

std::uint64_t bigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The top-level boxes a fragmented movie is made of; anything else where a
// box should start means the bytes there are not what the writer meant.
bool isMovieBox(std::string_view type)
{
    static constexpr std::array<std::string_view, 11> kTypes { "ftyp", "moov", "moof", "mdat", "free", "skip", "wide",
        "sidx", "styp", "mfra", "uuid" };
    return std::ranges::find(kTypes, type) != kTypes.end();
}

} // namespace

std::optional<std::uintmax_t> wholeFragmentsEnd(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::uintmax_t offset = 0;
    std::uintmax_t wholeUpTo = 0; // the end of the last whole fragment
    bool sawHeader = false; // "moov"
    bool sawFragmentHeader = false; // a whole "moof" waiting for its "mdat"
    while (size - offset >= 8) {
        std::array<unsigned char, 16> head {};
        in.seekg(std::streamoff(offset));
        if (!in.read(reinterpret_cast<char*>(head.data()), 8))
            break;
        std::uint64_t boxSize = bigEndian(head.data(), 4);
        const std::string_view type(reinterpret_cast<const char*>(head.data()) + 4, 4);
        std::uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (size - offset < 16 || !in.read(reinterpret_cast<char*>(head.data()) + 8, 8))
                break;
            boxSize = bigEndian(head.data() + 8, 8);
            headerSize = 16;
        }
        // A size of 0 runs to the end of the file: never whole here.
        if (!isMovieBox(type) || boxSize < headerSize || boxSize > size - offset)
            break;
        offset += boxSize;
        if (type == "moov") {
            sawHeader = true;
        } else if (type == "moof") {
            sawFragmentHeader = sawHeader;
        } else if (type == "mdat" && sawFragmentHeader) {
            wholeUpTo = offset;
            sawFragmentHeader = false;
        }
    }
    return wholeUpTo;
}

std::optional<std::uintmax_t> trimToWholeFragments(const std::filesystem::path& path)
{
    const std::optional<std::uintmax_t> wholeUpTo = wholeFragmentsEnd(path);
    std::error_code error;
    if (!wholeUpTo || *wholeUpTo == std::filesystem::file_size(path, error))
        return wholeUpTo;
    std::filesystem::resize_file(path, *wholeUpTo, error);
    if (error)
        return std::nullopt;
    return wholeUpTo;
}

} // namespace MovieFragments
