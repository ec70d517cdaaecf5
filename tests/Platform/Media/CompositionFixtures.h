// Fixture stems for the composition tests and benchmarks, written with the
// real MediaWriter: movies whose frame i is a flat colour that spells i (so a
// decoded frame tells which source frame it was, through H.264), and AAC
// tones. Also the measurements the audio tests read back.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Media/PixelBuffer.h"

namespace fixtures {

// Frame `index` (0...1023) as a colour: red and green carry 4 bits each,
// blue 2 bits, in steps wide enough to survive compression.
void indexColour(int index, uint8_t& b, uint8_t& g, uint8_t& r);
// The index whose colour is nearest the pixel at (x, y); -1 for a null frame.
int indexAt(const PixelBuffer& frame, int x, int y);
inline int indexAtCentre(const PixelBuffer& frame)
{
    return frame.isNull() ? -1 : indexAt(frame, frame.width() / 2, frame.height() / 2);
}

// A movie of `frameCount` frames at `fps` whose frame i shows indexColour(i).
// Returns an empty string on success, else what failed. `realTime` encodes
// with the recorder's fast settings (as screen stems are made).
std::string writeIndexedMovie(const std::string& path, int width, int height, double fps, int frameCount,
    bool realTime = false, double keyFrameIntervalSeconds = 0);

// An AAC (M4A) file at 48 kHz stereo: `seconds` of the signal given per
// sample time (seconds) -> value.
std::string writeTone(const std::string& path, double seconds, const std::function<double(double)>& signal);
inline std::string writeSine(const std::string& path, double seconds, double hz, double amplitude = 0.5)
{
    return writeTone(path, seconds, [=](double t) { return amplitude * std::sin(2 * M_PI * hz * t); });
}

// Root mean square of the first channel of interleaved stereo samples.
double rms(const float* interleaved, int64_t frames, int channels = 2);
// The dominant frequency of the first channel, from upward zero crossings.
double frequency(const float* interleaved, int64_t frames, int sampleRate, int channels = 2);

} // namespace fixtures
