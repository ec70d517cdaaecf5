// The keystroke lane: one pill per key press centred on its time, a click
// that selects, a horizontal drag that moves, a double click that edits the
// label in place, and a right-click menu to delete, disable or enable.
// Pills outside the visible window are skipped by a binary search on time,
// so a recording with many thousands of key presses paints as fast as a few.
#pragma once

#include <optional>
#include <vector>

#include <QHash>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QString>

#include "Editor/RangeLaneContents.h"
#include "Editor/TimelinePointer.h"
#include "Editor/TrackRowView.h"

namespace KeystrokeLaneGeometry {
inline constexpr double labelPadding = 4;
inline constexpr double dragThreshold = 3;
inline constexpr double editorMinWidth = 20;
inline constexpr double editorMaxWidth = 60;
// A pill whose label would reach into a neighbour's is narrowed to end this
// far before the point halfway between them, but never below the minimum
// width; its label is elided to fit, or left out when not one letter fits.
inline constexpr double pillGap = 2;
inline constexpr double minPillWidth = 6;
// The label with spaces and tabs (not line breaks) trimmed from both ends.
QString trimmedLabel(const QString& text);
// The pill's centre for a key press at `time`; 0 in an empty window.
inline double centreX(double time, const TimelineViewport& viewport, double width)
{
    return viewport.xForTime(time, width);
}
// The time a drag of `translation` points reports: never before 0, the
// unchanged time in an empty window or lane.
double releasedTime(double time, double translation, double width, const TimelineViewport& viewport);
// "Delete", then "Disable" or "Enable".
std::vector<LaneMenuItem> menu(const KeystrokeAutomationLane& lane, const TimelineKeystrokeEvent& event);
} // namespace KeystrokeLaneGeometry

class QPainter;

class KeystrokeLaneContent : public TrackLaneContentView {
    Q_OBJECT
public:
    explicit KeystrokeLaneContent(QWidget* parent);
    ~KeystrokeLaneContent() override;

    void setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport) override;
    const KeystrokeAutomationLane& record() const { return m_record; }

    // The pill under `point`, the latest drawn first.
    std::optional<std::size_t> pillAt(QPointF point);
    QRectF pillRect(std::size_t index);
    // Indices (in list order) of the pills that can show in the lane.
    std::vector<std::size_t> visiblePills();

    void startEditing(const Uuid& id);
    void commitEdit();
    void cancelEdit();
    const std::optional<Uuid>& editingId() const { return m_editingId; }
    QLineEdit* editor() const { return m_editor; }
    const std::optional<Uuid>& dragId() const { return m_dragId; }
    double dragOffset() const { return m_dragOffset; }
    std::optional<std::vector<LaneMenuItem>> menuAt(QPointF point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Label {
        QStaticText text;
        double width = 0;
    };
    const Label& label(const TimelineKeystrokeEvent& event);
    // `whole` cut to `room` points with an ellipsis; no text when not one
    // letter fits.
    Label elidedLabel(const Label& whole, double room) const;
    double pillWidth(std::size_t index);
    void paintPill(QPainter& painter, const QRectF& pill, bool selected, const Label* text);
    void placeEditor();
    void closeEditor();

    KeystrokeAutomationLane m_record;
    TimelineViewport m_viewport;
    // List indices ordered by time, for the culling search, and each list
    // index's place in that order (its neighbours bound its pill's width).
    std::vector<std::size_t> m_byTime;
    std::vector<std::size_t> m_rank;
    QHash<QString, Label> m_labels;
    std::vector<double> m_labelWidths; // per key press, in list order
    QHash<QString, QPixmap> m_pillImages;
    double m_widestLabel = 0;
    QFont m_font;
    double m_lineHeight; // m_font's, asked for once: every pill rectangle needs it
    TimelinePointer::DragRecognizer m_recognizer { KeystrokeLaneGeometry::dragThreshold,
        TimelinePointer::DragRecognizer::Axis::any };
    std::optional<Uuid> m_pressedId;
    std::optional<Uuid> m_dragId;
    double m_dragOffset = 0;
    std::optional<Uuid> m_editingId;
    QPointer<QLineEdit> m_editor;
};
