// Follows the recorded window during a window recording and keeps a
// time-stamped list of its frames, so that cursor positions can later be
// re-based onto the window (remapCursorEventsToWindow). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QRectF>

#include "Model/JsonSupport.h"

class Clock;
class InputMonitor;
class TimerHandle;
class TimerSource;

// One frame of the recorded window, in recorded space (whole points from the
// first display's top-left corner), `t` seconds after the tracker started.
struct WindowFrameSample {
    double t = 0;
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;

    friend bool operator==(const WindowFrameSample&, const WindowFrameSample&) = default;
};

// {"t", "x", "y", "width", "height"}; reading needs all five (other keys are ignored).
void to_json(Json& json, const WindowFrameSample& sample);
void from_json(const Json& json, WindowFrameSample& sample);

class WindowFrameTracker {
public:
    static constexpr double pollRate = 1.0 / 30.0;
    static constexpr double movementThreshold = 1.0;

    // `initialFrame` is the window's frame as the capture layer reported it
    // when the recording started (root-space points, like InputMonitor's
    // frames); the tracker keeps its samples in recorded space.
    WindowFrameTracker(
        uint32_t windowID, QRectF initialFrame, InputMonitor& input, const Clock& clock, TimerSource& timers);
    virtual ~WindowFrameTracker();

    // Forgets earlier samples, records the initial frame at t = 0 and polls
    // the window's frame every pollRate seconds.
    virtual void start();
    // Ends the polling; the samples stay.
    virtual void stop();
    // One poll: records the window's frame when it moved or changed size by
    // at least movementThreshold on any of its four values.
    virtual void poll();
    // Appends one sample: time rounded to the millisecond, frame truncated to
    // whole points.
    virtual void record(const QRectF& frame, double time);
    // The window's frame now, in recorded space; none when it is gone.
    virtual std::optional<QRectF> currentFrame();

    uint32_t windowID() const { return m_windowID; }
    const std::vector<WindowFrameSample>& samples() const { return m_samples; }
    bool isPolling() const { return m_timer != nullptr; }

private:
    QRectF toRecordedSpace(const QRectF& rootFrame);

    const uint32_t m_windowID;
    const QRectF m_initialFrame; // root space
    InputMonitor& m_input;
    const Clock& m_clock;
    TimerSource& m_timers;
    std::vector<WindowFrameSample> m_samples;
    std::optional<double> m_startTime; // monotonic seconds
    std::optional<QRectF> m_lastFrame; // recorded space, unrounded
    std::unique_ptr<TimerHandle> m_timer;
};
