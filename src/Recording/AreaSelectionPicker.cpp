/*
 * Lets the user drag out a rectangle over the screens and hands the display it lies on, with the
 * rectangle, to `completion`. Mouse and key events reach handleEvent, which moves m_state between
 * picking and dragging; finishSelection goes on to resolving, looks the displays up on a pool
 * thread and comes back to the main thread to end. Esc, or a selection too small once clipped,
 * ends with no display. The overlay panels must exist before the event monitors are installed,
 * since the first panel grabs the keyboard. Panels are torn down before `completion` runs, because
 * that call may drop the picker.
 */
#include "Recording/AreaSelectionPicker.h"

#include "Platform/Capture/CaptureContent.h"
#include "Platform/System/MainThread.h"
#include "Platform/Ui/CursorStack.h"
#include "Platform/Ui/WindowPlacement.h"
#include "Recording/AreaSelectionPickerViews.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QThreadPool>

#include <cmath>

// The name decides first. A display without a name, or with another one, still matches when its
// frame equals the screen's geometry exactly.
bool screenMatchesDisplay(const QScreen* screen, const DisplayInfo& display)
{
    if (!screen)
        return false;
    if (!display.name.isEmpty() && screen->name() == display.name)
        return true;
    return QRectF(screen->geometry()) == display.frame;
}

AreaSelectionPicker::AreaSelectionPicker(CaptureContent& content, QObject* parent)
    : QObject(parent)
    , m_content(content)
{
}

// Closes the panels without calling `completion`. A display lookup still under way finds its
// QPointer null and does nothing.
AreaSelectionPicker::~AreaSelectionPicker() { tearDown(); }

PickerHintPanel* AreaSelectionPicker::instructionPanel() const { return m_instructionPanel; }

QList<AreaOverlayPanel*> AreaSelectionPicker::overlayPanels() const
{
    QList<AreaOverlayPanel*> panels;
    for (const QPointer<AreaOverlayPanel>& panel : m_overlayPanels)
        if (panel)
            panels.append(panel);
    return panels;
}

QRectF AreaSelectionPicker::dragRectangle(const QPointF& origin, const QPointF& location)
{
    // Works for a drag in any direction: from (300, 200) to (100, 260) gives x 100, y 200, width
    // 200, height 60.
    return QRectF(std::min(location.x(), origin.x()), std::min(location.y(), origin.y()),
                  std::abs(origin.x() - location.x()), std::abs(origin.y() - location.y()));
}

std::optional<int> AreaSelectionPicker::screenIndexFor(const QRectF& rect, const QList<QRectF>& frames, int mainIndex)
{
    // The centre alone decides, so a selection across two screens goes to the one that holds its
    // middle.
    const QPointF centre = rect.center();
    for (int i = 0; i < frames.size(); ++i) {
        const QRectF& f = frames[i];
        // A frame holds the points of its left and bottom edges, not of the
        // right and top ones, so neighbouring screens never both claim a point.
        if (centre.x() >= f.left() && centre.x() < f.right() && centre.y() >= f.top() && centre.y() < f.bottom())
            return i;
    }
    // The centre can lie in a gap between screens of different sizes; the main screen then stands
    // in. A mainIndex of -1, from a failed indexOf, gives no screen.
    if (mainIndex >= 0 && mainIndex < frames.size())
        return mainIndex;
    return std::nullopt;
}

std::optional<QRectF> AreaSelectionPicker::clippedSelection(const QRectF& rect, const QRectF& screenFrame)
{
    // A drag that was large enough can fall below the minimum here, as the part on other screens
    // is cut off.
    const QRectF clipped = rect.intersected(screenFrame);
    if (clipped.isEmpty() || clipped.width() < kMinimumSize || clipped.height() < kMinimumSize)
        return std::nullopt;
    return clipped;
}

QRectF AreaSelectionPicker::handedOnRect(const QRectF& clipped, double firstScreenHeight)
{
    // Flips from y growing upwards to y growing downwards. bottom() is y + height, here the upper
    // edge: with a first screen 1080 high, y 100 and height 200 become 1080 - 300 = 780.
    return QRectF(clipped.x(), firstScreenHeight - clipped.bottom(), clipped.width(), clipped.height());
}

void AreaSelectionPicker::showOverlays()
{
    for (const QRectF& frame : WindowPlacement::screenFrames()) {
        auto* panel = new AreaOverlayPanel(frame);
        panel->show();
        panel->raise();
        m_overlayPanels.append(panel);
    }
    if (m_state == State::idle)
        m_state = State::picking;
}

void AreaSelectionPicker::showInstructionPanel()
{
    auto* hint = new PickerHintPanel(kHint, 300);
    hint->placeOnMainScreen();
    hint->show();
    hint->raise();
    m_instructionPanel = hint;
}

void AreaSelectionPicker::installEventMonitors()
{
    // The monitor's callbacks hold the picker weakly and answer false once it is gone.
    QPointer<AreaSelectionPicker> self(this);
    m_monitor = std::make_unique<PickerEventMonitor>(
        [self](const QWidget* window) {
            if (!self)
                return false;
            for (const QPointer<AreaOverlayPanel>& panel : self->m_overlayPanels)
                if (panel == window)
                    return true;
            return false;
        },
        [self](QEvent* event) { return self ? self->handleEvent(event) : false; });
    m_cursor = std::make_unique<CursorGuard>(Qt::CrossCursor);
    // Esc reaches us although the panels never take the focus.
    if (!m_overlayPanels.isEmpty() && m_overlayPanels.first())
        m_overlayPanels.first()->grabKeyboard();
}

bool AreaSelectionPicker::handleEvent(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        // While the selection is being resolved the pick is already decided.
        if (m_state != State::picking && m_state != State::dragging)
            return false;
        tearDown();
        finish(std::nullopt, QRectF());
        return true;
    }
    // Whatever is not a key press is cast to a mouse event, so the monitor may pass on nothing but
    // key presses and mouse events.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF location = WindowPlacement::toScreenSpace(mouse->globalPosition());
    if (m_state == State::resolving || m_state == State::ended)
        return true; // the panels are still up: nothing under them gets the click
    if (m_cursor)
        m_cursor->change(Qt::CrossCursor);
    // A move event carries no button() of its own; the held button shows only in buttons().
    const bool isLeft = mouse->button() == Qt::LeftButton || (mouse->buttons() & Qt::LeftButton);
    switch (event->type()) {
    // Qt sends a double click in place of the second press, so it has to start a drag as well.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragOrigin = location;
        m_currentRect = QRectF();
        m_state = State::dragging;
        setSelectionOnOverlays(QRectF());
        if (m_instructionPanel)
            m_instructionPanel->hide();
        return true;
    case QEvent::MouseMove:
        if (!m_dragOrigin || !isLeft)
            return false;
        m_currentRect = dragRectangle(*m_dragOrigin, location);
        setSelectionOnOverlays(m_currentRect);
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_dragOrigin || mouse->button() != Qt::LeftButton)
            return false;
        // Without an origin, later moves no longer change the rectangle.
        m_dragOrigin.reset();
        if (m_currentRect.width() >= kMinimumSize && m_currentRect.height() >= kMinimumSize) {
            finishSelection(m_currentRect);
        } else {
            // Too small in either direction counts as a slip: the pick goes on and the hint comes
            // back.
            m_state = State::picking;
            m_currentRect = QRectF();
            setSelectionOnOverlays(QRectF());
            if (m_instructionPanel) {
                m_instructionPanel->show();
                m_instructionPanel->raise();
            }
        }
        return true;
    default:
        return false;
    }
}

void AreaSelectionPicker::setSelectionOnOverlays(const QRectF& rect)
{
    for (const QPointer<AreaOverlayPanel>& panel : m_overlayPanels)
        if (panel)
            panel->overlayView()->setSelectionRect(rect);
}

void AreaSelectionPicker::finishSelection(const QRectF& rect)
{
    if (m_state == State::resolving || m_state == State::ended)
        return;
    // `frames` is built from this list in the same order, so one index serves both.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRectF> frames;
    for (const QScreen* screen : screens)
        frames.append(WindowPlacement::screenFrame(screen));
    const std::optional<int> index
        = screenIndexFor(rect, frames, int(screens.indexOf(QGuiApplication::primaryScreen())));
    const std::optional<QRectF> clipped = index ? clippedSelection(rect, frames[*index]) : std::nullopt;
    if (!clipped) {
        tearDown();
        finish(std::nullopt, QRectF());
        return;
    }
    const QRectF handedOn = handedOnRect(*clipped, WindowPlacement::firstScreenHeight());
    // The screen may be unplugged while the displays are looked up.
    QPointer<QScreen> screen = screens[*index];

    // The panels and monitors stay until the displays are known.
    m_state = State::resolving;
    // The worker uses the content directly, not through the picker, which may be gone by then; the
    // content must outlive the job. `self` is only tested and used back on the main thread.
    CaptureContent* content = &m_content;
    QPointer<AreaSelectionPicker> self(this);
    QThreadPool::globalInstance()->start([self, content, screen, handedOn] {
        auto result = content->shareableContent();
        postToMain([self, screen, handedOn, result = std::move(result)] {
            if (!self)
                return;
            // Stays empty when the lookup failed, the screen is gone or no display matches; finish
            // still runs, so the owner always gets an answer while the picker lives.
            std::optional<DisplayInfo> display;
            if (result && screen) {
                for (const DisplayInfo& candidate : result->displays) {
                    if (screenMatchesDisplay(screen, candidate)) {
                        display = candidate;
                        break;
                    }
                }
            }
            self->tearDown();
            self->finish(display, handedOn);
        });
    });
}

void AreaSelectionPicker::finish(std::optional<DisplayInfo> display, QRectF rect)
{
    // Keeps `completion` to a single call.
    if (m_state == State::ended)
        return;
    m_state = State::ended;
    if (completion) {
        // The owner may drop the picker in its completion.
        auto done = std::move(completion);
        // A move leaves the member in an unspecified state, so it is cleared; no member is touched
        // after the call below.
        completion = nullptr;
        done(std::move(display), rect);
    }
}

void AreaSelectionPicker::tearDown()
{
    // Can run twice, first at the end of a pick and again from the destructor: the second time the
    // pointers are null and the list is empty.
    m_cursor.reset();
    m_monitor.reset();
    for (const QPointer<AreaOverlayPanel>& panel : std::exchange(m_overlayPanels, {})) {
        if (panel) {
            panel->releaseKeyboard();
            panel->hide();
            // Deleted later, not at once, as this can run while an event of the panel is still
            // being handled.
            panel->deleteLater();
        }
    }
    if (m_instructionPanel) {
        m_instructionPanel->hide();
        m_instructionPanel->deleteLater();
    }
    m_instructionPanel = nullptr;
}
