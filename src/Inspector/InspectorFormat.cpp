/*
 * Turns times, levels, speeds and counts into short texts. The readings that need printf formats
 * go through cFormat and share its rounding, except that the keyframe time is first split into
 * whole numbers and so truncates. No function keeps state.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Inspector/InspectorFormat.h"
#include "Model/VolumeGain.h"

namespace {
// The C library's formatting, whose rounding (an exact tie goes to the even
// digit: 12.25 reads 12.2) the texts keep; QString::asprintf rounds ties away
// from zero.
template <typename... Args> QString cFormat(const char* format, Args... args)
{
    // A text too long for the buffer is cut to 511 bytes and still ends in a zero byte.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return QString::fromUtf8(buffer);
}
} // namespace

namespace InspectorFormat {

QString durationText(double start, double end)
{
    return cFormat("%.1fs", end - start);
}

QString timeSpanText(double start, double end)
{
    return cFormat("%.1f \u2013 %.1fs", start, end);
}

QString keyframeTimeString(double seconds)
{
    // A whole number of seconds beyond 64 bits cannot be converted; such a
    // time (or NaN) would be undefined behaviour, not a reading.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e15)
        seconds = 0;
    const auto whole = std::int64_t(seconds);
    // For 75.46, whole is 75 and the remaining 0.46 gives 4 tenths; then 75 / 60 is 1 minute,
    // leaving 15 seconds.
    const auto tenths = std::int64_t((seconds - double(whole)) * 10);
    const std::int64_t minutes = whole / 60;
    const std::int64_t rest = whole - minutes * 60;
    return cFormat("%lld:%02lld.%lld", static_cast<long long>(minutes), static_cast<long long>(rest),
        static_cast<long long>(tenths));
}

QString volumeDecibelString(float level)
{
    // The negated test also catches NaN, which `level <= 0` would let through.
    if (!(level > 0.0f))
        return QStringLiteral("-inf");
    const float decibels = volumeDecibels(level);
    // Without this case, tiny values would print with a sign, -0.04 as "-0 dB".
    if (std::fabs(decibels) < 0.1f)
        return QStringLiteral("0 dB");
    return cFormat("%+.0f dB", double(decibels));
}

QString speedPresetChipText(double preset)
{
    if (preset == 1.0)
        return QStringLiteral("1\u00d7");
    // %g drops trailing zeros: 2.0 reads "2x" and 1.5 reads "1.5x".
    return cFormat("%gx", preset);
}

bool isSpeedPresetSelected(double speed, double preset)
{
    // The presets lie 0.5 apart, so at most one of them can match a speed.
    return std::fabs(speed - preset) < 0.01;
}

QString trackItemCountString(TrackID track, const std::vector<TimelineZoomRange>& zoomRanges,
    const std::vector<TimelineCameraPiPEvent>& cameraPiPKeyframes,
    const std::map<TrackID, std::vector<TimelineVolumeKeyframe>>& volumeKeyframesPerTrack)
{
    size_t count = 0;
    const char* noun = " keyframe";
    switch (track) {
    case TrackID::screen:
        count = zoomRanges.size();
        noun = " zoom range";
        break;
    case TrackID::camera:
        count = cameraPiPKeyframes.size();
        break;
    case TrackID::systemAudio:
    case TrackID::mic: {
        const auto it = volumeKeyframesPerTrack.find(track);
        // A track without a lane counts as 0, which reads "0 keyframes".
        count = it == volumeKeyframesPerTrack.end() ? 0 : it->second.size();
        break;
    }
    }
    return QString::number(count) + QLatin1String(noun) + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace InspectorFormat
