// What the screen-wide pickers (area and window) share while a pick runs: the
// panels that cover every screen, the hint, the event monitor and the
// crosshair cursor; the read of the shareable content that resolves a pick;
// and the completion that runs at most once. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "Platform/Capture/CaptureContent.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"

class CursorGuard;

class PickerOverlays {
public:
    PickerOverlays();
    ~PickerOverlays(); // tears down
    PickerOverlays(const PickerOverlays&) = delete;
    PickerOverlays& operator=(const PickerOverlays&) = delete;

    // Shows and raises `makePanel(frame)` over every screen frame (screen
    // space, first screen first).
    void showPanels(const std::function<QWidget*(const QRectF& frame)>& makePanel);
    // `text` in a hint `width` points wide near the top of the main screen.
    void showHint(const QString& text, double width);
    // Hands the panels' mouse events and every key press to `handler`, shows
    // the crosshair, and lets the first panel grab the keyboard so that Esc
    // arrives although the panels never take the focus.
    void installMonitor(PickerEventMonitor::Handler handler);
    // Removes the monitor, the cursor, the panels and the hint. Safe to call again.
    void tearDown();

    // The panels still alive, as the type they were made with.
    template <class Panel = QWidget> QList<Panel*> panels() const
    {
        QList<Panel*> alive;
        for (const QPointer<QWidget>& panel : m_panels)
            if (panel)
                alive.append(static_cast<Panel*>(panel.data()));
        return alive;
    }
    PickerHintPanel* hint() const { return m_hint; }
    CursorGuard* cursor() const { return m_cursor.get(); }

private:
    QList<QPointer<QWidget>> m_panels;
    QPointer<PickerHintPanel> m_hint;
    std::unique_ptr<PickerEventMonitor> m_monitor;
    std::unique_ptr<CursorGuard> m_cursor;
};

using ShareableContentResult = std::expected<ShareableContent, CaptureError>;

// Reads `content`'s shareable content on a worker thread and hands it to
// `done` on the main thread, unless `owner` is gone by then. `content` must
// outlive the read.
void readShareableContentInBackground(
    CaptureContent& content, const QObject* owner, std::function<void(ShareableContentResult)> done);

// Runs `completion` with `args` when it is set, emptied first: its owner may
// drop the picker from within it.
template <class Completion, class... Args> void runCompletionOnce(Completion& completion, Args&&... args)
{
    if (!completion)
        return;
    auto done = std::move(completion);
    completion = nullptr;
    done(std::forward<Args>(args)...);
}
