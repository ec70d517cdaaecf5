/*
 * Plain functions that turn volume levels, times and progress into the timeline's short texts and
 * symbol names.
 */
#include <cmath>

#include "Editor/TimelineTexts.h"

namespace TimelineTexts {

double volumeDecibels(float level)
{
    const double v = level;
    return v <= 1 ? (1 - v) * -30 : (v - 1) * 20;
}

QString volumeText(float level)
{
    // Silence is caught first, as the linear scale below would give −30 dB for it.
    if (!(level > 0))
        return QStringLiteral("-inf");
    const double gain = volumeDecibels(level);
    if (std::abs(gain) < 0.1)
        return QStringLiteral("0 dB");
    return QString::asprintf("%+.0f dB", gain);
}

QString volumeSymbol(float level)
{
    if (level == 0)
        return QStringLiteral("speaker.slash.fill");
    if (level < 0.5f)
        return QStringLiteral("speaker.fill");
    if (level < 1.0f)
        return QStringLiteral("speaker.wave.1.fill");
    if (level < 1.5f)
        return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

QString transportTime(double seconds)
{
    // The upper limit also keeps the cast below within range. 125.9 s reads "2:05".
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12)
        seconds = 0;
    const auto whole = static_cast<long long>(seconds);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString maskProgressTooltip(double progress)
{
    const double percent = std::isfinite(progress) ? progress * 100 : 0;
    // The cast truncates, so 0.999 reads 99% and 100% waits until progress reaches 1.
    return QStringLiteral("Generating camera mask – %1%").arg(static_cast<long long>(percent));
}

} // namespace TimelineTexts
