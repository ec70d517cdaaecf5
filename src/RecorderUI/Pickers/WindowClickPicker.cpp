/*
 * Lets the user choose a window by clicking it on dimmed screens. loadWindowList() takes the
 * snapshot that hit tests use, so it has to run before the first pointer event; showOverlays()
 * then starts the pick and must precede installEventMonitors(), which needs the panels. Pointer
 * moves place the highlight, a left click reads the content again to get the window's current
 * data, and Esc or a click beside every listed window cancels. Each ending tears down first and
 * then runs the completion, with m_state guarding against a second one.
 */
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/PickerSupport.h"
#include "RecorderUI/Pickers/WindowClickPicker.h"

namespace {

// The far edges are left out, unlike in QRectF::contains(): of two frames spanning x 0 to 100 and
// 100 to 200, a point at 100 belongs to the second alone.
bool holds(const QRectF& frame, const QPointF& p)
{
    return p.x() >= frame.left() && p.x() < frame.right() && p.y() >= frame.top() && p.y() < frame.bottom();
}

// Black at 30 % over one screen; it takes the clicks. Where nothing blends
// translucency it dims a still picture of the screen taken as it opens.
class DimPanel final : public QWidget {
public:
    explicit DimPanel(const QRectF& frame)
        : QWidget(nullptr, PickerPanels::panelFlags())
        , m_backdrop(PickerPanels::backdropOf(frame))
    {
        setWindowTitle(QStringLiteral("Select Window"));
        setMouseTracking(true);
        PickerPanels::preparePanel(this, frame);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor dim(0, 0, 0, int(0.3 * 255));
        if (!m_backdrop.isNull()) {
            painter.drawPixmap(0, 0, m_backdrop);
            painter.fillRect(rect(), dim);
            return;
        }
        // Source writes the colour with its alpha as it is instead of blending it with what is
        // there, so repeated repaints do not darken the panel.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), dim);
    }

private:
    QPixmap m_backdrop;
};

// A 3 pt accent frame with rounded corners over a faint accent fill; clicks go
// through it to the dimming panel below.
class HighlightPanel final : public QWidget {
public:
    HighlightPanel()
        : QWidget(nullptr, PickerPanels::panelFlags() | Qt::WindowTransparentForInput)
    {
        setWindowTitle(QStringLiteral("Window Highlight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Empty for now: updateHighlight() gives the panel the frame of the window under the
        // pointer.
        PickerPanels::preparePanel(this, QRectF());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = PickerPanels::accentColor();
        fill.setAlphaF(0.08);
        painter.setPen(QPen(PickerPanels::accentColor(), 3.0));
        painter.setBrush(fill);
        // Inset by half the pen's width, so the 3 wide line ends exactly at the panel's edge and
        // is not cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
    // The ring kept is 4 wide: the 3 of the line and 1 of the fill. It depends on the size, so it
    // is rebuilt here when the highlight goes to a window of another size.
    void resizeEvent(QResizeEvent*) override
    {
        // Unblended, the faint fill would hide the window: only the frame shows.
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()), 8, 8);
        QPainterPath inside;
        inside.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 5, 5);
        PickerPanels::cutTo(this, PickerPanels::regionOf(frame).subtracted(PickerPanels::regionOf(inside)));
    }
};

} // namespace

WindowClickPicker::WindowClickPicker(CaptureContent& content, QObject* parent)
    : QObject(parent)
    , m_content(content)
    , m_overlays(std::make_unique<PickerOverlays>())
{
}

// Ends a running pick without calling the completion; a read still under way finds its owner gone
// and drops the result.
WindowClickPicker::~WindowClickPicker()
{
    tearDown();
}

PickerHintPanel* WindowClickPicker::instructionPanel() const
{
    return m_overlays->hint();
}

// Keeps the order of `windows`, on which entryAt() relies. An `ownProcessId` of 0 switches the
// process test off. Frames come with a top-left origin and are flipped: on a 1080 high first
// screen, y = 100 with height 300 becomes 1080 - 400 = 680.
std::vector<WindowClickPicker::WindowEntry> WindowClickPicker::eligibleWindows(
    const std::vector<WindowInfo>& windows, int64_t ownProcessId, double firstScreenHeight)
{
    std::vector<WindowEntry> entries;
    for (const WindowInfo& window : windows) {
        if (window.id == 0 || window.isOwnWindow || (ownProcessId != 0 && window.processId == ownProcessId))
            continue;
        if (window.frame.width() < kMinimumSize || window.frame.height() < kMinimumSize)
            continue;
        entries.push_back({ WindowPlacement::flipped(window.frame, firstScreenHeight), window.id });
    }
    return entries;
}

// Where frames overlap, the earliest entry wins, so the list has to run from front to back for the
// topmost window to be hit.
std::optional<WindowClickPicker::WindowEntry> WindowClickPicker::entryAt(
    const std::vector<WindowEntry>& entries, const QPointF& location)
{
    for (const WindowEntry& entry : entries)
        if (holds(entry.frame, location))
            return entry;
    return std::nullopt;
}

QList<QWidget*> WindowClickPicker::overlayPanels() const
{
    return m_overlays->panels();
}

std::optional<QRectF> WindowClickPicker::highlightFrame() const
{
    if (!m_highlightPanel || !m_highlightPanel->isVisible())
        return std::nullopt;
    return WindowPlacement::toScreenSpace(QRectF(m_highlightPanel->geometry()));
}

// Reads on the calling thread and returns when the list is there. A failed read leaves the list as
// it was; with an empty list nothing is highlighted and any left click cancels. Windows that move
// later are still hit at their old place.
void WindowClickPicker::loadWindowList()
{
    auto content = m_content.shareableContent();
    if (!content)
        return;
    m_windowInfos
        = eligibleWindows(content->windows, QCoreApplication::applicationPid(), WindowPlacement::firstScreenHeight());
}

void WindowClickPicker::showOverlays()
{
    m_overlays->showPanels([](const QRectF& frame) { return new DimPanel(frame); });
    // Stays hidden until the pointer first moves over a listed window.
    m_highlightPanel = new HighlightPanel;
    if (m_state == State::idle)
        m_state = State::picking;
}

void WindowClickPicker::showInstructionPanel()
{
    m_overlays->showHint(kHint, 280);
}

void WindowClickPicker::installEventMonitors()
{
    // Guards the handler against outliving the picker; events then go on to their widgets.
    QPointer<WindowClickPicker> self(this);
    m_overlays->installMonitor([self](QEvent* event) { return self ? self->handleEvent(event) : false; });
}

bool WindowClickPicker::handleEvent(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Other keys, and Esc once a click is being resolved, are passed on.
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape || m_state != State::picking)
            return false;
        tearDown();
        finish(std::nullopt);
        return true;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF location = WindowPlacement::toScreenSpace(mouse->globalPosition());
    if (m_state != State::picking)
        return true; // a click is being resolved: the panels still take the pointer
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click and counts as a click like the
    // first.
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton)
            return false;
        selectWindow(location);
        return true;
    case QEvent::MouseMove:
        updateHighlight(location);
        return false;
    default:
        return false;
    }
}

// Called on every move, also within the same window; setting the same geometry and showing again
// changes nothing.
void WindowClickPicker::updateHighlight(const QPointF& location)
{
    if (!m_highlightPanel)
        return;
    const std::optional<WindowEntry> entry = entryAt(m_windowInfos, location);
    if (!entry) {
        m_highlightPanel->hide();
        return;
    }
    m_highlightPanel->setGeometry(WindowPlacement::toQtSpace(entry->frame).toRect());
    m_highlightPanel->show();
    m_highlightPanel->raise();
}

void WindowClickPicker::selectWindow(const QPointF& location)
{
    if (m_state == State::resolving || m_state == State::ended)
        return;
    const std::optional<WindowEntry> entry = entryAt(m_windowInfos, location);
    if (!entry) {
        // tearDown() comes before finish() here and below, because the completion may destroy the
        // picker; nothing may touch its members afterwards.
        tearDown();
        finish(std::nullopt);
        return;
    }
    // The panels, the highlight and the monitors stay until the window is known.
    m_state = State::resolving;
    // Only the id is carried over. The fresh read supplies the rest, and if it fails or the window
    // has closed meanwhile, the completion gets no window.
    const uint32_t windowID = entry->windowID;
    readShareableContentInBackground(m_content, this, [this, windowID](ShareableContentResult result) {
        std::optional<WindowInfo> window;
        if (result) {
            for (const WindowInfo& candidate : result->windows) {
                if (candidate.id == windowID) {
                    window = candidate;
                    break;
                }
            }
        }
        tearDown();
        finish(std::move(window));
    });
}

void WindowClickPicker::finish(std::optional<WindowInfo> window)
{
    if (m_state == State::ended)
        return;
    // Set before the completion runs, so a call to finish() from within it returns at the check
    // above.
    m_state = State::ended;
    runCompletionOnce(completion, std::move(window));
}

// May run again at any time, as the destructor does after a finished pick: the overlays and the
// highlight pointer are empty by then.
void WindowClickPicker::tearDown()
{
    m_overlays->tearDown();
    if (m_highlightPanel) {
        m_highlightPanel->hide();
        m_highlightPanel->deleteLater();
    }
    m_highlightPanel = nullptr;
}
