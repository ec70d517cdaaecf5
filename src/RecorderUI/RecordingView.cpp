#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>

#include "Platform/Ui/WindowPlacement.h"
#include "RecorderUI/RecordingView.h"

namespace {

constexpr Qt::WindowFlags kPanelFlags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
const char* const kConfiguredProperty = "norvellaRecorderPanel";

QRegion roundedRegion(const QSize& size, int radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// Without a compositing manager nothing blends the transparent corners: they
// are cut out of the window instead, at its current size.
void cutCorners(QWidget* window)
{
    if (!WindowPlacement::hasCompositingManager())
        window->setMask(roundedRegion(window->size(), RecordingBarView::kCornerRadius));
    else
        window->clearMask();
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
    qApp->installEventFilter(this);
}

RecordingView::~RecordingView()
{
    if (qApp)
        qApp->removeEventFilter(this);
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
    // After the show has finished: re-styling a window re-creates it.
    QMetaObject::invokeMethod(
        this,
        [] {
            for (QWidget* candidate : QApplication::topLevelWidgets()) {
                if (candidate->windowTitle() == RecordingBarView::kRecorderWindowTitle) {
                    configureWindow(candidate);
                    break;
                }
            }
        },
        Qt::QueuedConnection);
}

bool RecordingView::eventFilter(QObject* watched, QEvent* event)
{
    // The bar grows and shrinks with its labels, and the window with it.
    if (event->type() == QEvent::Resize && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && isConfigured(widget))
            cutCorners(widget);
        return false;
    }
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowTitle() == RecordingBarView::kRecorderWindowTitle)
            configureWindow(widget);
    }
    return false;
}
