/*
 * Groups reads into seconds, each begun by the first read a second or more after the last one's
 * start, and keeps the least late of each. The open second is updated in place and joins the kept
 * ones when a later read closes it. Pairs of such reads then give the slopes a clock's rate is
 * taken from.
 */
#include <algorithm>
#include <cstdlib>

#include "Platform/Media/SourceClockSeconds.h"

namespace {
constexpr int64_t kNanos = 1'000'000'000;
constexpr int64_t kJitterNs = int64_t(SourceClockSeconds::kJitterSeconds * kNanos);
constexpr int64_t kKeptNs = int64_t(SourceClockSeconds::kKeptSeconds * kNanos);
} // namespace

bool SourceClockSeconds::measure(int64_t heardNs, int64_t offsetNs, int64_t lagNs, int64_t gapsNs)
{
    const Read read { heardNs, offsetNs, gapsNs };
    const bool inTime = std::abs(lagNs) <= kJitterNs;
    if (m_current && heardNs - m_current->startNs < kNanos) {
        Second& second = *m_current;
        if (offsetNs < second.leastLate.offsetNs)
            second.leastLate = read;
        if (inTime && (!second.leastLateInTime || offsetNs < second.leastLateInTime->offsetNs))
            second.leastLateInTime = read;
        second.leastLagNs = std::min(second.leastLagNs, lagNs);
        return false;
    }
    if (m_current)
        m_seconds.push_back(*m_current);
    // After a source that delivered nothing for longer than is kept, the
    // second that just ended goes too: nothing is measured by it.
    while (!m_seconds.empty() && heardNs - m_seconds.front().startNs > kKeptNs)
        m_seconds.pop_front();
    // Seconds are dropped oldest first, so an empty queue means the one just closed went too.
    const bool whole = m_current.has_value() && !m_seconds.empty();
    m_current = Second { heardNs, read, inTime ? std::optional(read) : std::nullopt, lagNs };
    return whole;
}

std::vector<double> clockSlopes(
    const std::vector<SourceClockSeconds::Read>& reads, int64_t minApartNs, int64_t maxApartNs)
{
    std::vector<double> slopes;
    // Reads lie in time order, so the first one too far away ends the inner loop. Offsets
    // 2,000,000 ns apart over 2 s give a slope of 0.001.
    for (size_t i = 0; i < reads.size(); ++i)
        for (size_t j = i + 1; j < reads.size() && reads[j].atNs - reads[i].atNs < maxApartNs; ++j)
            if (const int64_t apartNs = reads[j].atNs - reads[i].atNs; apartNs >= minApartNs)
                slopes.push_back(double(reads[j].offsetNs - reads[i].offsetNs) / double(apartNs));
    return slopes;
}
