// Every sample of a file's first audio track, decoded to interleaved floats.
// Header only: it needs the media library, which only some tests link.
#pragma once

#include <filesystem>
#include <vector>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"

struct DecodedAudio {
    std::vector<float> samples; // interleaved; empty when the file has no readable audio
    int sampleRate = 0;
    int channels = 0;
};

inline DecodedAudio decodeAudio(const std::filesystem::path& path)
{
    DecodedAudio decoded;
    auto asset = MediaAsset::open(path.string());
    if (!asset)
        return decoded;
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Audio);
    if (!track)
        return decoded;
    auto reader = MediaReader::openAudio(*asset, track->trackID);
    if (!reader)
        return decoded;
    decoded.sampleRate = (*reader)->outputSampleRate();
    decoded.channels = (*reader)->outputChannelCount();
    while (auto buffer = (*reader)->nextAudioBuffer()) {
        const auto samples = buffer->floatSamples();
        decoded.samples.insert(decoded.samples.end(), samples.begin(), samples.end());
    }
    return decoded;
}
