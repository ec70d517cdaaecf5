// Writes interleaved 32-bit float PCM into a Core Audio Format (.caf) file,
// block by block, for audio that is too long to hold in memory at once. The
// frame count is given up front, so the header is final from the start and
// sizes beyond 4 GiB are no problem (CAF chunk sizes are 64-bit).
// Plain C++; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

class FloatCafWriter {
public:
    FloatCafWriter() = default;
    ~FloatCafWriter();
    FloatCafWriter(const FloatCafWriter&) = delete;
    FloatCafWriter& operator=(const FloatCafWriter&) = delete;

    // Creates `path` (which must not exist) with the header for
    // `totalFrames` frames of `channels` channels at `sampleRate`.
    std::error_code open(const std::filesystem::path& path, int sampleRate, int channels, std::uint64_t totalFrames);
    // Appends whole frames; the total written must end equal to totalFrames.
    std::error_code write(std::span<const float> interleaved);
    // Flushes and closes; fails when fewer or more frames were written than
    // announced, or the data did not reach the disk.
    std::error_code close();

private:
    std::FILE* m_file = nullptr;
    int m_channels = 0;
    std::uint64_t m_totalFrames = 0;
    std::uint64_t m_writtenFrames = 0;
};
