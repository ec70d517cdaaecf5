/*
 * Writes a complete header on open, appends samples as they are, and checks the frame count on
 * close. Open must come first; write refuses a block that would pass the announced total, and
 * close reports a shortfall. Failures come back as error codes, and removing a partial file is
 * left to the caller.
 */
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Export/FloatCafWriter.h"

namespace {

// Keeps the lowest `bytes` bytes, highest first: 258 in 2 bytes becomes 1, 2.
void putBigEndian(std::vector<unsigned char>& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putTag(std::vector<unsigned char>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

std::error_code lastError()
{
    // A zero errno would read as success, so it becomes EIO; callers clear errno first so that a
    // stale value is not reported.
    return std::error_code(errno ? errno : EIO, std::generic_category());
}

// Channel-interleaved little-endian float, as CAF's linear PCM flags describe.
constexpr std::uint32_t kFlagIsFloat = 1;
constexpr std::uint32_t kFlagIsLittleEndian = 2;

} // namespace

FloatCafWriter::~FloatCafWriter()
{
    if (m_file)
        std::fclose(m_file);
}

std::error_code FloatCafWriter::open(
    const std::filesystem::path& path, int sampleRate, int channels, std::uint64_t totalFrames)
{
    static_assert(std::endian::native == std::endian::little, "samples are written in memory order");
    if (m_file || sampleRate <= 0 || channels <= 0)
        return std::make_error_code(std::errc::invalid_argument);
    errno = 0;
    m_file = std::fopen(path.c_str(), "wbx");
    if (!m_file)
        return lastError();
    m_channels = channels;
    m_totalFrames = totalFrames;
    m_writtenFrames = 0;

    std::vector<unsigned char> header;
    putTag(header, "caff");
    putBigEndian(header, 1, 2); // version
    putBigEndian(header, 0, 2); // flags

    putTag(header, "desc");
    // The 8-byte rate and six 4-byte fields make 32.
    putBigEndian(header, 32, 8);
    putBigEndian(header, std::bit_cast<std::uint64_t>(double(sampleRate)), 8);
    putTag(header, "lpcm");
    putBigEndian(header, kFlagIsFloat | kFlagIsLittleEndian, 4);
    putBigEndian(header, std::uint64_t(4) * channels, 4); // bytes per packet
    putBigEndian(header, 1, 4); // frames per packet
    putBigEndian(header, std::uint64_t(channels), 4);
    putBigEndian(header, 32, 4); // bits per channel

    putTag(header, "data");
    // The size includes the 4-byte edit count: 1000 stereo frames give 4 + 1000 × 4 × 2 = 8004.
    putBigEndian(header, 4 + totalFrames * 4 * std::uint64_t(channels), 8);
    putBigEndian(header, 0, 4); // edit count
    if (std::fwrite(header.data(), 1, header.size(), m_file) != header.size())
        return lastError();
    return {};
}

std::error_code FloatCafWriter::write(std::span<const float> interleaved)
{
    // Testing m_file first keeps an unopened writer's zero channel count out of the division.
    if (!m_file || interleaved.size() % std::size_t(m_channels) != 0)
        return std::make_error_code(std::errc::invalid_argument);
    const std::uint64_t frames = interleaved.size() / std::size_t(m_channels);
    // Checked before writing, so a refused block leaves file and count untouched.
    if (m_writtenFrames + frames > m_totalFrames)
        return std::make_error_code(std::errc::invalid_argument);
    errno = 0;
    if (std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), m_file) != interleaved.size())
        return lastError();
    m_writtenFrames += frames;
    return {};
}

std::error_code FloatCafWriter::close()
{
    if (!m_file)
        return std::make_error_code(std::errc::bad_file_descriptor);
    errno = 0;
    std::error_code error;
    if (std::fflush(m_file) != 0)
        error = lastError();
    // The file is closed even if the flush failed; the first error is kept.
    if (std::fclose(m_file) != 0 && !error)
        error = lastError();
    // Cleared whatever happened, so the destructor cannot close it twice.
    m_file = nullptr;
    if (!error && m_writtenFrames != m_totalFrames)
        error = std::make_error_code(std::errc::invalid_argument);
    return error;
}
