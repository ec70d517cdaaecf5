/*
 * Keeps the panels, hint, event monitor and cursor of a running pick together and removes them as
 * one. showPanels() has to come before installMonitor(), which gives the keyboard to the first
 * panel. The content read runs on a pool thread and reports back on the main one.
 */
#include <QThreadPool>

#include "Platform/System/MainThread.h"
#include "Platform/Ui/CursorStack.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/PickerSupport.h"

PickerOverlays::PickerOverlays() = default;

PickerOverlays::~PickerOverlays()
{
    tearDown();
}

void PickerOverlays::showPanels(const std::function<QWidget*(const QRectF& frame)>& makePanel)
{
    for (const QRectF& frame : WindowPlacement::screenFrames()) {
        QWidget* panel = makePanel(frame);
        panel->show();
        panel->raise();
        m_panels.append(panel);
    }
}

void PickerOverlays::showHint(const QString& text, double width)
{
    auto* hint = new PickerHintPanel(text, width);
    hint->placeOnMainScreen();
    hint->show();
    hint->raise();
    m_hint = hint;
}

void PickerOverlays::installMonitor(PickerEventMonitor::Handler handler)
{
    // The monitor lives no longer than these overlays.
    m_monitor = std::make_unique<PickerEventMonitor>(
        [this](const QWidget* window) {
            // The list is searched at each event, so panels that have been deleted or torn down no
            // longer match.
            for (const QPointer<QWidget>& panel : m_panels)
                if (panel == window)
                    return true;
            return false;
        },
        std::move(handler));
    m_cursor = std::make_unique<CursorGuard>(Qt::CrossCursor);
    // Only a visible widget can grab the keyboard; without panels there is no grab.
    if (!m_panels.isEmpty() && m_panels.first())
        m_panels.first()->grabKeyboard();
}

void PickerOverlays::tearDown()
{
    m_cursor.reset();
    m_monitor.reset();
    // The list is emptied first, so a second call finds nothing to do. Deletion is deferred
    // because a panel's own event may have led here.
    for (const QPointer<QWidget>& panel : std::exchange(m_panels, {})) {
        if (panel) {
            panel->releaseKeyboard();
            panel->hide();
            panel->deleteLater();
        }
    }
    if (m_hint) {
        m_hint->hide();
        m_hint->deleteLater();
    }
    m_hint = nullptr;
}

void readShareableContentInBackground(
    CaptureContent& content, const QObject* owner, std::function<void(ShareableContentResult)> done)
{
    CaptureContent* source = &content;
    QPointer<const QObject> guard(owner);
    QThreadPool::globalInstance()->start([source, guard, done = std::move(done)] {
        auto result = source->shareableContent();
        postToMain([guard, done, result = std::move(result)]() mutable {
            // Checked on the main thread, where `owner` lives, so it cannot vanish between the
            // check and the call.
            if (guard)
                done(std::move(result));
        });
    });
}
