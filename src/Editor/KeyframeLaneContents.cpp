/*
 * Draws and edits the keyframes of one timeline automation lane, holding either camera positions
 * or volume levels. The kind given at construction splits the mouse handling: a camera lane passes
 * presses, drags and hovers to m_seek, while a volume lane runs its own press, move and release
 * state. In both, m_dragId and the drag offsets shift the painting until the release reports the
 * result through the lane's callbacks. setLane replaces the record and viewport that painting, hit
 * tests, menus and popovers read. The popover belongs to m_editingId, which can outlive it so that
 * editing resumes when a keyframe comes back.
 */
#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "Editor/KeyframeLaneContents.h"
#include "Editor/TimelinePaint.h"
#include "Editor/TimelinePopover.h"
#include "Editor/TimelineTexts.h"
#include "Editor/TrackKeyframeMarks.h"
#include "Platform/Ui/Icons.h"

// Maps a level from 0 to 2 onto the lane's height with 6 points kept free at each edge, louder
// being higher. With h = 60, level 0 gives 48 * 1 + 6 = 54, level 1 gives 30 and level 2 gives 6.
// The drag in mouseMoveEvent uses the inverse of this scale, so the two must change together.
double volumeLevelY(double level, double h)
{
    return (h - 12) * (1 - 0.5 * level) + 6;
}

// Gives the point where a keyframe is drawn, with the drag offsets added only for the one being
// dragged. The curve and the diamonds both use it, so the line keeps running through the marks
// during a drag.
QPointF volumeKeyframePoint(const TimelineVolumeKeyframe& k, const TimelineViewport& viewport, const QSizeF& size,
    const std::optional<Uuid>& dragId, double dragOffset, double dragLevelOffset)
{
    double x = viewport.xForTime(k.time, size.width());
    double level = k.volume;
    if (dragId && *dragId == k.id) {
        x += dragOffset;
        // Clamped so that a drag beyond the lane's edge stops at silence or at double level, as
        // the release does.
        level = std::clamp(level + dragLevelOffset, 0.0, 2.0);
    }
    return QPointF(x, volumeLevelY(level, size.height()));
}

// Builds the line through all keyframes. Fewer than two give an empty path, so a single keyframe
// shows only its diamond.
QPainterPath volumeCurve(const std::vector<TimelineVolumeKeyframe>& keyframes, const TimelineViewport& viewport,
    const QSizeF& size, const std::optional<Uuid>& dragId, double dragOffset, double dragLevelOffset)
{
    QPainterPath path;
    if (keyframes.size() < 2)
        return path;
    auto point = [&](const TimelineVolumeKeyframe& k) {
        return volumeKeyframePoint(k, viewport, size, dragId, dragOffset, dragLevelOffset);
    };
    // Sorts pointers, which leaves the caller's vector untouched and copies no keyframes. The
    // order follows the stored times and not the drag offset, so a keyframe dragged past its
    // neighbour keeps its place in the line until it is dropped.
    std::vector<const TimelineVolumeKeyframe*> ordered;
    for (const auto& k : keyframes)
        ordered.push_back(&k);
    std::stable_sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->time < b->time; });
    path.moveTo(point(*ordered[0]));
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const QPointF from = point(*ordered[i - 1]);
        const QPointF to = point(*ordered[i]);
        // The curve of a segment belongs to the keyframe on its left; the last keyframe's curve is
        // not used.
        const auto& curve = ordered[i - 1]->outCurve;
        // No curve, or one within 0.001 of (0, 0, 1, 1), counts as straight.
        const bool linear = !curve
            || (std::abs(curve->x1) < 0.001 && std::abs(curve->y1) < 0.001 && std::abs(curve->x2 - 1) < 0.001
                && std::abs(curve->y2 - 1) < 0.001);
        if (linear) {
            path.lineTo(to);
            continue;
        }
        // The control points are fractions of the segment. From (10, 50) to (110, 10) the span is
        // (100, -40), so x1 = 0.4 and y1 = 0.25 put the first control point at (50, 40). A falling
        // or rising segment needs no special case because the span carries its sign.
        const QPointF span = to - from;
        path.cubicTo(from + QPointF(curve->x1 * span.x(), curve->y1 * span.y()),
            from + QPointF(curve->x2 * span.x(), curve->y2 * span.y()), to);
    }
    return path;
}

KeyframeLaneContent::KeyframeLaneContent(Kind kind, QWidget* parent)
    : TrackLaneContentView(parent)
    , m_kind(kind)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover cursor would not
    // react.
    setMouseTracking(true);
}

// Closes the popover with its dismissal handler removed, so that the handler cannot write to
// m_editingId while this object is being destroyed.
KeyframeLaneContent::~KeyframeLaneContent()
{
    closePopover();
}

// The record and viewport are stored first because the seek layer, the repaint and the popover all
// read them. An open popover is left alone, so a lane update does not discard what is being edited
// in it.
void KeyframeLaneContent::setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport)
{
    m_record = lane;
    m_viewport = viewport;
    syncSeekLayer();
    update();
    // A popover whose keyframe came back (redo) opens again at its time.
    if (m_editingId && !m_popover)
        openPopover();
}

// Rebuilds the seek layer's inputs from the current record. In a volume lane no keyframes are
// filled in, since the mouse handlers there do their own hit test.
void KeyframeLaneContent::syncSeekLayer()
{
    TrackSeekLayer::Inputs in;
    in.viewport = m_viewport;
    withCamera([&](const CameraPiPAutomationLane& lane) {
        in.keyframes = lane.keyframes;
        in.onSelectKeyframe = lane.onSelectKeyframe;
    });
    // Looks up m_onSeek when called, so a handler set or replaced later is used without another
    // sync.
    in.onSeek = [this](double t) {
        if (m_onSeek)
            m_onSeek(t);
    };
    in.onDragKeyframeChanged = [this](const Uuid& id, double dx) {
        m_dragId = id;
        m_dragOffset = dx;
        update();
    };
    in.onDragKeyframeEnded = [this](const Uuid& id, double t) {
        m_dragId.reset();
        m_dragOffset = 0;
        update();
        // A click on a keyframe only selects it: a drop at its own time is no
        // move, so its curve and the undo history stay as they are.
        std::optional<double> current;
        withCamera([&](const CameraPiPAutomationLane& lane) {
            for (const auto& k : lane.keyframes)
                if (k.id == id)
                    current = k.time;
        });
        // The comparison is exact: a time that differs at all counts as a move and is reported.
        if (current && *current == t)
            return;
        withCamera([&](const CameraPiPAutomationLane& lane) {
            if (lane.onDragKeyframe)
                lane.onDragKeyframe(id, t);
        });
    };
    m_seek.setInputs(std::move(in));
}

bool KeyframeLaneContent::holdsCursor() const
{
    return m_hoverCursor.isShown() || m_dragCursor.isShown() || m_seek.showsKeyframeCursor()
        || m_seek.holdsDragCursor();
}

// Returns the index of the hit keyframe in the lane's own list, or nothing. Only the horizontal
// position counts, so a press far above or below a diamond still takes it.
std::optional<std::size_t> KeyframeLaneContent::volumeHit(double x) const
{
    std::optional<std::size_t> hit;
    withVolume([&](const VolumeAutomationLane& lane) {
        hit = TimelinePointer::firstKeyframeHit(
            lane.keyframes, [](const TimelineVolumeKeyframe& k) { return k.time; }, m_viewport, width(), x);
    });
    return hit;
}

void KeyframeLaneContent::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    if (m_kind == Kind::camera) {
        if (!m_seek.press(at.x(), width(), rect().contains(at.toPoint())))
            event->ignore();
        return;
    }
    // Positions cannot be turned into times without a width and a visible duration. Written as a
    // negated comparison so that a NaN duration is refused too.
    if (!(width() > 0) || !(m_viewport.visibleDuration > 0)) {
        event->ignore();
        return;
    }
    m_volumePressed = true;
    m_volumePress = at;
    // A press on a keyframe selects it and starts a drag, while a press elsewhere seeks and keeps
    // seeking as the mouse moves. m_volumeSeeking tells the move and release handlers which of the
    // two is running.
    if (const auto hit = volumeHit(at.x())) {
        withVolume([&](const VolumeAutomationLane& lane) {
            const auto& keyframe = lane.keyframes[*hit];
            m_dragCursor.show(Qt::ClosedHandCursor);
            if (lane.onSelectKeyframe)
                lane.onSelectKeyframe(keyframe.id);
            m_dragId = keyframe.id;
            m_dragOffset = 0;
            m_dragLevelOffset = 0;
            // The level at the press is kept because the release adds the drag's offset to it.
            m_volumeStartLevel = keyframe.volume;
        });
        m_volumeSeeking = false;
        return;
    }
    m_dragId.reset();
    m_volumeSeeking = true;
    if (m_onSeek)
        m_onSeek(m_viewport.clampedTime(m_viewport.timeForX(at.x(), width())));
}

void KeyframeLaneContent::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (m_kind == Kind::camera) {
        if (event->buttons() & Qt::LeftButton)
            m_seek.drag(at.x(), width());
        else
            m_seek.hover(at.x(), width(), rect().contains(at.toPoint()));
        return;
    }
    if (!m_volumePressed) {
        if (volumeHit(at.x()))
            m_hoverCursor.show(Qt::PointingHandCursor);
        else
            m_hoverCursor.clear();
        return;
    }
    if (m_volumeSeeking) {
        if (m_onSeek)
            m_onSeek(m_viewport.clampedTime(m_viewport.timeForX(at.x(), width())));
        return;
    }
    // Qt's y grows downwards: up is louder.
    const double usable = height() - 12;
    // Offsets are measured from the press point, so a keyframe grabbed off its centre does not
    // jump. In a lane 60 high, moving up by 12 gives 2 * 12 / 48 = 0.5 of level; a lane of 12 or
    // less has no usable height and leaves the level unchanged.
    m_dragOffset = at.x() - m_volumePress.x();
    m_dragLevelOffset = usable > 0 ? 2 * (m_volumePress.y() - at.y()) / usable : 0;
    update();
}

void KeyframeLaneContent::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    if (m_kind == Kind::camera) {
        m_seek.release(at.x(), width());
        // Hover is evaluated again after the release, because the pointer may now be over another
        // keyframe or outside the lane.
        m_seek.hover(at.x(), width(), rect().contains(at.toPoint()));
        return;
    }
    if (!m_volumePressed)
        return;
    m_volumePressed = false;
    if (m_volumeSeeking) {
        m_volumeSeeking = false;
        return;
    }
    m_dragCursor.clear();
    if (!m_dragId)
        return;
    const double dx = at.x() - m_volumePress.x();
    const double dy = at.y() - m_volumePress.y();
    // Judged by where the button is let go, not by the path taken: a drag that returns to within 2
    // points of its start on both axes changes nothing. A movement of 3 on either axis is enough
    // for a move.
    if (std::abs(dx) <= 2 && std::abs(dy) <= 2) {
        // A click: the keyframe stays the lane's dragged one, without offsets.
        m_dragOffset = 0;
        m_dragLevelOffset = 0;
        update();
        return;
    }
    // The id and level offset are copied and the drag state cleared before the callback, so a lane
    // update made during it is not drawn with the old offsets on top.
    const Uuid id = *m_dragId;
    const double levelOffset = m_dragLevelOffset;
    m_dragId.reset();
    m_dragOffset = 0;
    m_dragLevelOffset = 0;
    update();
    withVolume([&](const VolumeAutomationLane& lane) {
        // The new time starts from the keyframe's own position, not from the press. For a keyframe
        // at x = 100, pressed at 103 and released at 123, dx is 20 and the keyframe lands at 120,
        // not 123. The press position serves only if the keyframe has left the lane meanwhile.
        double keyframeX = m_volumePress.x();
        for (const auto& k : lane.keyframes)
            if (k.id == id)
                keyframeX = m_viewport.xForTime(k.time, width());
        const double t = m_viewport.clampedTime(m_viewport.timeForX(keyframeX + dx, width()));
        const float level = float(std::clamp(double(m_volumeStartLevel) + levelOffset, 0.0, 2.0));
        if (lane.onDragKeyframe)
            lane.onDragKeyframe(id, t, level);
    });
}

// During a drag the pointer may leave the lane while the button is held, so the cursors stay until
// the release.
void KeyframeLaneContent::leaveEvent(QEvent*)
{
    if (!m_volumePressed && !m_seek.isTracking()) {
        m_hoverCursor.clear();
        m_seek.hover(0, width(), false);
    }
}

// A hidden widget may get no release or leave event, so the cursors and the press are given up
// here.
void KeyframeLaneContent::hideEvent(QHideEvent*)
{
    m_hoverCursor.clear();
    m_dragCursor.clear();
    m_seek.reset();
    m_volumePressed = false;
}

// The generic lambda serves both lane types, which must therefore use the same names for their
// keyframes and their jump, delete and add callbacks. No menu makes contextMenuEvent ignore the
// event, which passes it on to the parent.
std::optional<std::vector<LaneMenuItem>> KeyframeLaneContent::menuAt(double x)
{
    auto edit = [this](const Uuid& id) { startEditing(id); };
    const QString editTitle
        = m_kind == Kind::camera ? QStringLiteral("Edit Position...") : QStringLiteral("Edit Volume...");
    std::optional<std::vector<LaneMenuItem>> menu;
    withLane([&](const auto& lane) {
        menu = keyframeLaneMenu(lane.keyframes, m_viewport, width(), x, editTitle, edit, lane.onJumpToKeyframe,
            lane.onDeleteKeyframe, lane.onAddKeyframe);
    });
    return menu;
}

void KeyframeLaneContent::contextMenuEvent(QContextMenuEvent* event)
{
    const auto items = menuAt(event->pos().x());
    if (!items) {
        event->ignore();
        return;
    }
    popUpLaneMenu(*items, this, event->globalPos());
}

// Setting the id first is enough to switch from one keyframe to another: openPopover closes the
// old popover without running its dismissal handler, so the new id survives.
void KeyframeLaneContent::startEditing(const Uuid& id)
{
    m_editingId = id;
    openPopover();
}

// Closes without clearing m_editingId, since the handler that would clear it is removed first.
// Callers that are done with the keyframe must reset the id themselves.
void KeyframeLaneContent::closePopover()
{
    if (m_popover) {
        m_popover->setOnDismissed(nullptr);
        m_popover->close();
    }
}

void KeyframeLaneContent::openPopover()
{
    closePopover();
    if (!m_editingId)
        return;
    QWidget* editor = nullptr;
    double time = 0;
    withLane([&](const auto& lane) {
        // makeEditor is overloaded on the keyframe type, so the lane decides which editor is
        // built. The check on editor stops at the first match, so a repeated id cannot create a
        // second one.
        for (const auto& k : lane.keyframes)
            if (k.id == *m_editingId && !editor) {
                editor = makeEditor(k);
                time = k.time;
            }
    });
    // Without its keyframe (deleted elsewhere, undone) the popover waits.
    if (!editor)
        return;
    auto* popover = new TimelinePopover(editor, this);
    // A dismissal by the user ends the editing, so later lane updates do not open the popover
    // again.
    popover->setOnDismissed([this] { m_editingId.reset(); });
    m_popover = popover;
    const int x = int(std::lround(m_viewport.xForTime(time, width())));
    // Anchored to a one-point rectangle at the keyframe's time, halfway down the lane.
    popover->showAt(this, QRect(x, height() / 2, 1, 1));
}

namespace {
QToolButton* popoverButton(const char* symbol, const char* help, const QColor& color, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::symbol(QString::fromLatin1(symbol), color));
    button->setToolTip(QString::fromLatin1(help));
    button->setAutoRaise(true);
    return button;
}

// The camera's position pad: a 140-pt square whose mark follows a press or
// drag; the position is reported once, when the button is let go.
class PositionPad : public QWidget {
public:
    PositionPad(double x, double y, QWidget* parent)
        : QWidget(parent)
        , m_x(x)
        , m_y(y)
    {
        setFixedSize(140, 140);
    }
    std::function<void(double, double)> onRelease;
    double xValue() const { return m_x; }
    double yValue() const { return m_y; }

protected:
    void mousePressEvent(QMouseEvent* event) override { follow(event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override { follow(event->position()); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        follow(event->position());
        if (onRelease)
            onRelease(m_x, m_y);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(0.5, 0.5, 139, 139), 4, 4);
        painter.fillPath(square, TimelinePaint::withOpacity(Qt::black, 0.3));
        painter.strokePath(square, QPen(TimelinePaint::withOpacity(Qt::white, 0.2), 1));
        painter.setPen(QPen(TimelinePaint::withOpacity(Qt::white, 0.1), 0.5));
        painter.drawLine(QPointF(70, 0), QPointF(70, 140));
        painter.drawLine(QPointF(0, 70), QPointF(140, 70));
        const QPointF centre(m_x * 140, m_y * 140);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TimelinePaint::withOpacity(Qt::black, 0.4));
        painter.drawEllipse(centre, 8, 8);
        painter.setBrush(TimelinePaint::color(this, "systemPurple"));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawEllipse(centre, 7, 7);
    }

private:
    // Turns a point on the pad into fractions from 0 to 1: x = 35 gives 0.25, and a drag past the
    // left edge gives 0, so the mark's centre stays on the pad.
    void follow(QPointF at)
    {
        m_x = std::clamp(at.x() / 140, 0.0, 1.0);
        m_y = std::clamp(at.y() / 140, 0.0, 1.0);
        update();
    }
    double m_x;
    double m_y;
};
} // namespace

QVBoxLayout* KeyframeLaneContent::beginEditor(QWidget* editor, const QString& title, int width)
{
    editor->setFixedWidth(width);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QLabel(title, editor);
    heading->setFont(TimelinePaint::systemFont(13, QFont::Bold));
    column->addWidget(heading);
    return column;
}

// Adds the button row both editors share. The connections use the editor as their context, so they
// end with it, and apply carries the part that differs between position and volume.
void KeyframeLaneContent::finishEditor(
    QWidget* editor, QVBoxLayout* column, const Uuid& id, const std::function<void()>& apply)
{
    auto* row = new QHBoxLayout;
    const QColor label = TimelinePaint::color(this, "labelColor");
    auto* applyButton = popoverButton("checkmark.circle", "Apply", label, editor);
    auto* jump = popoverButton("arrow.right.to.line", "Jump to", label, editor);
    auto* remove = popoverButton("trash", "Delete", TimelinePaint::color(this, "systemRed"), editor);
    row->addWidget(applyButton);
    row->addWidget(jump);
    row->addStretch(1);
    row->addWidget(remove);
    column->addLayout(row);
    auto doApply = [this, apply] {
        apply();
        // Reset before closing because closePopover skips the dismissal handler. Left set, the id
        // would make the next setLane open the popover again.
        m_editingId.reset();
        closePopover();
    };
    QObject::connect(applyButton, &QToolButton::clicked, editor, doApply);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), editor);
    QObject::connect(shortcut, &QShortcut::activated, editor, doApply);
    // Jumping leaves the popover open, unlike applying and deleting.
    QObject::connect(jump, &QToolButton::clicked, editor, [this, id] {
        withLane([&](const auto& lane) {
            if (lane.onJumpToKeyframe)
                lane.onJumpToKeyframe(id);
        });
    });
    QObject::connect(remove, &QToolButton::clicked, editor, [this, id] {
        withLane([&](const auto& lane) {
            if (lane.onDeleteKeyframe)
                lane.onDeleteKeyframe(id);
        });
        // Forgetting the id here also means that undoing this deletion does not bring the popover
        // back.
        m_editingId.reset();
        closePopover();
    });
}

QWidget* KeyframeLaneContent::makeEditor(const TimelineCameraPiPEvent& keyframe)
{
    const Uuid id = keyframe.id;
    auto* editor = new QWidget;
    QVBoxLayout* column = beginEditor(editor, QStringLiteral("Keyframe Position"), 180);
    auto* pad = new PositionPad(keyframe.x, keyframe.y, editor);
    pad->setObjectName(QStringLiteral("positionPad"));
    // Each release on the pad reports the position at once; Apply then sends the pad's current
    // position again and closes. The lane is looked up at call time, so a record replaced while
    // the popover is open is the one that is used.
    pad->onRelease = [this, id](double x, double y) {
        withCamera([&](const CameraPiPAutomationLane& lane) {
            if (lane.onUpdateKeyframePosition)
                lane.onUpdateKeyframePosition(id, x, y);
        });
    };
    column->addWidget(pad);
    finishEditor(editor, column, id, [this, id, pad] {
        const double x = std::clamp(pad->xValue(), 0.0, 1.0);
        const double y = std::clamp(pad->yValue(), 0.0, 1.0);
        withCamera([&](const CameraPiPAutomationLane& lane) {
            if (lane.onUpdateKeyframePosition)
                lane.onUpdateKeyframePosition(id, x, y);
        });
    });
    return editor;
}

QWidget* KeyframeLaneContent::makeEditor(const TimelineVolumeKeyframe& keyframe)
{
    const Uuid id = keyframe.id;
    auto* editor = new QWidget;
    QVBoxLayout* column = beginEditor(editor, QStringLiteral("Volume"), 200);
    auto* levelRow = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal, editor);
    slider->setObjectName(QStringLiteral("levelSlider"));
    // QSlider holds integers, so the level is kept in thousandths: 0.75 is shown as 750 and read
    // back as 750 / 1000.0. The range matches levels 0 to 2.
    slider->setRange(0, 2000);
    slider->setValue(int(std::lround(double(keyframe.volume) * 1000)));
    auto* readout = new QLabel(TimelineTexts::volumeText(keyframe.volume), editor);
    readout->setObjectName(QStringLiteral("levelReadout"));
    readout->setFont(TimelinePaint::monoFont(11));
    readout->setFixedWidth(52);
    readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Only the text follows the slider while it moves.
    QObject::connect(slider, &QSlider::valueChanged, readout,
        [readout](int v) { readout->setText(TimelineTexts::volumeText(float(v / 1000.0))); });
    levelRow->addWidget(slider, 1);
    levelRow->addWidget(readout);
    column->addLayout(levelRow);
    // The level is set only by "Apply".
    finishEditor(editor, column, id, [this, id, slider] {
        const float level = float(slider->value() / 1000.0);
        withVolume([&](const VolumeAutomationLane& lane) {
            if (lane.onUpdateKeyframeValue)
                lane.onUpdateKeyframeValue(id, level);
        });
    });
    return editor;
}

void KeyframeLaneContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    painter.setClipPath(clip);
    // The camera and volume parts each draw only for their own type of lane, so one of the two
    // does nothing.
    withCamera([&](const CameraPiPAutomationLane& lane) {
        TrackKeyframeMarks::paintCameraKeyframes(
            painter, QRectF(rect()), lane.keyframes, m_viewport, { lane.selectedKeyframeId, m_dragId, m_dragOffset });
    });
    withVolume([&](const VolumeAutomationLane& lane) {
        const QColor blue = TimelinePaint::color(this, "systemBlue");
        // Stroked before the diamonds so that they lie on top of the line.
        painter.strokePath(volumeCurve(lane.keyframes, m_viewport, size(), m_dragId, m_dragOffset, m_dragLevelOffset),
            QPen(TimelinePaint::withOpacity(blue, 0.5), 1.5));
        const QColor yellow = TimelinePaint::color(this, "systemYellow");
        for (const auto& k : lane.keyframes) {
            // A dragged or selected keyframe is drawn larger with a yellow outline, but only the
            // dragged one is also filled yellow. After a plain click m_dragId stays set, so the
            // clicked keyframe keeps that fill.
            const bool dragged = m_dragId && *m_dragId == k.id;
            const bool selected = lane.selectedKeyframeId && *lane.selectedKeyframeId == k.id;
            const bool emphasised = dragged || selected;
            TrackKeyframeMarks::paintDiamond(painter,
                volumeKeyframePoint(k, m_viewport, size(), m_dragId, m_dragOffset, m_dragLevelOffset),
                emphasised ? 13 : 10, dragged ? yellow : TimelinePaint::withOpacity(blue, 0.9),
                emphasised ? yellow : TimelinePaint::withOpacity(Qt::white, 0.6), emphasised ? 2 : 0.5);
        }
    });
}
