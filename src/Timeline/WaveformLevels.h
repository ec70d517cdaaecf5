// The level strip of an audio stem: `bins` (about) normalised levels 0...1
// over the whole file, each the root-mean-square of the channel-averaged
// magnitude of its frames. Read in two streaming passes (count the frames,
// then reduce each bin), so a stem of any length needs only a decoder's
// buffer in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "Platform/Media/MediaError.h"

// The reduction of one pass over frames whose count is known.
class WaveformLevels {
public:
    // frames > 0 and bins > 0. Bins of frames / bins frames each (at least
    // one), as many as fill the file: bins up to 2 x bins - 1; frames after
    // the last whole bin are left out.
    WaveformLevels(std::int64_t frames, int bins);

    // The next interleaved frames, in order.
    void add(std::span<const float> interleaved, int channels);
    // The levels, divided by the largest when it is above 0.
    std::vector<float> levels() const;

private:
    std::int64_t m_perBin = 1;
    std::int64_t m_next = 0; // index of the next frame
    std::vector<double> m_sums; // squares of the channel means, per bin
};

// The levels of the first audio track of `file`: an error when the file
// cannot be opened as audio, none when decoding fails later, it holds no
// frames or `stop` was requested meanwhile. Blocks for the decoding; any
// thread.
std::expected<std::optional<std::vector<float>>, MediaError> extractWaveformLevels(
    const std::filesystem::path& file, int bins, std::stop_token stop = {});
