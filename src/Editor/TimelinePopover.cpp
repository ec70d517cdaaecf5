/*
 * A popup that takes over a content widget and points an arrow at an anchor. showAt picks the side
 * and stores m_arrowUp and m_arrowX, which paintEvent then reads to draw panel and arrow as one
 * shape. Closing hides the popup, which runs the dismissal callback, and then deletes it.
 */
#include <algorithm>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "Editor/TimelinePaint.h"
#include "Editor/TimelinePopover.h"

namespace {
// Both the arrow's height and half the width of its base.
constexpr int kArrow = 8;
constexpr int kMargin = 4;
} // namespace

TimelinePopover::TimelinePopover(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing deletes the object, so it must be created with new and not used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin + 10, kMargin + kArrow + 10, kMargin + 10, kMargin + 10);
    content->setParent(this);
    layout->addWidget(content);
}

TimelinePopover::~TimelinePopover() = default;

void TimelinePopover::showAt(QWidget* widget, const QRect& anchor)
{
    // Must come first, since the height decides the side. Moving the arrow's 8 between the top and
    // bottom margins later leaves the total height unchanged.
    adjustSize();
    const QRect global(widget->mapToGlobal(anchor.topLeft()), anchor.size());
    const QScreen* screen = widget->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    // With the anchor's bottom at 900, a height of 200 and a screen ending at 1040, 1100 does not
    // fit, so the popup goes above.
    m_arrowUp = global.bottom() + height() <= available.bottom();
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (m_arrowUp)
        layout->setContentsMargins(kMargin + 10, kMargin + kArrow + 10, kMargin + 10, kMargin + 10);
    else
        layout->setContentsMargins(kMargin + 10, kMargin + 10, kMargin + 10, kMargin + kArrow + 10);
    const int x = std::clamp(global.center().x() - width() / 2, available.left(), available.right() - width());
    const int y = m_arrowUp ? global.bottom() : global.top() - height();
    // Near a screen edge the popup shifts but the arrow stays on the anchor: a centre at 50 and a
    // width of 200 on a screen starting at 0 give x = 0 and an arrow at 50.
    m_arrowX = global.center().x() - x;
    move(x, y);
    show();
}

void TimelinePopover::hideEvent(QHideEvent*)
{
    // The callback is emptied before it runs, so a further hide cannot call it twice.
    if (auto callback = std::exchange(m_onDismissed, nullptr))
        callback();
}

void TimelinePopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimelinePopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(
        kMargin, kMargin + (m_arrowUp ? kArrow : 0), -kMargin, -kMargin - (m_arrowUp ? 0 : kArrow));
    QPainterPath path;
    path.addRoundedRect(panel, 8, 8);
    QPainterPath arrow;
    // Keeps the arrow's base, 8 to each side of the tip, at least 6 inside the panel's edges.
    const double tip = std::clamp(double(m_arrowX), panel.left() + 14, panel.right() - 14);
    if (m_arrowUp) {
        // The base reaches 1 into the panel so that the two shapes overlap and unite into one
        // outline with no line between them.
        arrow.moveTo(tip - kArrow, panel.top() + 1);
        arrow.lineTo(tip, panel.top() - kArrow);
        arrow.lineTo(tip + kArrow, panel.top() + 1);
    } else {
        arrow.moveTo(tip - kArrow, panel.bottom() - 1);
        arrow.lineTo(tip, panel.bottom() + kArrow);
        arrow.lineTo(tip + kArrow, panel.bottom() - 1);
    }
    arrow.closeSubpath();
    path = path.united(arrow);
    painter.fillPath(path, TimelinePaint::color(this, "windowBackgroundColor"));
    painter.strokePath(path, QPen(TimelinePaint::color(this, "separatorColor"), 1));
}
