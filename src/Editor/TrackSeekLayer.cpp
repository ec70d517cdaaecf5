/*
 * Turns a left press, its moves and its release into one gesture: a seek, a keyframe drag or a
 * trim span. press() picks the mode, drag() reports along it, and release() sends the closing
 * report and returns to idle. The inputs may be replaced while a gesture runs, so a dragged
 * keyframe is remembered by id and looked up again at release.
 */
#include <cmath>

#include "Editor/TrackSeekLayer.h"

std::optional<std::size_t> TrackSeekLayer::keyframeAt(double x, double width) const
{
    return TimelinePointer::firstKeyframeHit(
        m_inputs.keyframes, [](const TimelineCameraPiPEvent& k) { return k.time; }, m_inputs.viewport, width, x);
}

bool TrackSeekLayer::press(double x, double width, bool inside)
{
    const TimelineViewport& viewport = m_inputs.viewport;
    // The negated comparisons also turn away NaN, which would otherwise reach the time conversion.
    if (!inside || !(width > 0) || !(viewport.visibleDuration > 0))
        return false;
    if (m_inputs.isTrimModeActive) {
        if (m_inputs.hasTrimRegion)
            return false;
        m_mode = Mode::trimTracking;
        m_dragStartX = x;
        return true;
    }
    if (m_inputs.hasTrimRegion)
        return false;
    if (const auto hit = keyframeAt(x, width)) {
        // Copied, so the id stays valid after the callback even if that replaces the inputs and
        // their keyframe list.
        const Uuid id = m_inputs.keyframes[*hit].id;
        m_dragCursor.show(Qt::ClosedHandCursor);
        if (m_inputs.onSelectKeyframe)
            m_inputs.onSelectKeyframe(id);
        m_mode = Mode::draggingKeyframe;
        m_draggedKeyframeId = id;
        m_dragStartX = x;
        return true;
    }
    // Seeks at once, so a click without movement needs no report from release().
    m_mode = Mode::seeking;
    if (m_inputs.onSeek)
        m_inputs.onSeek(viewport.clampedTime(timeAt(x, width)));
    return true;
}

bool TrackSeekLayer::drag(double x, double width)
{
    switch (m_mode) {
    case Mode::idle:
        return false;
    case Mode::trimTracking:
        // Up to 4 points from the press counts as a click: from 100, 104 reports nothing and 105
        // does. The press time goes first even when dragging left, and neither time is clamped.
        if (std::abs(x - m_dragStartX) > 4 && m_inputs.onTrimDrag)
            m_inputs.onTrimDrag(timeAt(m_dragStartX, width), timeAt(x, width));
        return true;
    case Mode::seeking:
        if (m_inputs.onSeek)
            m_inputs.onSeek(m_inputs.viewport.clampedTime(timeAt(x, width)));
        return true;
    case Mode::draggingKeyframe:
        // The offset is the whole distance in points since the press, not since the last move.
        if (m_draggedKeyframeId && m_inputs.onDragKeyframeChanged)
            m_inputs.onDragKeyframeChanged(*m_draggedKeyframeId, x - m_dragStartX);
        return true;
    }
    return false;
}

bool TrackSeekLayer::release(double x, double width)
{
    if (m_mode == Mode::idle)
        return false;
    const TimelineViewport& viewport = m_inputs.viewport;
    if (m_mode == Mode::trimTracking) {
        // Judged by the final distance alone, so a drag that returns to within 4 points ends as a
        // click.
        if (std::abs(x - m_dragStartX) > 4) {
            if (m_inputs.onTrimDrag)
                m_inputs.onTrimDrag(timeAt(m_dragStartX, width), timeAt(x, width));
        } else if (m_inputs.onTrimClick) {
            m_inputs.onTrimClick(viewport.clampedTime(timeAt(x, width)));
        }
    } else if (m_mode == Mode::draggingKeyframe && m_draggedKeyframeId) {
        m_dragCursor.clear();
        const Uuid id = *m_draggedKeyframeId;
        const TimelineCameraPiPEvent* keyframe = nullptr;
        for (const auto& k : m_inputs.keyframes)
            if (k.id == id) {
                keyframe = &k;
                break;
            }
        if (std::abs(x - m_dragStartX) > 2) {
            // The distance is added to the keyframe's own position, so an off-centre grab causes
            // no jump: a keyframe at 200, pressed at 203 and released at 223, lands at 220.
            const double keyframeX = keyframe ? viewport.xForTime(keyframe->time, width) : m_dragStartX;
            if (m_inputs.onDragKeyframeEnded)
                m_inputs.onDragKeyframeEnded(id, viewport.clampedTime(timeAt(keyframeX + (x - m_dragStartX), width)));
        } else {
            // A press that hardly moved takes back any small offset drag() reported.
            if (m_inputs.onDragKeyframeChanged)
                m_inputs.onDragKeyframeChanged(id, 0);
            if (m_inputs.onDragKeyframeEnded)
                m_inputs.onDragKeyframeEnded(id, keyframe ? keyframe->time : 0);
        }
    }
    m_dragCursor.clear();
    m_mode = Mode::idle;
    m_draggedKeyframeId.reset();
    return true;
}

void TrackSeekLayer::hover(double x, double width, bool inside)
{
    const bool over = !m_inputs.keyframes.empty() && inside && width > 0 && m_inputs.viewport.visibleDuration > 0
        && keyframeAt(x, width).has_value();
    if (over)
        m_hoverCursor.show(Qt::PointingHandCursor);
    else
        m_hoverCursor.clear();
}

void TrackSeekLayer::reset()
{
    m_hoverCursor.clear();
    m_dragCursor.clear();
    m_mode = Mode::idle;
    m_draggedKeyframeId.reset();
}
