/*
 * Reduces an audio file to a strip of normalised levels. The extraction decodes the file twice:
 * the first pass counts frames, which fixes the bin size, and the second feeds each buffer to the
 * accumulator, whose sums become levels at the end. Buffers must arrive in order, since a running
 * frame index picks the bin.
 */
#include <algorithm>
#include <cmath>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Timeline/WaveformLevels.h"

WaveformLevels::WaveformLevels(std::int64_t frames, int bins)
{
    // 1000 frames in 300 bins give 3 frames per bin and 333 bins, with the last frame left out. 5
    // frames in 10 bins give 0, raised to 1, and so 5 bins.
    const std::int64_t per = frames / bins;
    m_perBin = per < 1 ? 1 : per;
    m_sums.assign(std::size_t(per < 1 ? frames : frames / per), 0.0);
}

void WaveformLevels::add(std::span<const float> interleaved, int channels)
{
    if (channels < 1)
        return;
    const std::size_t frames = interleaved.size() / std::size_t(channels);
    for (std::size_t i = 0; i < frames; ++i, ++m_next) {
        const std::int64_t bin = m_next / m_perBin;
        // Reached by the frames after the last whole bin.
        if (bin >= std::int64_t(m_sums.size()))
            return;
        // Magnitudes are averaged, not samples, so channels at 0.5 and -0.5 give 0.5 instead of
        // cancelling out.
        double magnitude = 0;
        for (int c = 0; c < channels; ++c)
            magnitude += std::abs(interleaved[i * std::size_t(channels) + std::size_t(c)]);
        magnitude /= channels;
        m_sums[std::size_t(bin)] += magnitude * magnitude;
    }
}

std::vector<float> WaveformLevels::levels() const
{
    std::vector<float> levels(m_sums.size());
    for (std::size_t b = 0; b < m_sums.size(); ++b)
        levels[b] = static_cast<float>(std::sqrt(m_sums[b] / double(m_perBin)));
    const float largest = levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
    // Silence stays at 0 instead of being divided by 0.
    if (largest > 0)
        for (float& level : levels)
            level /= largest;
    return levels;
}

namespace {
std::expected<std::unique_ptr<MediaReader>, MediaError> openReader(const std::filesystem::path& file)
{
    auto asset = MediaAsset::open(file.string());
    if (!asset)
        return std::unexpected(asset.error());
    const std::vector<MediaTrack> tracks = (*asset)->tracks(MediaType::Audio);
    if (tracks.empty())
        return std::unexpected(
            MediaError { MediaErrorKind::NoSuchTrack, file.filename().string() + " has no audio track", 0 });
    return MediaReader::openAudio(*asset, tracks.front().trackID);
}
} // namespace

std::expected<std::optional<std::vector<float>>, MediaError> extractWaveformLevels(
    const std::filesystem::path& file, int bins, std::stop_token stop)
{
    if (bins < 1)
        return std::nullopt;
    // First pass: the frame count, which the container may not know exactly.
    auto opened = openReader(file);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<MediaReader> reader = std::move(*opened);
    std::int64_t frames = 0;
    while (const auto buffer = reader->nextAudioBuffer()) {
        frames += buffer->frameCount();
        if (stop.stop_requested())
            return std::nullopt;
    }
    if (reader->status() == MediaReaderStatus::Failed || frames == 0)
        return std::nullopt;

    // The first reader is used up, so the file is opened again. A failure now gives no levels
    // rather than an error.
    opened = openReader(file);
    if (!opened)
        return std::nullopt;
    reader = std::move(*opened);
    WaveformLevels levels(frames, bins);
    while (const auto buffer = reader->nextAudioBuffer()) {
        levels.add(buffer->floatSamples(), buffer->channelCount());
        if (stop.stop_requested())
            return std::nullopt;
    }
    if (reader->status() == MediaReaderStatus::Failed)
        return std::nullopt;
    return levels.levels();
}
