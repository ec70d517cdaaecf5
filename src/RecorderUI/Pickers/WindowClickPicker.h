// "Select Window...": dims every screen, shows a hint near the top of the
// main screen, outlines the frontmost eligible window under the pointer in the
// accent colour and, on a click, resolves that window among the shareable
// windows and hands it to `completion`. Esc or a click where no eligible
// window is cancels.
//
// Eligible windows come from the capture layer's window list, read once when
// the pick starts: normal on-screen windows of other processes at least
// 100 x 100 points, front to back. Frames are kept in screen space
// (bottom-left origin, y up; see Platform/Ui/WindowPlacement.h).
//
// The dimming panels cover every screen and take the clicks, so the click that
// picks never reaches the window below; the key monitor needs the keyboard,
// which the first panel grabs while the pick runs.
//
// The owner creates the picker, sets `completion`, calls loadWindowList(),
// showOverlays(), installEventMonitors() and showInstructionPanel() in this
// order, and keeps the picker alive until `completion` has run. `completion`
// runs at most once, on the main thread, after the picker has torn itself
// down: with the chosen window, or with none (Esc, a click on no eligible
// window, a window that is no longer shareable, or the windows could not be
// read). Once a click is being resolved, further clicks and keys are ignored.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "Platform/Capture/CaptureTypes.h"

class CaptureContent;
class PickerHintPanel;
class PickerOverlays;
class QEvent;

class WindowClickPicker : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<WindowInfo> window)>;

    enum class State { idle, picking, resolving, ended };

    struct WindowEntry {
        QRectF frame; // screen space
        uint32_t windowID = 0;
    };

    static constexpr double kMinimumSize = 100;
    static inline const QString kHint = QStringLiteral("Click a window to record  \u00B7  Esc to cancel");

    // `content` lists the windows; it must outlive every query the picker
    // starts (the lookup of a clicked window runs on a worker thread).
    explicit WindowClickPicker(CaptureContent& content, QObject* parent = nullptr);
    ~WindowClickPicker() override;

    Completion completion;

    // Fills windowInfos() with the eligible windows; leaves it as it was when
    // the list cannot be read.
    virtual void loadWindowList();
    // One dimming panel per screen, and the (hidden) highlight panel.
    virtual void showOverlays();
    // The hint panel.
    virtual void showInstructionPanel();
    // The mouse and key monitors and the crosshair cursor.
    virtual void installEventMonitors();
    // Moves the highlight onto the frontmost entry holding `location` (screen
    // space), or hides it.
    virtual void updateHighlight(const QPointF& location);
    // Resolves the entry under `location` (screen space), ends the pick and
    // calls `completion`.
    virtual void selectWindow(const QPointF& location);
    // Removes the monitors, the cursor and the panels; keeps windowInfos().
    // Safe to call again.
    virtual void tearDown();

    // The entries kept from a window list (front to back): other processes'
    // windows of at least 100 x 100 points, frames flipped to screen space with
    // the first screen's height.
    static std::vector<WindowEntry> eligibleWindows(
        const std::vector<WindowInfo>& windows, int64_t ownProcessId, double firstScreenHeight);
    // The frontmost entry whose frame holds `location`.
    static std::optional<WindowEntry> entryAt(const std::vector<WindowEntry>& entries, const QPointF& location);

    State state() const { return m_state; }
    const std::vector<WindowEntry>& windowInfos() const { return m_windowInfos; }
    QList<QWidget*> overlayPanels() const;
    QWidget* highlightPanel() const { return m_highlightPanel; }
    PickerHintPanel* instructionPanel() const;
    // The highlight's frame in screen space; none while it is hidden.
    std::optional<QRectF> highlightFrame() const;

private:
    bool handleEvent(QEvent* event);
    void finish(std::optional<WindowInfo> window);

    CaptureContent& m_content;
    State m_state = State::idle;
    std::vector<WindowEntry> m_windowInfos;
    std::unique_ptr<PickerOverlays> m_overlays;
    QPointer<QWidget> m_highlightPanel;
};
