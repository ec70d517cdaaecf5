// A lane of range blocks (the zoom and speed lanes): one block per range at
// its span, at least 28 pt wide, with edge handles; a click selects, a drag
// past 4 pt moves the block or, from 12 pt at either end, resizes it, and
// reports once on release; a double click asks for the range's editor. The
// zoom lane also shades what is not zoomed. Blocks later in the list lie on
// top and take presses first.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "Editor/SpanLaneGeometry.h"
#include "Editor/TimelinePointer.h"
#include "Editor/TimelineViewport.h"
#include "Model/Uuid.h"

namespace RangeLaneGeometry {
// A range block is a span block: the same drag kinds, drag state and span,
// with a wider minimum, its own distances and reports clamped to the
// timeline.
using SpanLaneGeometry::DragKind;
using SpanLaneGeometry::DragState;
using Block = SpanLaneGeometry::Span;
inline constexpr double minimumWidth = 28;
inline constexpr double dragThreshold = 4;
inline constexpr double zoneWidth = 12;

// The block of the range [start, end] in a lane `laneWidth` wide, with the
// drag preview when `drag` is this range's.
Block block(double start, double end, const TimelineViewport& viewport, double laneWidth,
    const std::optional<DragState>& drag, const Uuid& id);
inline double handleWidth(double drawnWidth)
{
    return drawnWidth > 60 ? 12 : 6;
}
// The drag a press `p` points from the block's x starts.
DragKind dragKindAt(double p, double drawnWidth);
struct Report {
    DragKind kind;
    double time; // new start (move, start resize) or new end
};
// What a drag released after `translation` points reports: moves and start
// resizes not before 0, end resizes not after the timeline; none in an empty
// lane or window.
std::optional<Report> released(
    DragKind kind, double start, double end, double translation, double laneWidth, const TimelineViewport& viewport);
// "2×" for speeds within 0.01 of a whole number, else two significant digits
// with the multiplication sign ("1.5×", "0.25×").
QString formatSpeed(double speed);
} // namespace RangeLaneGeometry

class TimelineRangeLane : public QWidget {
    Q_OBJECT
public:
    enum class Kind { zoom, speed };
    struct Item {
        Uuid id;
        double start = 0;
        double end = 0;
        bool enabled = true;
        double value = 1; // scale or speed
        friend bool operator==(const Item&, const Item&) = default;
    };

    explicit TimelineRangeLane(Kind kind, QWidget* parent = nullptr);

    void setItems(
        const std::vector<Item>& items, const TimelineViewport& viewport, const std::optional<Uuid>& selectedId);
    std::function<void(const std::optional<Uuid>&)> onSelect;
    std::function<void(const Uuid&, double)> onMove;
    std::function<void(const Uuid&, std::optional<double>, std::optional<double>)> onResize;
    std::function<void(const Uuid&)> onOpenEditor;

    const std::vector<Item>& items() const { return m_items; }
    const std::optional<RangeLaneGeometry::DragState>& dragState() const { return m_drag; }
    // The block's drawn rectangle.
    QRectF blockRect(const Item& item) const;
    // The label text of a block ("1.5x" for zoom, "2×" for speed).
    QString label(const Item& item) const;
    // The label shows on blocks wider than this.
    double labelMinimumWidth() const { return m_kind == Kind::zoom ? 40 : 36; }
    bool holdsCursor() const { return m_hoverCursor.isShown() || m_dragCursor.isShown(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const Item* itemAt(QPointF at) const;
    const Item* itemById(const Uuid& id) const;
    void refreshHover(QPointF at);

    Kind m_kind;
    std::vector<Item> m_items;
    TimelineViewport m_viewport;
    std::optional<Uuid> m_selectedId;
    std::optional<RangeLaneGeometry::DragState> m_drag;
    // The press: on which block (none: the empty lane), where, and the
    // block's geometry then.
    TimelinePointer::DragRecognizer m_recognizer { RangeLaneGeometry::dragThreshold,
        TimelinePointer::DragRecognizer::Axis::horizontal };
    std::optional<Uuid> m_pressedId;
    RangeLaneGeometry::Block m_pressBlock;
    TimelinePointer::CursorSlot m_hoverCursor;
    TimelinePointer::CursorSlot m_dragCursor;
};
