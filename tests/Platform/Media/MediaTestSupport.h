// Helpers for the media tests: synthetic frames and tones, ffprobe, files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "Platform/Media/AudioSampleBuffer.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/Media/PixelBuffer.h"

namespace mediatest {

struct Bgra {
    int b, g, r, a;
};
// Frame i of a sequence: a flat colour that changes a lot with i (30
// distinct colours, then they repeat), so order and identity survive H.264.
Bgra colourOf(int index);
PixelBuffer colourFrame(int width, int height, int index);
int colourIndexOf(const PixelBuffer& frame, int count); // the i < count whose colour is nearest the centre pixel
Bgra pixelAt(const PixelBuffer& frame, int x, int y);
// The exact B, G, R (clamped, not rounded) of a YUV sample under BT.709 or
// BT.601, limited or full range.
std::array<double, 3> exactBgr(int y, int u, int v, bool bt709, bool fullRange);

// A sine tone of `frames` frames starting at sample `offset` of the tone.
AudioSampleBuffer tone(AudioSampleFormat format, int rate, int channels, int64_t offset, int frames, MediaTime time,
    double hz = 440.0, double amplitude = 0.5);

// `ffprobe -show_streams -show_format` as JSON; empty object on failure.
QJsonObject probe(const std::string& path);
// Number of decoded video frames and their times (`ffprobe -count_frames`).
std::vector<double> probeFrameTimes(const std::string& path);
// Whether `needle` occurs in the file's bytes.
bool fileContains(const std::string& path, const std::string& needle);
// Each top-level ISO-BMFF box of a file with the offset where it ends.
std::vector<std::pair<std::string, uint64_t>> topLevelBoxEnds(const std::string& path);
// Top-level ISO-BMFF box types in file order ("ftyp", "mdat", "moov", ...).
std::vector<std::string> topLevelBoxes(const std::string& path);

// Writes `count` colour frames at `fps` with the session starting at
// `start`, blocking until each is accepted, and finishes the file.
void writeMovie(const std::string& path, MediaFileType type, VideoEncoderSettings settings, int count, double fps,
    MediaTime start = MediaTime(0, 1), MediaWriterOptions options = {});

} // namespace mediatest
