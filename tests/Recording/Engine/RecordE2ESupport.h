// Helpers of the end-to-end tests that run "norvella-dev record" (its path
// is NORVELLA_DEV_PATH) and read the stems it makes. Header only.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Support/DecodedAudio.h"

// Starts a recording and waits for the line it prints when it goes live;
// returns its folder.
inline QString startRecording(QProcess& process, const QStringList& args)
{
    process.start(QStringLiteral(NORVELLA_DEV_PATH), QStringList { "record" } + args);
    if (!process.waitForStarted(60000))
        return {};
    QElapsedTimer timer;
    timer.start();
    QByteArray err;
    const QByteArray live = "norvella-dev: live, recording into ";
    while (timer.elapsed() < 60000) {
        process.waitForReadyRead(200);
        err += process.readAllStandardError();
        const int at = err.indexOf(live);
        if (at >= 0) {
            const int end = err.indexOf('\n', at);
            if (end > at)
                return QString::fromUtf8(err.mid(at + live.size(), end - at - live.size()));
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    ADD_FAILURE() << "no recording started: " << err.toStdString();
    return {};
}

// Where a flash lies in a screen stem, in seconds from its first frame: by
// the first frame whose middle is white, and after the last dark frame the
// capture took before it. A capture held up on a busy machine takes its next
// frame late, and the recorder fills the moments it missed with the last
// image it had, on the grid of its frame interval: a whole number of
// intervals after the frame before, to the tick of the stem's clock, where a
// frame taken lies at the moment it was taken. Those repeats show the dark
// image after the flash may already have been on the screen, so the flash
// lies anywhere from the last dark frame taken to the first white one.
struct FlashFrames {
    double lastDark = -1; // the last dark frame taken (-1: none)
    double firstWhite = -1; // -1: no white frame
    int frames = 0; // before the first white one, or all
    int repeats = 0; // of them, on the recorder's grid
};
inline FlashFrames flashFrames(const std::shared_ptr<const MediaAsset>& asset)
{
    constexpr int64_t kRecorderFramesPerSecond = 60; // the grid of its repeats
    FlashFrames flash;
    auto reader = MediaReader::openVideo(asset, asset->firstTrack(MediaType::Video)->trackID, { 160, 90 });
    if (!reader)
        return flash;
    std::optional<MediaTime> first;
    std::optional<MediaTime> previous;
    while (auto frame = (*reader)->nextVideoFrame()) {
        const MediaTime t = frame->presentationTime;
        if (!first)
            first = t;
        const uint8_t* middle = frame->image.row(45) + 80 * 4;
        if (middle[0] > 230 && middle[1] > 230 && middle[2] > 230) {
            flash.firstWhite = (t - *first).seconds();
            return flash;
        }
        ++flash.frames;
        const MediaTime since = previous ? t - *previous : MediaTime();
        if (previous && since.value() > 0 && since.value() * kRecorderFramesPerSecond % since.timescale() == 0)
            ++flash.repeats;
        else
            flash.lastDark = (t - *first).seconds();
        previous = t;
    }
    return flash;
}

// How far a moment placed by the sound (`flashAt`, seconds of the stem) lies
// outside where the picture puts the flash: 0 within it.
inline double offTheFlash(const FlashFrames& flash, double flashAt)
{
    return flashAt < flash.lastDark  ? flashAt - flash.lastDark
        : flashAt > flash.firstWhite ? flashAt - flash.firstWhite
                                     : 0;
}

// The duration of a stem of the session folder, or 0.
inline double stemSeconds(const QString& folder, const char* stem)
{
    auto asset = MediaAsset::open(QDir(folder).filePath(stem).toStdString());
    return asset ? (*asset)->duration().seconds() : 0;
}

// When a video stem's last picture begins, in seconds of the stem: the
// latest presentation time of its frames, or -1. The recorder repeats the
// last picture up to within a frame of the stop, so this lies a frame or
// less before it however the frames came. The stem's length as a player
// reads it is not that exact: it counts decoding times, which an encoder that
// reorders sets from the frames a few places before, so after frames that
// came unevenly at the end of a take on a busy machine it falls short of
// the stop by up to that unevenness.
inline double lastPictureSeconds(const QString& folder, const char* stem)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0",
            QDir(folder).filePath(QString::fromLatin1(stem)) });
    if (!probe.waitForFinished(60000))
        return -1;
    double last = -1;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double seconds = line.trimmed().toDouble(&ok);
        if (ok)
            last = std::max(last, seconds);
    }
    return last;
}

// The amplitude of the `frequencyHz` tone in the first channel of `audio`
// between `fromSeconds` and `toSeconds` (a single-bin Fourier transform;
// other frequencies barely count over a window of many periods).
inline double toneAmplitude(const DecodedAudio& audio, double frequencyHz, double fromSeconds, double toSeconds)
{
    if (audio.sampleRate <= 0 || audio.channels <= 0)
        return 0;
    const size_t frames = audio.samples.size() / size_t(audio.channels);
    const auto from = std::min(frames, size_t(std::max(0.0, fromSeconds) * audio.sampleRate));
    const auto to = std::min(frames, size_t(std::max(0.0, toSeconds) * audio.sampleRate));
    if (to <= from)
        return 0;
    double re = 0;
    double im = 0;
    for (size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * frequencyHz * double(i) / audio.sampleRate;
        const double sample = audio.samples[i * size_t(audio.channels)];
        re += sample * std::cos(phase);
        im += sample * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}

// The same, measured in windows of `windowSeconds` and averaged: how loud the
// tone is wherever it lies, also where it lies a few milliseconds earlier or
// later than the sound before it (a source steered onto the host clock, a
// gap of a few frames), which over one long window would cancel it out.
inline double windowedToneAmplitude(
    const DecodedAudio& audio, double frequencyHz, double fromSeconds, double toSeconds, double windowSeconds = 0.02)
{
    double sum = 0;
    int windows = 0;
    for (double at = fromSeconds; at + windowSeconds <= toSeconds + 1e-9; at += windowSeconds, ++windows)
        sum += toneAmplitude(audio, frequencyHz, at, at + windowSeconds);
    return windows > 0 ? sum / windows : 0;
}

// The microphone stem, mono.
struct MicStem {
    std::vector<float> samples;
    int rate = 0;

    double length() const { return rate > 0 ? double(samples.size()) / rate : 0; }
    double rms(double from, double to) const
    {
        const auto first = size_t(std::max(0.0, from) * rate);
        const auto last = std::min(samples.size(), size_t(std::max(0.0, to) * rate));
        double sum = 0;
        for (size_t i = first; i < last; ++i)
            sum += double(samples[i]) * samples[i];
        return last > first ? std::sqrt(sum / double(last - first)) : 0;
    }
    // Seconds to the first sample of the tone from `from` on, or none.
    // `from` is rounded to the nearest sample: a marker's start, k / rate,
    // times the rate may fall a hair short of k, and the last sample of
    // tone before the marker is not in it.
    std::optional<double> toneAfter(double from) const
    {
        const auto first = size_t(std::llround(std::max(0.0, from) * rate));
        const auto begin = samples.begin() + ptrdiff_t(std::min(samples.size(), first));
        const auto loud = std::find_if(begin, samples.end(), [](float s) { return std::abs(s) > 0.1f; });
        if (loud == samples.end())
            return std::nullopt;
        return double(loud - samples.begin()) / rate;
    }
    std::optional<double> onset() const { return toneAfter(0); }
    // Seconds to the start of the silent marker nearest `near`: the end of
    // the last tone before 20 ms without any.
    std::optional<double> markerNear(double near) const
    {
        const auto quiet = size_t(0.02 * rate);
        std::optional<double> best;
        size_t run = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            run = std::abs(samples[i]) < 0.02f ? run + 1 : 0;
            if (run != quiet)
                continue;
            const double start = double(i + 1 - quiet) / rate;
            // The end of the tone just before it, not a silence of the start.
            if (i + 1 > quiet * 2 && rms(start - 0.02, start) > 0.05
                && (!best || std::abs(start - near) < std::abs(*best - near)))
                best = start;
        }
        return best;
    }
};

inline MicStem readMicStem(const QString& folder)
{
    const DecodedAudio audio = decodeAudio(QDir(folder).filePath("mic.m4a").toStdString());
    MicStem stem;
    stem.rate = audio.sampleRate;
    for (size_t i = 0; i + size_t(audio.channels) <= audio.samples.size(); i += size_t(audio.channels))
        stem.samples.push_back(audio.samples[i]);
    return stem;
}

// Busy loops beside the recording, as many as asked, ended with it.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto& loop = m_loops.emplace_back(std::make_unique<QProcess>());
            loop->start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("exec yes > /dev/null") });
            loop->waitForStarted(5000);
        }
    }
    ~BusyLoops()
    {
        for (auto& loop : m_loops) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};
