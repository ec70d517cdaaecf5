#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Media/Median.h"
#include "Platform/Media/SourceClockReach.h"

namespace {
constexpr int64_t kNanos = 1'000'000'000;
constexpr int64_t kWatchNs = int64_t(SourceClockReach::kWatchSeconds * kNanos);
// Seconds compared with each other lie at least one and less than this far apart.
constexpr int64_t kPairedWithinNs = 4 * kNanos;
// How many of the pairs must say the clock runs off the same way.
constexpr double kAgreeingShare = 0.75;
} // namespace

void SourceClockReach::soundOff(int64_t atNs)
{
    if (!m_outOfReach)
        m_offNs.push_back(atNs);
}

void SourceClockReach::fit(const SourceClockSeconds& seconds)
{
    if (m_outOfReach || seconds.seconds().empty())
        return;
    const int64_t newestNs = seconds.seconds().back().leastLate.atNs;
    while (!m_offNs.empty() && newestNs - m_offNs.front() > kWatchNs)
        m_offNs.pop_front();
    if (m_offNs.empty())
        return;
    std::vector<SourceClockSeconds::Read> reads;
    for (const SourceClockSeconds::Second& second : seconds.seconds())
        if (newestNs - second.leastLate.atNs <= kWatchNs)
            reads.push_back(second.leastLate);
    if (reads.size() < size_t(kWatchFromSeconds)
        || reads.back().atNs - reads.front().atNs < int64_t((kWatchFromSeconds - 1) * kNanos))
        return;
    // Only seconds a few apart are compared: a source that stalled or lost
    // sound has its offset stepped once, which tilts every pair across the
    // step, and only those few pairs are.
    std::vector<double> slopes = clockSlopes(reads, kNanos, kPairedWithinNs);
    if (slopes.empty())
        return;
    const double slope = median(slopes);
    // The offset shrinks as the source's count runs ahead: a fast clock.
    const double skew = -slope;
    if (std::abs(skew) < kTellFromSkew)
        return;
    // A clock runs off steadily: nearly every pair says so. Reads that only
    // scatter (blocks handed over ahead and read now and then late) tilt as
    // many pairs one way as the other.
    const auto agreeing = std::ranges::count_if(
        slopes, [&](double pair) { return pair * slope > 0 && std::abs(pair) >= kTellFromSkew / 2; });
    if (double(agreeing) < kAgreeingShare * double(slopes.size()))
        return;
    m_outOfReach = OutOfReach { skew, m_offNs.front() };
}
