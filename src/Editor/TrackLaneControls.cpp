/*
 * Turns a lane record into a list of control descriptions, and that list into widgets.
 * laneControls picks the descriptions by the lane's type, with callbacks and selected ids copied
 * into the actions. makeLaneControlsRow builds a button or spinner for each description, and
 * updateLaneControlsRow later pours fresh descriptions into the same widgets when the shapes
 * match. When it returns false, the row has to be built anew.
 */
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include "Editor/TimelinePaint.h"
#include "Editor/TrackLaneControls.h"
#include "Platform/Ui/Icons.h"

namespace {

// Calls `callback` with `args` when it is present.
template <class Callback, class... Args> std::function<void()> call(const Callback& callback, Args... args)
{
    // The callback and its arguments are captured by copy, so the action does not depend on the
    // lane record staying alive.
    return [callback, args...] {
        if (callback)
            callback(args...);
    };
}
// The same with the record's selected id, only while one is present.
template <class Callback> std::function<void()> callWithSelection(const Callback& callback, const OptionalUuid& id)
{
    // The id is the selection at the time the description was made. A new selection therefore
    // needs a new description, even when the button looks the same.
    return [callback, id] {
        if (callback && id)
            callback(*id);
    };
}

LaneControl icon(const char* symbol, int points, const char* help, bool enabled, std::function<void()> action)
{
    return { LaneControl::Kind::icon, QString::fromLatin1(symbol), points, QString::fromUtf8(help), enabled,
        std::move(action) };
}

// Works for any range type with an id and an enabled flag. `kind` only fills the help texts:
// "zoom" gives "Add zoom range at playhead".
template <class Range>
std::vector<LaneControl> rangeControls(const std::vector<Range>& ranges, const OptionalUuid& selected, const char* kind,
    const std::function<void()>& add, const LaneCallback<Uuid>& remove, const LaneCallback<Uuid>& toggle)
{
    const QByteArray k(kind);
    const bool enabled = selectedRangeIsEnabled(ranges, selected);
    // The joined QByteArray temporaries live until the end of the full expression, and icon()
    // copies their text into a QString before that. Without a selection, `enabled` is true, so the
    // open eye is shown on a disabled button.
    return {
        icon("plus", 10, QByteArray("Add " + k + " range at playhead").constData(), true, add),
        icon("trash", 9, QByteArray("Delete selected " + k + " range").constData(), selected.has_value(),
            callWithSelection(remove, selected)),
        icon(enabled ? "eye" : "eye.slash", 9, QByteArray("Toggle " + k + " range enabled").constData(),
            selected.has_value(), callWithSelection(toggle, selected)),
    };
}

// The visitor for the lane variant, with one overload per kind of lane. std::visit needs a match
// for every alternative, so a new lane type without an overload here does not compile.
struct ControlsOf {
    std::vector<LaneControl> operator()(const ZoomAutomationLane& lane) const
    {
        return rangeControls(lane.zoomRanges, lane.selectedZoomRangeId, "zoom", call(lane.onAddZoomRangeAtPlayhead),
            lane.onDeleteZoomRange, lane.onToggleZoomRangeEnabled);
    }
    std::vector<LaneControl> operator()(const SpeedAutomationLane& lane) const
    {
        return rangeControls(lane.speedRanges, lane.selectedSpeedRangeId, "speed", call(lane.onAddSpeedRangeAtPlayhead),
            lane.onDeleteSpeedRange, lane.onToggleSpeedRangeEnabled);
    }
    std::vector<LaneControl> operator()(const CameraPiPAutomationLane& lane) const
    {
        return { icon("plus", 10, "Add keyframe at playhead", true, call(lane.onAddKeyframeAtPlayhead)),
            icon("trash", 9, "Delete selected keyframe", lane.selectedKeyframeId.has_value(),
                callWithSelection(lane.onDeleteKeyframe, lane.selectedKeyframeId)) };
    }
    std::vector<LaneControl> operator()(const VolumeAutomationLane& lane) const
    {
        return { icon("plus", 10, "Add volume keyframe at playhead", true, call(lane.onAddKeyframeAtPlayhead)),
            icon("trash", 9, "Delete selected keyframe", lane.selectedKeyframeId.has_value(),
                callWithSelection(lane.onDeleteKeyframe, lane.selectedKeyframeId)) };
    }
    std::vector<LaneControl> operator()(const AnnotationAutomationLane& lane) const
    {
        return { icon("plus", 10, "Add annotation at playhead (use draw tools in inspector)", true,
                     call(lane.onAddAnnotationAtPlayhead)),
            icon("trash", 9, "Delete selected annotation", lane.selectedAnnotationId.has_value(),
                callWithSelection(lane.onDeleteAnnotation, lane.selectedAnnotationId)) };
    }
    std::vector<LaneControl> operator()(const SubtitleAutomationLane& lane) const
    {
        if (lane.isGenerating) {
            // Converting NaN or infinity to an integer is undefined, so such progress counts as 0.
            // The cast drops the fraction: 0.429 shows as 42%.
            const double percent = std::isfinite(lane.generationProgress) ? lane.generationProgress * 100 : 0;
            return { { LaneControl::Kind::spinner, {}, 0,
                QStringLiteral("Generating subtitles – %1%").arg(static_cast<long long>(percent)), true, {} } };
        }
        // The order of the cases matters: a running generation shows the spinner even when the
        // lane already has subtitles, and the text button appears only for an empty, idle lane.
        if (lane.subtitles.empty())
            return { { LaneControl::Kind::generateText, {}, 9, QStringLiteral("Generate subtitles from audio"), true,
                call(lane.onGenerateSubtitles) } };
        // Same as icon() at 9 pt except for the kind, which is what gives the button its larger
        // size in sizeHint().
        auto subtitleIcon = [](const char* symbol, const char* help, bool enabled, std::function<void()> action) {
            LaneControl control = icon(symbol, 9, help, enabled, std::move(action));
            control.kind = LaneControl::Kind::subtitleIcon;
            return control;
        };
        return { subtitleIcon("arrow.clockwise", "Regenerate subtitles", true, call(lane.onGenerateSubtitles)),
            subtitleIcon("trash", "Delete selected subtitle", lane.selectedSubtitleId.has_value(),
                callWithSelection(lane.onDeleteSubtitle, lane.selectedSubtitleId)),
            subtitleIcon("xmark.bin", "Delete all subtitles", true, call(lane.onDeleteAllSubtitles)) };
    }
    std::vector<LaneControl> operator()(const KeystrokeAutomationLane& lane) const
    {
        return { icon("trash", 9, "Delete selected keystroke", lane.selectedKeystrokeId.has_value(),
                     callWithSelection(lane.onDeleteKeystroke, lane.selectedKeystrokeId)),
            icon("xmark.bin", 9, "Delete all keystrokes", !lane.keystrokeEvents.empty(),
                call(lane.onDeleteAllKeystrokes)) };
    }
    std::vector<LaneControl> operator()(const NoAutomationLane&) const { return {}; }
};

// One flag for all spinners in the process; they read it when shown and on each timer tick.
bool frozenSpinners = false;

} // namespace

std::vector<LaneControl> laneControls(const AutomationLaneContent& lane)
{
    return std::visit(ControlsOf {}, lane);
}

LaneControlButton::LaneControlButton(const LaneControl& control, QWidget* parent)
    : QAbstractButton(parent)
    , m_control(control)
{
    setToolTip(control.help);
    setEnabled(control.enabled);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // The size is fixed once, from the first control's kind. setControl does not compute it again,
    // which is why updateLaneControlsRow refuses a change of kind.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the action may refresh the lane, which replaces this
        // button's control while the action runs.
        if (const auto action = m_control.action)
            action();
    });
}

void LaneControlButton::setControl(const LaneControl& control)
{
    // Compare before assigning, or the old look is lost. Equality leaves the action out, so the
    // control is stored in either case: after a move from one selected range to another the button
    // may look the same, yet its action must carry the new id.
    const bool looksSame = control == m_control;
    m_control = control;
    setToolTip(control.help);
    setEnabled(control.enabled);
    if (!looksSame)
        update();
}

QSize LaneControlButton::sizeHint() const
{
    switch (m_control.kind) {
    case LaneControl::Kind::subtitleIcon:
        return { 18, 18 };
    case LaneControl::Kind::generateText: {
        // The button is as wide as its text plus 4 pt on either side. The font must match the one
        // paintEvent uses, or the text no longer fits the measured box.
        const QFontMetrics metrics(TimelinePaint::systemFont(9, QFont::DemiBold));
        return { metrics.horizontalAdvance(QStringLiteral("Generate")) + 8, metrics.height() + 4 };
    }
    default:
        return { 14, 14 };
    }
}

void LaneControlButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 3, 3);
    const bool text = m_control.kind == LaneControl::Kind::generateText;
    const QColor fill
        = text ? TimelinePaint::color(this, "systemCyan", 0.3) : TimelinePaint::color(this, "systemGray", 0.3);
    painter.fillPath(shape, isDown() ? fill.darker(130) : fill);
    const QColor label = TimelinePaint::color(this, "labelColor");
    if (text) {
        painter.setFont(TimelinePaint::systemFont(9, QFont::DemiBold));
        painter.setPen(label);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Generate"));
        return;
    }
    // The symbol is rendered at twice its drawn size to stay sharp on dense screens: 10 pt gives
    // an 11-pt square filled from a 22-pixel request, centred 1.5 pt from the edges of a 14-pt
    // button.
    const int side = m_control.pointSize + 1;
    const QImage image = Icons::symbolImage(m_control.symbol, side * 2, label);
    const QRectF target((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.drawImage(target, image);
}

TimelineSpinner::TimelineSpinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void TimelineSpinner::setAnimationsFrozen(bool frozen)
{
    frozenSpinners = frozen;
}

void TimelineSpinner::showEvent(QShowEvent*)
{
    // An m_timer of 0 means no timer runs; the check keeps a repeated show from starting a second
    // one and losing the first one's id.
    if (!frozenSpinners && !m_timer)
        m_timer = startTimer(50);
}

void TimelineSpinner::hideEvent(QHideEvent*)
{
    // A hidden spinner uses no timer; the angle is kept, so the arc goes on from where it stopped.
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void TimelineSpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer)
        return;
    // A spinner that was already turning when the flag was set stops here, at its next tick,
    // without moving. Clearing the flag does not restart it; that takes another show event.
    if (frozenSpinners) {
        killTimer(m_timer);
        m_timer = 0;
        return;
    }
    // 30° every 50 ms makes a full turn in 12 ticks, about 0.6 s.
    m_angle = (m_angle + 30) % 360;
    update();
}

void TimelineSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-pt pen reaches 1 pt beyond the ring's path, so the inset of 1.5 pt keeps the stroke
    // inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(TimelinePaint::color(this, "systemGray", 0.3), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(TimelinePaint::color(this, "secondaryLabelColor"), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 is the top,
    // and subtracting the angle turns the arc clockwise: at m_angle 30 it starts at 60° and sweeps
    // 100° clockwise to −40°.
    painter.drawArc(ring, (90 - m_angle) * 16, -100 * 16);
}

QWidget* makeLaneControlsRow(const std::vector<LaneControl>& controls, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const LaneControl& control : controls) {
        if (control.kind == LaneControl::Kind::spinner) {
            auto* spinner = new TimelineSpinner(12, row);
            spinner->setToolTip(control.help);
            layout->addWidget(spinner);
        } else {
            layout->addWidget(new LaneControlButton(control, row));
        }
    }
    return row;
}

bool updateLaneControlsRow(QWidget* row, const std::vector<LaneControl>& controls)
{
    QLayout* layout = row ? row->layout() : nullptr;
    // A null row fails here, so a caller that has no row yet takes the same path as one whose row
    // no longer fits. An empty row matches an empty list.
    if (!layout || layout->count() != int(controls.size()))
        return false;
    // The first pass only checks and the second only writes, so a mismatch in the last control
    // cannot leave the earlier ones half updated.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* widget = layout->itemAt(int(i))->widget();
        const bool spinner = controls[i].kind == LaneControl::Kind::spinner;
        if (spinner ? !qobject_cast<TimelineSpinner*>(widget) : !qobject_cast<LaneControlButton*>(widget))
            return false;
        // The cast relies on the qobject_cast above having succeeded. Kinds must match because an
        // existing button keeps its fixed size.
        if (!spinner && static_cast<LaneControlButton*>(widget)->control().kind != controls[i].kind)
            return false;
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* widget = layout->itemAt(int(i))->widget();
        if (auto* button = qobject_cast<LaneControlButton*>(widget))
            button->setControl(controls[i]);
        else
            widget->setToolTip(controls[i].help);
    }
    return true;
}
