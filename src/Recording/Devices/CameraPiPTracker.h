// Records the camera bubble's positions during one recording as keyframes:
// the start position at t = 0, then every position at least 0.005 (in
// normalised units) away from the last recorded one. Main thread.
#pragma once

#include <optional>
#include <vector>

#include "Model/CameraPiPEvent.h"

class Clock;

class CameraPiPTracker {
public:
    explicit CameraPiPTracker(const Clock& clock);

    // Forgets earlier events, starts the clock and records the first position at t = 0.
    void start(double x, double y);
    // Records the position when the tracker runs and the bubble moved far
    // enough; t is seconds since start(), rounded to the millisecond.
    void record(double x, double y);

    const std::vector<CameraPiPEvent>& events() const { return m_events; }

    static constexpr double distanceThreshold = 0.005;

private:
    const Clock& m_clock;
    std::vector<CameraPiPEvent> m_events;
    std::optional<double> m_startTime; // monotonic seconds
    double m_lastRecordedX = 0;
    double m_lastRecordedY = 0;
};
