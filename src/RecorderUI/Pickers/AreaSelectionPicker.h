// "Select Area...": dims every screen, shows a hint near the top of the main
// screen and lets the user drag a rectangle with the crosshair cursor. On
// release the rectangle is clipped to the screen it lies on, the capture
// layer's display of that screen is looked up, and both go to `completion`;
// Esc cancels.
//
// The picker works in screen space (bottom-left origin, y up; see
// Platform/Ui/WindowPlacement.h). The rectangle it hands on is in the
// top-left space of the capture layer and of the recorded coordinates: x kept,
// y = H - top edge, H the first screen's height. It is global, not relative to
// the chosen display.
//
// The overlay panels cover every screen, so every pointer event of the desktop
// comes to them; the key monitor needs the keyboard, which the first panel
// grabs while the pick runs (the panels never take the focus).
//
// The owner creates the picker, sets `completion` and calls showOverlays(),
// installEventMonitors() and showInstructionPanel() in this order, and keeps
// the picker alive until `completion` has run. `completion` runs at most once,
// on the main thread, after the picker has torn itself down: with a display and
// the rectangle (an area was chosen), with no display and a zero rectangle
// (cancelled: Esc, no screen, or a selection under 100 x 100 points after
// clipping), or with no display and the rectangle (the displays could not be
// read, or none is that screen's). Once the selection is being resolved,
// further clicks, drags and keys are ignored. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include "Platform/Capture/CaptureTypes.h"

class AreaOverlayPanel;
class CaptureContent;
class PickerHintPanel;
class PickerOverlays;
class QEvent;
class QScreen;

// Whether a Qt screen and a display of the capture layer are the same monitor:
// the same RandR name, or the same frame.
bool screenMatchesDisplay(const QScreen* screen, const DisplayInfo& display);

class AreaSelectionPicker : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<DisplayInfo> display, QRectF rect)>;

    enum class State { idle, picking, dragging, resolving, ended };

    static constexpr double kMinimumSize = 100;
    static inline const QString kHint = QStringLiteral("Drag to select recording area  \u00B7  Esc to cancel");

    // `content` answers which displays there are; it must outlive every query
    // the picker starts (the query runs on a worker thread).
    explicit AreaSelectionPicker(CaptureContent& content, QObject* parent = nullptr);
    ~AreaSelectionPicker() override;

    Completion completion;

    // One dimming overlay panel per screen.
    virtual void showOverlays();
    // The hint panel.
    virtual void showInstructionPanel();
    // The mouse and key monitors and the crosshair cursor.
    virtual void installEventMonitors();
    // Clips the dragged rectangle (screen space) to its screen, resolves the
    // display, ends the pick and calls `completion`.
    virtual void finishSelection(const QRectF& rect);
    // Removes the monitors, the cursor and the panels. Safe to call again.
    virtual void tearDown();

    State state() const { return m_state; }
    QList<AreaOverlayPanel*> overlayPanels() const;
    PickerHintPanel* instructionPanel() const;
    QRectF currentRect() const { return m_currentRect; }

    // The geometry of a pick, on screen frames in screen space (first screen first).
    // The rectangle spanned by a drag from `origin` to `location`.
    static QRectF dragRectangle(const QPointF& origin, const QPointF& location);
    // The screen a selection belongs to: the first whose frame holds its centre,
    // else the main screen; none without either.
    static std::optional<int> screenIndexFor(const QRectF& rect, const QList<QRectF>& frames, int mainIndex);
    // The selection clipped to its screen; none when that leaves less than
    // 100 x 100 points.
    static std::optional<QRectF> clippedSelection(const QRectF& rect, const QRectF& screenFrame);
    // The clipped selection in the top-left space that is handed on.
    static QRectF handedOnRect(const QRectF& clipped, double firstScreenHeight);

private:
    bool handleEvent(QEvent* event);
    void setSelectionOnOverlays(const QRectF& rect);
    void finish(std::optional<DisplayInfo> display, QRectF rect);

    CaptureContent& m_content;
    State m_state = State::idle;
    std::unique_ptr<PickerOverlays> m_overlays;
    std::optional<QPointF> m_dragOrigin;
    QRectF m_currentRect;
};
