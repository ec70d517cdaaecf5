// The camera position and volume lanes' contents: keyframe diamonds (the
// volume lane over its level curve), the seek-and-drag layer (a press on a
// diamond selects and drags it, elsewhere it seeks), the right-click menu
// and the edit popover (the camera's position pad, the volume's level).
// Drags show as the lane's own offsets and report once, on release.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPainterPath>
#include <QPointer>

#include "Editor/RangeLaneContents.h"
#include "Editor/TimelinePopover.h"
#include "Editor/TrackRowView.h"
#include "Editor/TrackSeekLayer.h"

class QVBoxLayout;

// The keyframe lanes' menu for a right click at `x`: on a diamond (8 pt, first
// in list order) "Edit Position..." or "Edit Volume...", "Jump to Keyframe",
// a separator, "Delete Keyframe"; elsewhere "Add Keyframe" at the time there.
// None in an empty lane or window.
template <class Keyframe>
std::optional<std::vector<LaneMenuItem>> keyframeLaneMenu(const std::vector<Keyframe>& keyframes,
    const TimelineViewport& viewport, double width, double x, const QString& editTitle,
    const std::function<void(const Uuid&)>& edit, const std::function<void(const Uuid&)>& jump,
    const std::function<void(const Uuid&)>& remove, const std::function<void(double)>& add);

// A level's height in a volume lane `h` high: 2 at 6 pt from the top, 0 at
// 6 pt from the bottom.
double volumeLevelY(double level, double h);
// Where keyframe `k` is drawn in a volume lane of `size`, moved by the drag
// offsets when it is the dragged one (`dragId`); the level stays in 0...2.
QPointF volumeKeyframePoint(const TimelineVolumeKeyframe& k, const TimelineViewport& viewport, const QSizeF& size,
    const std::optional<Uuid>& dragId, double dragOffset, double dragLevelOffset);
// The volume curve through `keyframes` (time order) as one path: straight
// where a segment has no curve (or a linear one), else a cubic through the
// curve's control points scaled to the segment.
QPainterPath volumeCurve(const std::vector<TimelineVolumeKeyframe>& keyframes, const TimelineViewport& viewport,
    const QSizeF& size, const std::optional<Uuid>& dragId, double dragOffset, double dragLevelOffset);

class KeyframeLaneContent : public TrackLaneContentView {
    Q_OBJECT
public:
    enum class Kind { camera, volume };
    KeyframeLaneContent(Kind kind, QWidget* parent);
    ~KeyframeLaneContent() override;

    void setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport) override;
    void setOnSeek(std::function<void(double)> onSeek) { m_onSeek = std::move(onSeek); }

    const std::optional<Uuid>& dragKeyframeId() const { return m_dragId; }
    double dragKeyframeOffset() const { return m_dragOffset; }
    double dragKeyframeVolumeOffset() const { return m_dragLevelOffset; }
    TimelinePopover* popover() const { return m_popover; }
    std::optional<std::vector<LaneMenuItem>> menuAt(double x);
    void startEditing(const Uuid& id);
    bool holdsCursor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void syncSeekLayer();
    void openPopover();
    // The popover's editors: the title, the editor's own controls, then the
    // row of "Apply" (also Ctrl+Return), "Jump to" and, at the trailing
    // edge, "Delete" in red. Apply and Delete close the popover.
    QWidget* makeEditor(const TimelineCameraPiPEvent& keyframe);
    QWidget* makeEditor(const TimelineVolumeKeyframe& keyframe);
    QVBoxLayout* beginEditor(QWidget* editor, const QString& title, int width);
    void finishEditor(QWidget* editor, QVBoxLayout* column, const Uuid& id, const std::function<void()>& apply);
    void closePopover();
    std::optional<std::size_t> volumeHit(double x) const;
    template <class F> void withCamera(F&& f) const
    {
        if (const auto* lane = std::get_if<CameraPiPAutomationLane>(&m_record))
            f(*lane);
    }
    template <class F> void withVolume(F&& f) const
    {
        if (const auto* lane = std::get_if<VolumeAutomationLane>(&m_record))
            f(*lane);
    }
    // Either lane's record, for what both have (keyframes, jump, delete, add).
    template <class F> void withLane(F&& f) const
    {
        withCamera(f);
        withVolume(f);
    }

    Kind m_kind;
    AutomationLaneContent m_record = NoAutomationLane {};
    TimelineViewport m_viewport;
    std::function<void(double)> m_onSeek;
    TrackSeekLayer m_seek; // the camera lane's layer

    // The volume lane's own press: a keyframe drag (with its start level) or a seek.
    bool m_volumePressed = false;
    bool m_volumeSeeking = false;
    QPointF m_volumePress;
    float m_volumeStartLevel = 0;
    TimelinePointer::CursorSlot m_hoverCursor;
    TimelinePointer::CursorSlot m_dragCursor;

    std::optional<Uuid> m_dragId;
    double m_dragOffset = 0;
    double m_dragLevelOffset = 0;
    std::optional<Uuid> m_editingId;
    QPointer<TimelinePopover> m_popover;
};

template <class Keyframe>
std::optional<std::vector<LaneMenuItem>> keyframeLaneMenu(const std::vector<Keyframe>& keyframes,
    const TimelineViewport& viewport, double width, double x, const QString& editTitle,
    const std::function<void(const Uuid&)>& edit, const std::function<void(const Uuid&)>& jump,
    const std::function<void(const Uuid&)>& remove, const std::function<void(double)>& add)
{
    if (!(width > 0) || !(viewport.visibleDuration > 0))
        return std::nullopt;
    const auto hit = TimelinePointer::firstKeyframeHit(
        keyframes, [](const Keyframe& k) { return k.time; }, viewport, width, x);
    if (!hit) {
        const double t = viewport.clampedTime(viewport.timeForX(x, width));
        return std::vector<LaneMenuItem> { { QStringLiteral("Add Keyframe"), [add, t] {
                                                if (add)
                                                    add(t);
                                            } } };
    }
    const Uuid id = keyframes[*hit].id;
    auto call = [id](const std::function<void(const Uuid&)>& f) {
        return [f, id] {
            if (f)
                f(id);
        };
    };
    return std::vector<LaneMenuItem> { { editTitle, call(edit) }, { QStringLiteral("Jump to Keyframe"), call(jump) },
        {}, { QStringLiteral("Delete Keyframe"), call(remove) } };
}
