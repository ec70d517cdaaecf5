#include <cmath>

#include "Platform/System/Clock.h"
#include "Recording/Devices/CameraPiPTracker.h"

CameraPiPTracker::CameraPiPTracker(const Clock& clock)
    : m_clock(clock)
{
}

void CameraPiPTracker::start(double x, double y)
{
    m_events.clear();
    m_startTime = m_clock.monotonicSeconds();
    m_lastRecordedX = x;
    m_lastRecordedY = y;
    m_events.push_back({ 0, x, y, std::nullopt });
}

void CameraPiPTracker::record(double x, double y)
{
    if (!m_startTime)
        return;
    const double distance = std::hypot(x - m_lastRecordedX, y - m_lastRecordedY);
    // A tiny tolerance keeps a move of exactly the threshold (0.005 written
    // as a difference of two decimals) on the recorded side.
    if (distance < distanceThreshold - 1e-12)
        return;
    const double elapsed = m_clock.monotonicSeconds() - *m_startTime;
    const double t = std::round(elapsed * 1000) / 1000;
    m_events.push_back({ t, x, y, std::nullopt });
    m_lastRecordedX = x;
    m_lastRecordedY = y;
}
