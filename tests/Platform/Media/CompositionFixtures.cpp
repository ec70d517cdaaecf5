/*
 * Makes test media whose content can be recognised after a lossy round trip, and the measures that
 * recognise it. writeIndexedMovie paints each frame with indexColour, and indexAt inverts that
 * colour on a decoded frame. Both writers follow the same order: add the input, start writing,
 * start the session at zero, append, mark the input finished, then finish and wait before reading
 * the status. An empty string means success, so callers compare the result with "".
 */
#include <algorithm>
#include <cmath>

#include "CompositionFixtures.h"
#include "Platform/Media/AudioSampleBuffer.h"
#include "Platform/Media/MediaWriter.h"

namespace fixtures {

void indexColour(int index, uint8_t& b, uint8_t& g, uint8_t& r)
{
    // Each level sits in the middle of its step, so red and green run from 8 to 248 and blue from
    // 32 to 224. Index 600 gives red 136, green 88 and blue 160; from 1024 on the colours repeat.
    r = static_cast<uint8_t>(16 * (index % 16) + 8);
    g = static_cast<uint8_t>(16 * ((index / 16) % 16) + 8);
    b = static_cast<uint8_t>(64 * ((index / 256) % 4) + 32);
}

int indexAt(const PixelBuffer& frame, int x, int y)
{
    if (frame.isNull())
        return -1;
    // Pixels are four bytes with blue first; x and y must lie inside the frame, as only a null
    // frame is caught.
    const uint8_t* p = frame.row(y) + x * 4;
    auto step = [](int v, int width, int offset, int max) {
        // Rounding to the nearest level undoes a drift of less than half a step: red 140 gives
        // 8.25, so 8. The clamp holds the ends, where red 0 would round to -1.
        return std::clamp(static_cast<int>(std::lround(double(v - offset) / width)), 0, max);
    };
    return step(p[2], 16, 8, 15) + 16 * step(p[1], 16, 8, 15) + 256 * step(p[0], 64, 32, 3);
}

std::string writeIndexedMovie(const std::string& path, int width, int height, double fps, int frameCount, bool realTime,
    double keyFrameIntervalSeconds)
{
    auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie);
    if (!writer)
        return writer.error().message;
    auto input = (*writer)->addVideoInput({ .width = width,
        .height = height,
        .averageBitRate = int64_t(width) * height * 8,
        .expectedFrameRate = fps,
        .keyFrameIntervalSeconds = keyFrameIntervalSeconds });
    if (!input)
        return input.error().message;
    (*input)->setExpectsMediaDataInRealTime(realTime);
    if (!(*writer)->startWriting())
        return (*writer)->error()->message;
    (*writer)->startSession(MediaTime::zero());
    // A thousand ticks per frame keeps fractional rates in whole numbers: 29.97 fps gives 29970,
    // with frame i at tick 1000 * i.
    const int timescale = static_cast<int>(std::lround(fps * 1000));
    for (int i = 0; i < frameCount; ++i) {
        PixelBuffer frame = PixelBuffer::create(width, height);
        uint8_t b, g, r;
        indexColour(i, b, g, r);
        frame.fill(b, g, r, 255);
        if (!(*input)->waitUntilReadyForMoreMediaData(30))
            return "the writer stopped taking frames";
        if (!(*input)->appendPixelBuffer(frame, MediaTime(int64_t(i) * 1000, timescale)))
            return "frame " + std::to_string(i) + " was refused";
    }
    (*input)->markAsFinished();
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    if ((*writer)->status() != MediaWriterStatus::Completed)
        return (*writer)->error() ? (*writer)->error()->message : "the movie did not complete";
    return {};
}

std::string writeTone(const std::string& path, double seconds, const std::function<double(double)>& signal)
{
    constexpr int kRate = 48000;
    auto writer = MediaWriter::create(path, MediaFileType::AppleM4A);
    if (!writer)
        return writer.error().message;
    auto input = (*writer)->addAudioInput({ kRate, 2, 192000 });
    if (!input)
        return input.error().message;
    if (!(*writer)->startWriting())
        return (*writer)->error()->message;
    (*writer)->startSession(MediaTime::zero());
    const int64_t total = static_cast<int64_t>(std::llround(seconds * kRate));
    for (int64_t at = 0; at < total; at += 1024) {
        // The last block may be shorter: one second is 46 full blocks and one of 896 frames.
        const int n = static_cast<int>(std::min<int64_t>(1024, total - at));
        std::vector<float> samples(static_cast<size_t>(n) * 2);
        // Time counts from the start of the file, not of the block, so the signal runs on unbroken
        // across blocks.
        for (int i = 0; i < n; ++i)
            samples[size_t(i) * 2] = samples[size_t(i) * 2 + 1] = static_cast<float>(signal(double(at + i) / kRate));
        if (!(*input)->waitUntilReadyForMoreMediaData(30))
            return "the writer stopped taking audio";
        if (!(*input)->appendAudio(AudioSampleBuffer::fromFloat(samples, kRate, 2, MediaTime(at, kRate))))
            return "audio was refused";
    }
    (*input)->markAsFinished();
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    if ((*writer)->status() != MediaWriterStatus::Completed)
        return (*writer)->error() ? (*writer)->error()->message : "the tone did not complete";
    return {};
}

double rms(const float* interleaved, int64_t frames, int channels)
{
    if (frames <= 0)
        return 0;
    double sum = 0;
    for (int64_t i = 0; i < frames; ++i)
        sum += double(interleaved[i * channels]) * interleaved[i * channels];
    return std::sqrt(sum / double(frames));
}

double frequency(const float* interleaved, int64_t frames, int sampleRate, int channels)
{
    int64_t crossings = 0;
    int64_t first = -1, last = -1;
    for (int64_t i = 1; i < frames; ++i) {
        // Testing below zero, then at or above it, counts a sample of exactly zero once.
        if (interleaved[(i - 1) * channels] < 0 && interleaved[i * channels] >= 0) {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    // N crossings enclose N - 1 whole periods: five between samples 100 and 536 at 48 kHz give 4 *
    // 48000 / 436, about 440 Hz.
    return double(crossings - 1) * sampleRate / double(last - first);
}

} // namespace fixtures
