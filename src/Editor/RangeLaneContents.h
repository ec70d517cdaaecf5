// The zoom and speed lanes' contents: the range lane, its edit popover
// (scale or speed slider that commits on release, the enabled check box,
// "Delete") and, in the zoom lane, the right-click menu. A request from the
// menu to edit a range's scale opens that range's popover.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "Editor/TimelinePopover.h"
#include "Editor/TimelineRangeLane.h"
#include "Editor/TrackRowView.h"

// One entry of a lane's right-click menu: a title and its action, or a
// separator (empty title).
struct LaneMenuItem {
    QString title;
    std::function<void()> action;
    bool isSeparator() const { return title.isEmpty(); }
};

// The zoom lane's menu for a right click at `x` in a lane `width` wide: over
// a range (its true extent, first in list order) "Edit Scale...", a
// separator, "Delete Range", "Disable Range" or "Enable Range"; elsewhere
// "Add Zoom Range" at the time there; then a separator and "Regenerate All
// Zooms". None in an empty lane or window.
std::optional<std::vector<LaneMenuItem>> zoomLaneMenu(const ZoomAutomationLane& lane, const TimelineViewport& viewport,
    double width, double x, const std::function<void(const Uuid&)>& editScale);

// Pops `items` up at the pointer; the actions run after the menu closes.
void popUpLaneMenu(const std::vector<LaneMenuItem>& items, QWidget* parent, const QPoint& globalPosition);

class RangeLaneContent : public TrackLaneContentView {
    Q_OBJECT
public:
    RangeLaneContent(TimelineRangeLane::Kind kind, QWidget* parent);
    ~RangeLaneContent() override;

    void setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport) override;
    TimelineRangeLane* lane() const { return m_lane; }
    // Opens the edit popover of range `id` (a double click or the menu).
    void startEditing(const Uuid& id);
    const std::optional<Uuid>& editingRangeId() const { return m_editingRangeId; }
    TimelinePopover* popover() const { return m_popover; }
    // The menu a right click at `x` would show (zoom lane only).
    std::optional<std::vector<LaneMenuItem>> menuAt(double x);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void openPopover();
    QWidget* makeEditor(const TimelineRangeLane::Item& item);

    TimelineRangeLane::Kind m_kind;
    TimelineRangeLane* m_lane = nullptr;
    AutomationLaneContent m_record = NoAutomationLane {};
    TimelineViewport m_viewport;
    std::optional<Uuid> m_editingRangeId;
    QPointer<TimelinePopover> m_popover;
};
