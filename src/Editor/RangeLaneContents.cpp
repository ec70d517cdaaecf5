/*
 * Shows a timeline lane of zoom or speed ranges, with a popover to edit one range and, for zoom
 * lanes, a context menu. setLane keeps a copy of the lane's record and hands its ranges to the
 * child lane widget as uniform items. Gestures on that widget, the popover's controls and the menu
 * all end in the record's callbacks; the stored record itself changes only through setLane.
 * Popover handlers look the callbacks up in the stored record when they fire, whereas menu actions
 * carry their own copy of the lane.
 */
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "Editor/RangeLaneContents.h"
#include "Editor/TimelinePaint.h"
#include "Editor/TimelinePopover.h"

namespace {
// Flattens either kind of record into the one item shape the lane widget takes. The last field
// holds the scale or the speed, which makeEditor later reads back as the item's value. A record of
// any other kind gives an empty list.
std::vector<TimelineRangeLane::Item> itemsOf(const AutomationLaneContent& record)
{
    std::vector<TimelineRangeLane::Item> items;
    if (const auto* zoom = std::get_if<ZoomAutomationLane>(&record))
        for (const auto& r : zoom->zoomRanges)
            items.push_back({ r.id, r.start, r.end, r.enabled, r.scale });
    if (const auto* speed = std::get_if<SpeedAutomationLane>(&record))
        for (const auto& r : speed->speedRanges)
            items.push_back({ r.id, r.start, r.end, r.enabled, r.speed });
    return items;
}

// Runs the zoom or the speed record's callback, whichever kind the lane holds.
template <class ZoomCallback, class SpeedCallback, class... Args>
void callRangeLane(const AutomationLaneContent& record, ZoomCallback ZoomAutomationLane::*onZoom,
    SpeedCallback SpeedAutomationLane::*onSpeed, const Args&... args)
{
    // The callback is picked by pointer to member, so one call site serves both kinds. A callback
    // that is not set is skipped.
    if (const auto* zoom = std::get_if<ZoomAutomationLane>(&record); zoom && zoom->*onZoom)
        (zoom->*onZoom)(args...);
    if (const auto* speed = std::get_if<SpeedAutomationLane>(&record); speed && speed->*onSpeed)
        (speed->*onSpeed)(args...);
}
} // namespace

// Builds the menu for a click at `x` in a lane `width` wide: entries for the range under it, or an
// add entry on empty space, then the regenerate entry in both cases. The actions copy the lane and
// the id or time, so they do not depend on the caller's record staying unchanged.
std::optional<std::vector<LaneMenuItem>> zoomLaneMenu(const ZoomAutomationLane& lane, const TimelineViewport& viewport,
    double width, double x, const std::function<void(const Uuid&)>& editScale)
{
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values; without a width or a visible duration, x and time cannot be converted.
    if (!(width > 0) || !(viewport.visibleDuration > 0))
        return std::nullopt;
    std::vector<LaneMenuItem> items;
    const TimelineZoomRange* under = nullptr;
    for (const TimelineZoomRange& range : lane.zoomRanges) {
        // Both ends count as inside, so where two ranges meet at the same x the first in list
        // order is taken.
        if (viewport.xForTime(range.start, width) <= x && x <= viewport.xForTime(range.end, width)) {
            under = &range;
            break;
        }
    }
    if (under) {
        const Uuid id = under->id;
        items.push_back({ QStringLiteral("Edit Scale..."), [lane, id, editScale] {
                             if (lane.onSelectZoomRange)
                                 lane.onSelectZoomRange(id);
                             if (editScale)
                                 editScale(id);
                         } });
        items.push_back({});
        items.push_back({ QStringLiteral("Delete Range"), [lane, id] {
                             if (lane.onDeleteZoomRange)
                                 lane.onDeleteZoomRange(id);
                         } });
        items.push_back(
            { under->enabled ? QStringLiteral("Disable Range") : QStringLiteral("Enable Range"), [lane, id] {
                 if (lane.onToggleZoomRangeEnabled)
                     lane.onToggleZoomRangeEnabled(id);
             } });
    } else {
        // The time is fixed when the menu is built, from the click position, and kept within what
        // the viewport allows.
        const double t = viewport.clampedTime(viewport.timeForX(x, width));
        items.push_back({ QStringLiteral("Add Zoom Range"), [lane, t] {
                             if (lane.onAddZoomRange)
                                 lane.onAddZoomRange(t);
                         } });
    }
    items.push_back({});
    items.push_back({ QStringLiteral("Regenerate All Zooms"), [lane] {
                         if (lane.onRegenerateZoomRanges)
                             lane.onRegenerateZoomRanges();
                     } });
    return items;
}

// Blocks until the menu closes, then runs the chosen item's action; dismissing the menu runs
// nothing.
void popUpLaneMenu(const std::vector<LaneMenuItem>& items, QWidget* parent, const QPoint& globalPosition)
{
    // A menu per click; its actions capture the id or time they act on.
    QMenu menu(parent);
    // Each entry carries its index in `items`, separators included: for add, separator,
    // regenerate, the last one carries 2. The lookup after exec relies on this.
    for (const LaneMenuItem& item : items) {
        if (item.isSeparator())
            menu.addSeparator();
        else
            menu.addAction(item.title)->setData(QVariant::fromValue(&item - items.data()));
    }
    if (QAction* chosen = menu.exec(globalPosition))
        items[std::size_t(chosen->data().toLongLong())].action();
}

RangeLaneContent::RangeLaneContent(TimelineRangeLane::Kind kind, QWidget* parent)
    : TrackLaneContentView(parent)
    , m_kind(kind)
{
    m_lane = new TimelineRangeLane(kind, this);
    // The handlers read m_record when they fire, so setLane can swap the record without wiring
    // them again.
    m_lane->onSelect = [this](const std::optional<Uuid>& id) {
        callRangeLane(m_record, &ZoomAutomationLane::onSelectZoomRange, &SpeedAutomationLane::onSelectSpeedRange, id);
    };
    m_lane->onMove = [this](const Uuid& id, double t) {
        callRangeLane(m_record, &ZoomAutomationLane::onMoveZoomRange, &SpeedAutomationLane::onMoveSpeedRange, id, t);
    };
    m_lane->onResize = [this](const Uuid& id, std::optional<double> start, std::optional<double> end) {
        callRangeLane(
            m_record, &ZoomAutomationLane::onResizeZoomRange, &SpeedAutomationLane::onResizeSpeedRange, id, start, end);
    };
    m_lane->onOpenEditor = [this](const Uuid& id) { startEditing(id); };
}

RangeLaneContent::~RangeLaneContent()
{
    // The dismissal handler writes to this object, so it is taken off before the popover is
    // destroyed.
    if (m_popover)
        m_popover->setOnDismissed(nullptr);
    delete m_popover;
}

void RangeLaneContent::setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport)
{
    m_record = lane;
    m_viewport = viewport;
    std::optional<Uuid> selected;
    if (const auto* zoom = std::get_if<ZoomAutomationLane>(&lane))
        selected = zoom->selectedZoomRangeId;
    if (const auto* speed = std::get_if<SpeedAutomationLane>(&lane))
        selected = speed->selectedSpeedRangeId;
    m_lane->setItems(itemsOf(lane), viewport, selected);
}

void RangeLaneContent::resizeEvent(QResizeEvent*)
{
    m_lane->setGeometry(rect());
}

// The id has to be stored first, since openPopover finds its range through it.
void RangeLaneContent::startEditing(const Uuid& id)
{
    m_editingRangeId = id;
    openPopover();
}

void RangeLaneContent::openPopover()
{
    if (m_popover) {
        // Closing the old popover with its handler in place could reset m_editingRangeId, which by
        // now names the range about to be opened.
        m_popover->setOnDismissed(nullptr);
        m_popover->close();
    }
    if (!m_editingRangeId)
        return;
    const TimelineRangeLane::Item* item = nullptr;
    for (const auto& candidate : m_lane->items())
        if (candidate.id == *m_editingRangeId)
            item = &candidate;
    // The id may name a range the lane no longer has; then no popover opens.
    if (!item)
        return;
    auto* popover = new TimelinePopover(makeEditor(*item), this);
    popover->setOnDismissed([this] { m_editingRangeId.reset(); });
    m_popover = popover;
    // toAlignedRect rounds outwards, so the anchor covers the whole block.
    popover->showAt(m_lane, m_lane->blockRect(*item).toAlignedRect());
}

// Builds the popover's content without a parent; openPopover passes it to the TimelinePopover. The
// handlers capture a copy of the id rather than the item, which belongs to the lane's list and can
// be replaced by setLane while the popover is open.
QWidget* RangeLaneContent::makeEditor(const TimelineRangeLane::Item& item)
{
    const bool zoom = m_kind == TimelineRangeLane::Kind::zoom;
    const Uuid id = item.id;
    auto* editor = new QWidget;
    editor->setFixedWidth(zoom ? 200 : 220);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* title = new QLabel(zoom ? QStringLiteral("Zoom Range") : QStringLiteral("Speed Range"), editor);
    title->setFont(TimelinePaint::systemFont(13, QFont::Bold));
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(zoom ? QStringLiteral("Scale") : QStringLiteral("Speed"), editor);
    auto* slider = new QSlider(Qt::Horizontal, editor);
    slider->setObjectName(QStringLiteral("valueSlider"));
    // Hundredths: 1…3 for a scale, 0.25…4 for a speed.
    slider->setRange(zoom ? 100 : 25, zoom ? 300 : 400);
    // A value of 1.25 becomes 125. QSlider limits it to the range set above, so a speed of 5 would
    // put the handle at 400 while the readout still starts from the item's own value. Nothing is
    // connected yet, so this commits nothing.
    slider->setValue(int(std::lround(item.value * 100)));
    auto* readout = new QLabel(editor);
    readout->setObjectName(QStringLiteral("valueReadout"));
    readout->setFont(TimelinePaint::monoFont(11));
    readout->setFixedWidth(zoom ? 36 : 44);
    // A scale has one decimal, as in "1.5x"; a speed has two significant digits, so 0.25 gives
    // "0.25x", 4 gives "4x" and 1.75 gives "1.8x".
    auto format = [zoom](double v) { return zoom ? QString::asprintf("%.1fx", v) : QString::asprintf("%.2gx", v); };
    readout->setText(format(item.value));
    label->setFixedWidth(zoom ? 34 : 40);
    slider->setFixedWidth(zoom ? 66 : 80);
    row->addWidget(label);
    row->addWidget(slider);
    row->addWidget(readout);
    row->addStretch(1);
    column->addLayout(row);
    QObject::connect(
        slider, &QSlider::valueChanged, readout, [readout, format](int v) { readout->setText(format(v / 100.0)); });
    // The level is committed once, when the slider is let go (or a key step ends).
    auto commit = [this, id, slider, zoom] {
        // Read when the commit runs, not when it is requested, which the queued call below depends
        // on.
        const double value = slider->value() / 100.0;
        if (zoom) {
            if (const auto* lane = std::get_if<ZoomAutomationLane>(&m_record); lane && lane->onUpdateZoomRangeScale)
                lane->onUpdateZoomRangeScale(id, value);
        } else if (const auto* lane = std::get_if<SpeedAutomationLane>(&m_record);
                   lane && lane->onUpdateSpeedRangeSpeed) {
            lane->onUpdateSpeedRangeSpeed(id, value);
        }
    };
    QObject::connect(slider, &QSlider::sliderReleased, editor, commit);
    // Qt emits actionTriggered before the slider takes its new value, so the commit is queued to
    // run once the value is in place. While the handle is held down nothing is queued, because
    // sliderReleased commits the drag.
    QObject::connect(slider, &QSlider::actionTriggered, editor, [slider, commit](int) {
        if (!slider->isSliderDown())
            QMetaObject::invokeMethod(slider, commit, Qt::QueuedConnection);
    });
    auto* enabled = new QCheckBox(QStringLiteral("Enabled"), editor);
    enabled->setChecked(item.enabled);
    // clicked comes from the user, not from setChecked, so filling in the initial state toggles
    // nothing. The callback receives just the id, not the new state.
    QObject::connect(enabled, &QCheckBox::clicked, editor, [this, id] {
        callRangeLane(m_record, &ZoomAutomationLane::onToggleZoomRangeEnabled,
            &SpeedAutomationLane::onToggleSpeedRangeEnabled, id);
    });
    column->addWidget(enabled);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* remove = new QPushButton(QStringLiteral("Delete"), editor);
    QPalette palette = remove->palette();
    palette.setColor(QPalette::ButtonText, TimelinePaint::color(this, "systemRedText"));
    remove->setPalette(palette);
    QObject::connect(remove, &QPushButton::clicked, editor, [this, id] {
        callRangeLane(m_record, &ZoomAutomationLane::onDeleteZoomRange, &SpeedAutomationLane::onDeleteSpeedRange, id);
        // Cleared by hand, because the dismissal handler that normally does it is removed before
        // the popover closes.
        m_editingRangeId.reset();
        if (m_popover) {
            m_popover->setOnDismissed(nullptr);
            m_popover->close();
        }
    });
    buttons->addWidget(remove);
    column->addLayout(buttons);
    return editor;
}

// Gives no menu for a lane that is not a zoom lane. Its edit entry leads back into startEditing,
// so menu and lane widget open the same popover.
std::optional<std::vector<LaneMenuItem>> RangeLaneContent::menuAt(double x)
{
    const auto* zoom = std::get_if<ZoomAutomationLane>(&m_record);
    if (!zoom)
        return std::nullopt;
    return zoomLaneMenu(*zoom, m_viewport, width(), x, [this](const Uuid& id) { startEditing(id); });
}

void RangeLaneContent::contextMenuEvent(QContextMenuEvent* event)
{
    // The lane widget fills this one from its left edge, so the event's x serves as the lane's x
    // unchanged.
    const auto items = menuAt(event->pos().x());
    if (!items) {
        // An ignored event is passed on by Qt to the parent widget, which can then offer a menu of
        // its own.
        event->ignore();
        return;
    }
    popUpLaneMenu(*items, this, event->globalPos());
}
