#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Media/Median.h"
#include "Platform/Media/SourceClockReach.h"

namespace {
constexpr int64_t kNanos = 1'000'000'000;
// Seconds compared with each other lie at least one and less than this far apart.
constexpr int64_t kPairedWithinNs = 4 * kNanos;
// How many of the pairs must say the clock runs off the same way.
constexpr double kAgreeingShare = 0.75;
} // namespace

void SourceClockReach::measure(int64_t heardNs, int64_t sourceNs)
{
    if (m_outOfReach)
        return;
    const int64_t offsetNs = heardNs - sourceNs;
    if (!m_first)
        m_first = Second { heardNs, offsetNs };
    if (m_current && heardNs - m_currentStartNs < kNanos) {
        if (offsetNs < m_current->offsetNs)
            *m_current = { heardNs, offsetNs };
        return;
    }
    if (m_current) {
        m_seconds.push_back(*m_current);
        while (heardNs - m_seconds.front().atNs > int64_t(kWatchSeconds * kNanos))
            m_seconds.pop_front();
        fit();
    }
    m_current = Second { heardNs, offsetNs };
    m_currentStartNs = heardNs;
}

void SourceClockReach::fit()
{
    if (m_seconds.size() < size_t(kWatchFromSeconds)
        || m_seconds.back().atNs - m_seconds.front().atNs < int64_t((kWatchFromSeconds - 1) * kNanos))
        return;
    // Times from the first second on, where a double is exact to the nanosecond.
    const int64_t originNs = m_seconds.front().atNs;
    const auto at = [&](const Second& second) { return double(second.atNs - originNs); };
    // Only seconds a few apart are compared: a source that stalled or lost
    // sound has its offset stepped once, which tilts every pair across the
    // step, and only those few pairs are.
    std::vector<double> slopes;
    for (size_t i = 0; i < m_seconds.size(); ++i)
        for (size_t j = i + 1; j < m_seconds.size() && m_seconds[j].atNs - m_seconds[i].atNs < kPairedWithinNs; ++j)
            if (m_seconds[j].atNs - m_seconds[i].atNs >= kNanos)
                slopes.push_back(
                    double(m_seconds[j].offsetNs - m_seconds[i].offsetNs) / (at(m_seconds[j]) - at(m_seconds[i])));
    if (slopes.empty())
        return;
    const double slope = median(slopes);
    // The offset shrinks as the source's count runs ahead: a fast clock.
    const double skew = -slope;
    if (std::abs(skew) < kReachSkew)
        return;
    // A clock runs off steadily: nearly every pair says so. Reads that only
    // scatter (blocks handed over ahead and read now and then late) tilt as
    // many pairs one way as the other.
    const auto agreeing = std::ranges::count_if(
        slopes, [&](double pair) { return pair * slope > 0 && std::abs(pair) >= kReachSkew / 2; });
    if (double(agreeing) < kAgreeingShare * double(slopes.size()))
        return;
    // Where the line lies: the median of what each second says of it.
    std::vector<double> intercepts;
    for (const Second& second : m_seconds)
        intercepts.push_back(double(second.offsetNs) - slope * at(second));
    const double intercept = median(intercepts);
    // The line left where the source was at its first read, and lay off
    // the picture once it had run the jitter further.
    const double firstAt = double(m_first->atNs - originNs);
    const double inTimeAt = std::max(firstAt, (double(m_first->offsetNs) - intercept) / slope);
    const double offAt = inTimeAt + kJitterSeconds * kNanos / std::abs(slope);
    m_outOfReach = OutOfReach { skew, originNs + int64_t(offAt) };
}
