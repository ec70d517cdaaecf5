// Small helpers of the export tests: WAV files written sample by sample, and
// the whole mix of one audio file read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace exporttest {

// A 16-bit PCM WAV of `frames` frames whose every channel carries
// signal(frame index) (clamped to -1...1).
void writeWav(const std::filesystem::path& path, int sampleRate, int channels, std::int64_t frames,
              const std::function<double(std::int64_t)>& signal);
// A constant level: easy to find again after resampling.
inline void writeLevelWav(const std::filesystem::path& path, int sampleRate, int channels, double seconds, double level)
{
    writeWav(path, sampleRate, channels, std::int64_t(seconds * sampleRate), [=](std::int64_t) { return level; });
}

// Every sample of the first audio track of `path`, interleaved, at its own
// rate and channel count (through the media layer); empty when unreadable.
std::vector<float> readAllAudio(const std::filesystem::path& path, int* sampleRate = nullptr, int* channels = nullptr);

} // namespace exporttest
