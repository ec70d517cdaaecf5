// Helpers of the end-to-end tests that run "norvella-dev record" (its path
// is NORVELLA_DEV_PATH) and read the stems it makes. Header only.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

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
    if (!process.waitForStarted(10000))
        return {};
    QElapsedTimer timer;
    timer.start();
    QByteArray err;
    const QByteArray live = "norvella-dev: live, recording into ";
    while (timer.elapsed() < 30000) {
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

// Seconds from the first frame to the first whose middle is white, or -1.
inline double firstWhiteFrame(const std::shared_ptr<const MediaAsset>& asset)
{
    auto reader = MediaReader::openVideo(asset, asset->firstTrack(MediaType::Video)->trackID, { 160, 90 });
    if (!reader)
        return -1;
    std::optional<double> first;
    while (auto frame = (*reader)->nextVideoFrame()) {
        const double t = frame->presentationTime.seconds();
        if (!first)
            first = t;
        const uint8_t* middle = frame->image.row(45) + 80 * 4;
        if (middle[0] > 230 && middle[1] > 230 && middle[2] > 230)
            return t - *first;
    }
    return -1;
}

// The duration of a stem of the session folder, or 0.
inline double stemSeconds(const QString& folder, const char* stem)
{
    auto asset = MediaAsset::open(QDir(folder).filePath(stem).toStdString());
    return asset ? (*asset)->duration().seconds() : 0;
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
