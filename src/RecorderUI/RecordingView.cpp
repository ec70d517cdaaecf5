#include <QEvent>
#include <QLayout>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/Pickers/AreaSelectionPickerViews.h"
#include "RecorderUI/RecordingView.h"

namespace {

constexpr Qt::WindowFlags kPanelFlags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
const char* const kConfiguredProperty = "norvellaRecorderPanel";

// Without a compositing manager nothing blends the transparent corners: they
// are cut out of the window instead, at its current size.
void cutCorners(QWidget* window)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(window->rect()), RecordingBarView::kCornerRadius, RecordingBarView::kCornerRadius);
    PickerPanels::cutTo(window, PickerPanels::regionOf(path));
}

} // namespace

RecordingView::RecordingView(RecordingBarView::Context context, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_bar = new RecordingBarView(std::move(context), this);
    layout->addWidget(m_bar);
}

RecordingView::~RecordingView()
{
    if (m_watched)
        m_watched->removeEventFilter(this);
}

void RecordingView::watchWindow()
{
    QWidget* own = window();
    if (own == this || own == m_watched)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = own;
    m_watched->installEventFilter(this);
}

bool RecordingView::isConfigured(const QWidget* window)
{
    return window && window->property(kConfiguredProperty).toBool()
        && (window->windowFlags() & kPanelFlags) == kPanelFlags;
}

void RecordingView::configureWindow(QWidget* window)
{
    if (!window)
        return;
    const bool visible = window->isVisible();
    const Qt::WindowFlags flags = window->windowFlags() | kPanelFlags;
    // Changing a shown window's flags re-creates it hidden: only when needed.
    if (window->windowFlags() != flags) {
        const QPoint position = window->pos();
        window->setWindowFlags(flags);
        window->move(position);
        if (visible)
            window->show();
    }
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAutoFillBackground(false);
    // Its size is the bar's: it cannot be resized from its edges.
    if (window->layout())
        window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->adjustSize();
    window->setFixedSize(window->sizeHint());
    cutCorners(window);
    if (window->windowHandle())
        WindowPlacement::setOnAllDesktops(window->windowHandle());
    window->setProperty(kConfiguredProperty, true);
}

void RecordingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    // After the show has finished: re-styling a window re-creates it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (window() != this)
                configureWindow(window());
        },
        Qt::QueuedConnection);
}

bool RecordingView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_watched || m_watched != window())
        return false;
    // The bar grows and shrinks with its labels, and the window with it.
    if (event->type() == QEvent::Resize && isConfigured(m_watched))
        cutCorners(m_watched);
    else if (event->type() == QEvent::WindowActivate)
        configureWindow(m_watched);
    return false;
}
