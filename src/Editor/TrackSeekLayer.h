// The click-to-seek and trim layer of a content strip or a camera lane: a
// click or scrub seeks, a press on a keyframe selects and drags it in time,
// and in trim mode a click or a drag marks the trim span. A logic object fed
// by its widget's mouse events (the implicit grab keeps a drag's events
// coming when the pointer leaves the widget); press() says whether the layer
// took the press, so the widget can offer it to the layers below.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Editor/TimelinePointer.h"
#include "Editor/TimelineViewport.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/Uuid.h"

class TrackSeekLayer {
public:
    // Replaced whole on every update; tracking state is kept.
    struct Inputs {
        TimelineViewport viewport;
        std::vector<TimelineCameraPiPEvent> keyframes;
        bool isTrimModeActive = false;
        bool hasTrimRegion = false;
        std::function<void(double)> onSeek;
        std::function<void(const Uuid&)> onSelectKeyframe;
        std::function<void(const Uuid&, double)> onDragKeyframeChanged;
        std::function<void(const Uuid&, double)> onDragKeyframeEnded;
        std::function<void(double)> onTrimClick;
        std::function<void(double, double)> onTrimDrag;
    };

    void setInputs(Inputs inputs) { m_inputs = std::move(inputs); }
    const Inputs& inputs() const { return m_inputs; }

    // A left press at `x` in a layer `width` wide (`inside`: within its
    // bounds). True when the layer took it.
    bool press(double x, double width, bool inside);
    // True while a press of this layer is tracked (the event is taken).
    bool drag(double x, double width);
    bool release(double x, double width);
    // Pointer moves without a button: the pointing hand over a keyframe.
    void hover(double x, double width, bool inside);
    // The pointer left, or the widget hides or goes: every cursor is popped
    // and tracking ends without reports.
    void reset();

    bool isTracking() const { return m_mode != Mode::idle; }
    bool showsKeyframeCursor() const { return m_hoverCursor.isShown(); }
    bool holdsDragCursor() const { return m_dragCursor.isShown(); }

private:
    enum class Mode { idle, seeking, draggingKeyframe, trimTracking };
    double timeAt(double x, double width) const { return m_inputs.viewport.timeForX(x, width); }
    std::optional<std::size_t> keyframeAt(double x, double width) const;

    Inputs m_inputs;
    Mode m_mode = Mode::idle;
    std::optional<Uuid> m_draggedKeyframeId;
    double m_dragStartX = 0;
    TimelinePointer::CursorSlot m_hoverCursor;
    TimelinePointer::CursorSlot m_dragCursor;
};
