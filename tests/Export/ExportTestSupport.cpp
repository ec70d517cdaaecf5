#include "ExportTestSupport.h"

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace exporttest {

namespace {
void put(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(char((value >> (8 * i)) & 0xff));
}
} // namespace

void writeWav(const std::filesystem::path& path, int sampleRate, int channels, std::int64_t frames,
              const std::function<double(std::int64_t)>& signal)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t dataBytes = std::uint32_t(frames * channels * 2);
    out.write("RIFF", 4);
    put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, channels, 2);
    put(out, sampleRate, 4);
    put(out, sampleRate * channels * 2, 4);
    put(out, channels * 2, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, dataBytes, 4);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double v = std::clamp(signal(i), -1.0, 1.0);
        const auto sample = static_cast<std::int16_t>(std::lround(v * 32767));
        for (int c = 0; c < channels; ++c)
            put(out, std::uint16_t(sample), 2);
    }
}

std::vector<float> readAllAudio(const std::filesystem::path& path, int* sampleRate, int* channels)
{
    auto asset = MediaAsset::open(path.string());
    if (!asset)
        return {};
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Audio);
    if (!track)
        return {};
    auto reader = MediaReader::openAudio(*asset, track->trackID);
    if (!reader)
        return {};
    if (sampleRate)
        *sampleRate = (*reader)->outputSampleRate();
    if (channels)
        *channels = (*reader)->outputChannelCount();
    std::vector<float> all;
    while (auto buffer = (*reader)->nextAudioBuffer()) {
        auto samples = buffer->floatSamples();
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return all;
}

} // namespace exporttest
