// A take of "norvella-dev record" with a pipe source as the default
// microphone whose sample clock runs off the host clock, and a silent marker
// in its tone every ten seconds: where each marker lands in "mic.m4a" against
// where it was heard, and whether the tone has holes. Used by the end-to-end
// tests and by the hand-run measurement (manual/ClockTakes.cpp). Header only;
// needs the test services (scripts/with-test-services.sh).
#pragma once

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "ManifestFile.h"
#include "RecordE2ESupport.h"
#include "Support/PipeSource.h"
#include "Support/TestHome.h"

struct ClockTake {
    double clockRatio = 1.0; // the source's samples per host second, over its rate
    // From this second of the schedule on (0: never), the clock runs at
    // `ratioAfterStep` instead.
    double stepSeconds = 0;
    double ratioAfterStep = 0;
    double soundSeconds = 60; // of tone with markers, after the late start
    double lateStartSeconds = 0; // the source delivers nothing before it
    int busyLoops = 0;
    bool echoCancellation = false;
    QString tool = QStringLiteral(NORVELLA_DEV_PATH);
};

struct ClockTakeResult {
    std::string failure; // empty when the take ran and was read
    double onsetSeconds = 0; // the first tone, from the stem's start
    double micSeconds = 0;
    double screenSeconds = 0;
    struct Marker {
        double heardSeconds; // after the first tone, as the schedule heard it
        std::optional<double> offsetSeconds; // where it lies against that; none when not found
        std::optional<double> lengthSeconds; // how long its silence is in the stem
    };
    std::vector<Marker> markers;
    int holes = 0; // silences of a millisecond or more inside the tone
    double longestHoleSeconds = 0;
    std::optional<double> firstHoleSeconds;
    std::string toolSaid; // what the tool wrote to stderr
    Json manifest; // the session's "session.json"

    double worstOffsetFrom(double heardSeconds) const
    {
        double worst = 0;
        for (const Marker& marker : markers)
            if (marker.heardSeconds >= heardSeconds)
                worst = std::max(worst, marker.offsetSeconds ? std::abs(*marker.offsetSeconds) : 1e9);
        return worst;
    }
};

// The stem's silences of at least `shortest` seconds from `from` to `to`,
// each as its start and length.
inline std::vector<std::pair<double, double>> quietRuns(const MicStem& stem, double from, double to, double shortest)
{
    std::vector<std::pair<double, double>> runs;
    const auto first = size_t(std::max(0.0, from) * stem.rate);
    const auto last = std::min(stem.samples.size(), size_t(std::max(0.0, to) * stem.rate));
    size_t runStart = first;
    for (size_t i = first; i <= last; ++i) {
        if (i < last && std::abs(stem.samples[i]) < 0.02f)
            continue;
        if (double(i - runStart) / stem.rate >= shortest)
            runs.push_back({ double(runStart) / stem.rate, double(i - runStart) / stem.rate });
        runStart = i + 1;
    }
    return runs;
}

inline ClockTakeResult runClockTake(const ClockTake& take)
{
    using Kind = PipeSourceFeeder::Kind;
    using Clock = std::chrono::steady_clock;
    ClockTakeResult result;
    TestHome home;
    PipeSource source("drifting");
    if (!source.ok() || !source.makeDefault()) {
        result.failure = "no pipe source (run under scripts/with-test-services.sh)";
        return result;
    }
    // Tone with a half-second marker at the end of every ten seconds.
    std::vector<PipeSourceFeeder::Step> steps;
    if (take.lateStartSeconds > 0)
        steps.push_back({ Kind::Dropout, take.lateStartSeconds });
    const size_t firstTone = steps.size();
    std::vector<size_t> markerSteps;
    for (double at = 0; at + 10 <= take.soundSeconds; at += 10) {
        steps.push_back({ Kind::Tone, 9.5 });
        markerSteps.push_back(steps.size());
        steps.push_back({ Kind::Silence, 0.5 });
    }
    steps.push_back({ Kind::Tone, std::nullopt });
    const BusyLoops load(take.busyLoops);
    QStringList args { "--seconds", QString::number(take.lateStartSeconds + take.soundSeconds + 1) };
    if (take.echoCancellation)
        args << "--echo-cancellation";
    QProcess process;
    process.start(take.tool, QStringList { "record" } + args);
    QByteArray said;
    const QByteArray live = "norvella-dev: live, recording into ";
    QString folder;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (folder.isEmpty() && Clock::now() < deadline && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
        if (const int at = said.indexOf(live); at >= 0 && said.indexOf('\n', at) > at) {
            const int end = said.indexOf('\n', at);
            folder = QString::fromUtf8(said.mid(at + live.size(), end - at - live.size()));
        }
    }
    if (folder.isEmpty()) {
        result.failure = "no recording started: " + said.toStdString();
        return result;
    }
    std::optional<PipeSourceFeeder> feeder;
    feeder.emplace(source, steps, 0.01, 0.01, take.clockRatio, take.stepSeconds, take.ratioAfterStep);
    const int waitMs = int((take.lateStartSeconds + take.soundSeconds + 90) * 1000);
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.failure = "the recording did not end";
        return result;
    }
    said += process.readAllStandardError();
    result.toolSaid = said.toStdString();
    result.manifest = readManifestFile(folder.toStdString());
    if (process.exitCode() != 0) {
        result.failure = "norvella-dev failed: " + result.toolSaid;
        return result;
    }
    if (!feeder->stepStart(firstTone)) {
        result.failure = "the recording ended before the tone was fed";
        return result;
    }
    const Clock::time_point toneStart = *feeder->stepStart(firstTone);
    std::vector<double> heard;
    for (const size_t step : markerSteps)
        if (const auto begins = feeder->stepStart(step);
            begins && step + 1 < steps.size() && feeder->stepStart(step + 1))
            heard.push_back(std::chrono::duration<double>(*begins - toneStart).count());
    feeder.reset();

    const MicStem stem = readMicStem(folder);
    result.micSeconds = stem.length();
    result.screenSeconds = stemSeconds(folder, "screen.mov");
    const std::optional<double> onset = stem.onset();
    if (!onset) {
        result.failure = "no tone in mic.m4a";
        return result;
    }
    result.onsetSeconds = *onset;
    std::vector<std::pair<double, double>> markerSpans;
    for (const double at : heard) {
        ClockTakeResult::Marker marker { at, std::nullopt, std::nullopt };
        // The marker nearest its place, if within a second of it.
        if (const std::optional<double> found = stem.markerNear(*onset + at);
            found && std::abs(*found - (*onset + at)) < 1.0) {
            marker.offsetSeconds = *found - (*onset + at);
            if (const std::optional<double> again = stem.toneAfter(*found))
                marker.lengthSeconds = *again - *found;
            markerSpans.push_back({ *found, *found + marker.lengthSeconds.value_or(0.5) });
        }
        result.markers.push_back(marker);
    }
    // Silence inside the tone, from its first sound to shortly before the
    // stem's end (where the stop cuts it), the markers aside.
    for (const auto& [start, length] : quietRuns(stem, *onset + 0.05, stem.length() - 0.3, 0.001)) {
        const bool marker = std::ranges::any_of(markerSpans,
            [&](const auto& span) { return start < span.second + 0.005 && start + length > span.first - 0.005; });
        if (marker)
            continue;
        ++result.holes;
        result.longestHoleSeconds = std::max(result.longestHoleSeconds, length);
        if (!result.firstHoleSeconds)
            result.firstHoleSeconds = start;
    }
    return result;
}

// One line per take: the markers' offsets in milliseconds and the holes.
inline std::string describe(const ClockTakeResult& result)
{
    char worst[96];
    std::snprintf(worst, sizeof worst, "worst marker from 10 s on %.0f ms; ", result.worstOffsetFrom(9) * 1000);
    std::string text = std::string(worst) + "markers (ms):";
    for (const ClockTakeResult::Marker& marker : result.markers) {
        char item[64];
        if (marker.offsetSeconds)
            std::snprintf(item, sizeof item, " %+.0f@%.0fs", *marker.offsetSeconds * 1000, marker.heardSeconds);
        else
            std::snprintf(item, sizeof item, " none@%.0fs", marker.heardSeconds);
        text += item;
    }
    char rest[256];
    std::snprintf(rest, sizeof rest,
        "; %d holes (longest %.0f ms, first at %.2f s); first tone at %.3f s; mic.m4a %.3f s, screen.mov %.3f s",
        result.holes, result.longestHoleSeconds * 1000, result.firstHoleSeconds.value_or(-1), result.onsetSeconds,
        result.micSeconds, result.screenSeconds);
    return text + rest;
}
