/*
 * Lets the user drag a rectangle across overlay panels and hands the display it lies on, with the
 * rectangle, to the completion. Events from the overlays' monitor reach handleEvent(), which moves
 * the state from picking to dragging and, on release, calls finishSelection(). That chooses a
 * screen, clips and flips the rectangle, and stays in resolving while the displays are read in the
 * background. Every ending tears the overlays down first and then goes through finish(), which
 * acts once.
 */
#include <cmath>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include "Platform/Ui/CursorStack.h"
#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/AreaSelectionPicker.h"
#include "RecorderUI/Pickers/PickerSupport.h"

bool screenMatchesDisplay(const QScreen* screen, const DisplayInfo& display)
{
    if (!screen)
        return false;
    // The name is the first choice; a display without a name, or with a different one, can still
    // match by an identical frame.
    if (!display.name.isEmpty() && screen->name() == display.name)
        return true;
    return QRectF(screen->geometry()) == display.frame;
}

AreaSelectionPicker::AreaSelectionPicker(CaptureContent& content, QObject* parent)
    : QObject(parent)
    , m_content(content)
    , m_overlays(std::make_unique<PickerOverlays>())
{
}

AreaSelectionPicker::~AreaSelectionPicker()
{
    // Takes the overlays down if the picker is destroyed in the middle of a pick; finish() is not
    // called from here.
    tearDown();
}

PickerHintPanel* AreaSelectionPicker::instructionPanel() const
{
    return m_overlays->hint();
}

QList<AreaOverlayPanel*> AreaSelectionPicker::overlayPanels() const
{
    return m_overlays->panels<AreaOverlayPanel>();
}

QRectF AreaSelectionPicker::dragRectangle(const QPointF& origin, const QPointF& location)
{
    // Works for a drag in any direction: from (300, 200) to (100, 250) gives x 100, y 200, width
    // 200, height 50.
    return QRectF(std::min(location.x(), origin.x()), std::min(location.y(), origin.y()),
        std::abs(origin.x() - location.x()), std::abs(origin.y() - location.y()));
}

std::optional<int> AreaSelectionPicker::screenIndexFor(const QRectF& rect, const QList<QRectF>& frames, int mainIndex)
{
    // The centre decides for a drag over two screens. With frames at x 0 to 1920 and 1920 to 3840,
    // a rectangle from 1800 to 2200 has its centre at 2000 and goes to the second.
    const QPointF centre = rect.center();
    for (int i = 0; i < frames.size(); ++i) {
        const QRectF& f = frames[i];
        // A frame holds the points of its left and bottom edges, not of the
        // right and top ones, so neighbouring screens never both claim a point.
        if (centre.x() >= f.left() && centre.x() < f.right() && centre.y() >= f.top() && centre.y() < f.bottom())
            return i;
    }
    // Reached when the centre lies in a gap between screens. The range test also covers the -1
    // that indexOf() gives when the primary screen isn't in the list.
    if (mainIndex >= 0 && mainIndex < frames.size())
        return mainIndex;
    return std::nullopt;
}

std::optional<QRectF> AreaSelectionPicker::clippedSelection(const QRectF& rect, const QRectF& screenFrame)
{
    // Clipped before it is measured, so a drag that was large enough can still fail when too
    // little of it lies on the chosen screen.
    const QRectF clipped = rect.intersected(screenFrame);
    if (clipped.isEmpty() || clipped.width() < kMinimumSize || clipped.height() < kMinimumSize)
        return std::nullopt;
    return clipped;
}

QRectF AreaSelectionPicker::handedOnRect(const QRectF& clipped, double firstScreenHeight)
{
    // Flips from y-up to y-down space. In y-up space bottom(), which is y + height, is the upper
    // edge: with a first screen 1080 high, y 100 and height 200 become y 1080 - 300 = 780.
    return QRectF(clipped.x(), firstScreenHeight - clipped.bottom(), clipped.width(), clipped.height());
}

void AreaSelectionPicker::showOverlays()
{
    m_overlays->showPanels([](const QRectF& frame) { return new AreaOverlayPanel(frame); });
    // Only an idle picker advances, so showing the overlays again can't interrupt a drag or reopen
    // a finished pick.
    if (m_state == State::idle)
        m_state = State::picking;
}

void AreaSelectionPicker::showInstructionPanel()
{
    m_overlays->showHint(kHint, 300);
}

void AreaSelectionPicker::installEventMonitors()
{
    QPointer<AreaSelectionPicker> self(this);
    m_overlays->installMonitor([self](QEvent* event) { return self ? self->handleEvent(event) : false; });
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
    // The cast requires that the monitor passes nothing but mouse events besides key presses.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF location = WindowPlacement::toScreenSpace(mouse->globalPosition());
    if (m_state == State::resolving || m_state == State::ended)
        return true; // the panels are still up: nothing under them gets the click
    if (CursorGuard* cursor = m_overlays->cursor())
        cursor->change(Qt::CrossCursor);
    // A move event reports no button of its own, so the held buttons are looked at as well.
    const bool isLeft = mouse->button() == Qt::LeftButton || (mouse->buttons() & Qt::LeftButton);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragOrigin = location;
        // Cleared so that a press and release without a move measures as empty, not as the
        // previous drag.
        m_currentRect = QRectF();
        m_state = State::dragging;
        setSelectionOnOverlays(QRectF());
        if (PickerHintPanel* hint = m_overlays->hint())
            hint->hide();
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
        m_dragOrigin.reset();
        if (m_currentRect.width() >= kMinimumSize && m_currentRect.height() >= kMinimumSize) {
            finishSelection(m_currentRect);
        } else {
            // Too small a drag counts as a stray click: the picker stays open and the hint hidden
            // at the press comes back.
            m_state = State::picking;
            m_currentRect = QRectF();
            setSelectionOnOverlays(QRectF());
            if (PickerHintPanel* hint = m_overlays->hint()) {
                hint->show();
                hint->raise();
            }
        }
        return true;
    default:
        return false;
    }
}

void AreaSelectionPicker::setSelectionOnOverlays(const QRectF& rect)
{
    for (AreaOverlayPanel* panel : m_overlays->panels<AreaOverlayPanel>())
        panel->overlayView()->setSelectionRect(rect);
}

void AreaSelectionPicker::finishSelection(const QRectF& rect)
{
    if (m_state == State::resolving || m_state == State::ended)
        return;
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
    // Guarded, because the screen can be unplugged while the displays are being read.
    QPointer<QScreen> screen = screens[*index];

    // The panels and monitors stay until the displays are known.
    m_state = State::resolving;
    readShareableContentInBackground(m_content, this, [this, screen, handedOn](ShareableContentResult result) {
        // Stays empty when the read fails, the screen is gone or nothing matches. The rectangle is
        // passed on even then, so the completion must test the display.
        std::optional<DisplayInfo> display;
        if (result && screen) {
            for (const DisplayInfo& candidate : result->displays) {
                if (screenMatchesDisplay(screen, candidate)) {
                    display = candidate;
                    break;
                }
            }
        }
        tearDown();
        finish(display, handedOn);
    });
}

void AreaSelectionPicker::finish(std::optional<DisplayInfo> display, QRectF rect)
{
    if (m_state == State::ended)
        return;
    // Set before the completion runs, so a call that comes back into finish() from there does
    // nothing.
    m_state = State::ended;
    runCompletionOnce(completion, std::move(display), rect);
}

void AreaSelectionPicker::tearDown()
{
    // Runs again from the destructor after a finished pick, so the overlays must accept being torn
    // down twice.
    m_overlays->tearDown();
}
