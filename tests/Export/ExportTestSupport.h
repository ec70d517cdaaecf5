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

#include <atomic>
#include <memory>

#include "Platform/Media/VideoCompositor.h"

namespace exporttest {

// A compositor on the CPU that draws only the screen frame, scaled to fill
// the output (nearest pixel): enough to follow which source frame each
// exported frame shows. It can be told to take its time per frame, or to
// fail from a frame on, to drive cancellation and reader failures.
struct CopyCompositorControl {
    std::atomic<int> delayMs { 0 };
    std::atomic<int> failFromFrame { -1 };
    // Draws noise that the encoder cannot shrink (exports of a known size).
    std::atomic<bool> noise { false };
    // Stops before drawing this frame until `released` is set (and notified).
    std::atomic<int> holdAtFrame { -1 };
    std::atomic<bool> held { false };
    std::atomic<bool> released { false };
    void release()
    {
        released = true;
        released.notify_all();
    }
    std::atomic<int> rendered { 0 };
    // What the frames were drawn with (from the render context's config).
    std::atomic<bool> sawEditOverlays { false };
    std::atomic<bool> sawSelection { false };
    std::atomic<bool> sawHiddenCursor { false };
    std::atomic<double> lastCursorScale { 0 };
};
VideoCompositorFactory copyCompositor(std::shared_ptr<CopyCompositorControl> control = {});

struct ProbeResult {
    bool ok = false;
    std::string error;
    std::string videoCodec, videoProfile, pixelFormat;
    int width = 0, height = 0;
    double frameRate = 0; // r_frame_rate
    long frameCount = 0; // decoded
    bool hasAudio = false;
    std::string audioCodec;
    int sampleRate = 0, channels = 0;
    long audioBitRate = 0;
};
// ffprobe of a file's first video and audio stream, frames counted.
ProbeResult probe(const std::filesystem::path& path);

} // namespace exporttest
