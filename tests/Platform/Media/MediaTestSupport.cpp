/*
 * Makes test media whose content can be recognised after encoding, writes it to a movie and
 * inspects the result from outside the media library. colourOf ties a frame index to a colour:
 * colourFrame paints it, writeMovie encodes a run of such frames, and colourIndexOf turns a
 * decoded picture back into its index. The probe functions run ffprobe, found through the PATH,
 * while the box functions walk the file's bytes themselves. No state is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <fstream>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

namespace mediatest {

Bgra colourOf(int index)
{
    // Blue steps with index % 5 and red with each fifth index: index 7 gives blue 110 and red 65,
    // and index 30 equals index 0.
    return { 30 + 40 * (index % 5), 128, 30 + 35 * ((index / 5) % 6), 255 };
}

PixelBuffer colourFrame(int width, int height, int index)
{
    PixelBuffer p = PixelBuffer::create(width, height);
    const Bgra c = colourOf(index);
    p.fill(uint8_t(c.b), uint8_t(c.g), uint8_t(c.r), 255);
    return p;
}

std::array<double, 3> exactBgr(int y, int u, int v, bool bt709, bool fullRange)
{
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    double luma = y, du = u - 128.0, dv = v - 128.0;
    if (!fullRange) {
        // Limited range puts white at 235, so (235 - 16) * 255 / 219 = 255; chroma spans 224 steps
        // around 128.
        luma = (luma - 16) * 255 / 219;
        du *= 255.0 / 224;
        dv *= 255.0 / 224;
    }
    const double r = luma + 2 * (1 - kr) * dv;
    const double b = luma + 2 * (1 - kb) * du;
    // Green is what remains of the luma sum once red and blue are known. It needs them unclamped,
    // so clamping waits until the return.
    const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
    return { std::clamp(b, 0.0, 255.0), std::clamp(g, 0.0, 255.0), std::clamp(r, 0.0, 255.0) };
}

Bgra pixelAt(const PixelBuffer& frame, int x, int y)
{
    const uint8_t* p = frame.row(y) + x * 4;
    return { p[0], p[1], p[2], p[3] };
}

int colourIndexOf(const PixelBuffer& frame, int count)
{
    const Bgra c = pixelAt(frame, frame.width() / 2, frame.height() / 2);
    int best = -1, bestError = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const Bgra want = colourOf(i);
        const int e = std::abs(c.b - want.b) + std::abs(c.g - want.g) + std::abs(c.r - want.r);
        // Strictly less keeps the lowest index on a tie, so a count above 30 still yields 0 to 29.
        // A count of 0 leaves -1.
        if (e < bestError) {
            bestError = e;
            best = i;
        }
    }
    return best;
}

AudioSampleBuffer tone(AudioSampleFormat format, int rate, int channels, int64_t offset, int frames, MediaTime time,
    double hz, double amplitude)
{
    AudioSampleBuffer buffer(format, rate, channels, frames, time);
    for (int i = 0; i < frames; ++i) {
        // The phase comes from offset + i, not from time, so chunks with consecutive offsets join
        // into one unbroken sine.
        const double v = amplitude * std::sin(2 * M_PI * hz * double(offset + i) / rate);
        for (int c = 0; c < channels; ++c) {
            if (format == AudioSampleFormat::Float32)
                buffer.floatSamples()[i * channels + c] = static_cast<float>(v);
            else
                buffer.int16Samples()[i * channels + c] = static_cast<int16_t>(std::lround(v * 32767));
        }
    }
    return buffer;
}

QJsonObject probe(const std::string& path)
{
    QProcess p;
    p.start("ffprobe", { "-v", "error", "-show_streams", "-show_format", "-of", "json", QString::fromStdString(path) });
    // False when ffprobe cannot start as well as after 30 s. Output that is not JSON also ends as
    // an empty object.
    if (!p.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

std::vector<double> probeFrameTimes(const std::string& path)
{
    QProcess p;
    p.start("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0",
            QString::fromStdString(path) });
    p.waitForFinished(30000);
    std::vector<double> times;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    return times;
}

bool fileContains(const std::string& path, const std::string& needle)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll().contains(QByteArray::fromStdString(needle));
}

std::vector<std::pair<std::string, uint64_t>> topLevelBoxEnds(const std::string& path)
{
    std::vector<std::pair<std::string, uint64_t>> boxes;
    std::ifstream in(path, std::ios::binary);
    uint64_t offset = 0;
    while (in) {
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), 8))
            break;
        // Big-endian; the top byte is widened first because shifting it by 24 as an int could
        // overflow.
        uint64_t size = (uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        const std::string type(reinterpret_cast<char*>(header + 4), 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            unsigned char big[8];
            in.read(reinterpret_cast<char*>(big), 8);
            size = 0;
            for (unsigned char c : big)
                size = size << 8 | c;
            headerSize = 16;
        }
        // The size includes the header. Without this stop, a size of 0 would seek back 8 bytes and
        // read the same header again without end.
        if (size < headerSize)
            break;
        // The end follows from the declared size, so a last box cut short is still listed, with an
        // end beyond the file's.
        offset += size;
        boxes.emplace_back(type, offset);
        in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return boxes;
}

std::vector<std::string> topLevelBoxes(const std::string& path)
{
    std::vector<std::string> types;
    for (const auto& [type, end] : topLevelBoxEnds(path))
        types.push_back(type);
    return types;
}

// A failed ASSERT returns from this function only; the calling test runs on.
void writeMovie(const std::string& path, MediaFileType type, VideoEncoderSettings settings, int count, double fps,
    MediaTime start, MediaWriterOptions options)
{
    auto writer = MediaWriter::create(path, type, options);
    ASSERT_TRUE(writer.has_value()) << writer.error().message;
    auto input = (*writer)->addVideoInput(settings);
    ASSERT_TRUE(input.has_value()) << input.error().message;
    ASSERT_TRUE((*writer)->startWriting()) << (*writer)->error()->message;
    (*writer)->startSession(start);
    // Each frame lasts 1000 ticks, which keeps fractional rates: 30 fps gives timescale 30000, and
    // frame 3 falls at 3000/30000 = 0.1 s.
    const int timescale = static_cast<int>(std::lround(fps * 1000));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE((*input)->waitUntilReadyForMoreMediaData(10));
        ASSERT_TRUE((*input)->appendPixelBuffer(
            colourFrame(settings.width, settings.height, i), start + MediaTime(int64_t(i) * 1000, timescale)));
    }
    (*input)->markAsFinished();
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed)
        << ((*writer)->error() ? (*writer)->error()->message : "");
}

} // namespace mediatest
