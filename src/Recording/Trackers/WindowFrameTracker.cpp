/*
 * Samples one window's frame on a repeating timer and appends it to a list only when it differs
 * enough from the last one recorded. start() seeds the list with the frame given at construction,
 * so there is a sample at time 0 even if the window vanishes before the first poll. Frames arrive
 * in root space and pass through toRecordedSpace() before they are compared or stored. The JSON
 * functions write and read single samples.
 */
#include <cmath>

#include "Platform/Capture/InputMonitor.h"
#include "Platform/System/Clock.h"
#include "Recording/Trackers/CaptureMode.h"
#include "Recording/Trackers/WindowFrameTracker.h"

void to_json(Json& json, const WindowFrameSample& sample)
{
    json = Json::object();
    json["t"] = JsonWrite::number(sample.t);
    json["x"] = sample.x;
    json["y"] = sample.y;
    json["width"] = sample.width;
    json["height"] = sample.height;
}

void from_json(const Json& json, WindowFrameSample& sample)
{
    const Json& object = JsonRead::object(json);
    WindowFrameSample read;
    JsonRead::required(object, "t", read.t);
    JsonRead::required(object, "x", read.x);
    JsonRead::required(object, "y", read.y);
    JsonRead::required(object, "width", read.width);
    JsonRead::required(object, "height", read.height);
    // Assigned only after all five reads have returned, so a read that throws leaves the caller's
    // sample untouched.
    sample = read;
}

WindowFrameTracker::WindowFrameTracker(
    uint32_t windowID, QRectF initialFrame, InputMonitor& input, const Clock& clock, TimerSource& timers)
    : m_windowID(windowID)
    , m_initialFrame(initialFrame)
    , m_input(input)
    , m_clock(clock)
    , m_timers(timers)
{
}

WindowFrameTracker::~WindowFrameTracker() = default;

QRectF WindowFrameTracker::toRecordedSpace(const QRectF& rootFrame)
{
    const std::optional<QRectF> first = m_input.firstDisplayFrame();
    // Only the origin shifts; the size is unchanged. With a first display at x = 100, a window at
    // x = 350 is recorded at 250.
    return first ? rootFrame.translated(-first->topLeft()) : rootFrame;
}

void WindowFrameTracker::start()
{
    m_samples.clear();
    m_startTime = m_clock.monotonicSeconds();
    m_lastFrame.reset();
    const QRectF initial = toRecordedSpace(m_initialFrame);
    record(initial, 0);
    m_lastFrame = initial;
    m_timer = m_timers.start(pollRate, true, [this] { poll(); });
}

void WindowFrameTracker::stop()
{
    m_timer.reset();
}

void WindowFrameTracker::poll()
{
    if (!m_startTime)
        return;
    const std::optional<QRectF> frame = currentFrame();
    if (!frame)
        return; // closed: the last sample stays in force
    // Compared with the last recorded frame before truncation, so small steps add up: moving 0.4
    // points per poll gives 0.4, 0.8, then 1.2, and the third poll records.
    if (m_lastFrame && std::abs(frame->x() - m_lastFrame->x()) < movementThreshold
        && std::abs(frame->y() - m_lastFrame->y()) < movementThreshold
        && std::abs(frame->width() - m_lastFrame->width()) < movementThreshold
        && std::abs(frame->height() - m_lastFrame->height()) < movementThreshold)
        return;
    record(*frame, m_clock.monotonicSeconds() - *m_startTime);
    m_lastFrame = frame;
}

void WindowFrameTracker::record(const QRectF& frame, double time)
{
    m_samples.push_back(
        { roundedToMillisecond(time), truncatedToWholePoint(frame.x()), truncatedToWholePoint(frame.y()),
            truncatedToWholePoint(frame.width()), truncatedToWholePoint(frame.height()) });
}

std::optional<QRectF> WindowFrameTracker::currentFrame()
{
    const std::optional<QRectF> frame = m_input.windowFrame(m_windowID);
    if (!frame)
        return std::nullopt;
    return toRecordedSpace(*frame);
}
