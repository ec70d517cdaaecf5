/*
 * Draws a tappable tile and animates its changes of state. The owner passes new values through
 * setValues, which compares them with the stored ones and starts a cross-fade or a bounce as
 * needed; setHovered starts the background fade. Each animation only writes one progress or
 * opacity field and asks for a repaint, and paintEvent builds the picture from those fields and
 * from look(). Pointer events flow the other way: entering and leaving are just emitted, so the
 * hover look changes only once the owner calls setHovered.
 */
#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/InputButton.h"
#include "RecorderUI/UiFont.h"

namespace {

constexpr double kSymbolPoints = 14;
constexpr int kSymbolPixels = 17; // a 14 pt symbol's box
constexpr double kBadgePixels = 10;
// The caption of an input that is off: the primary colour at this alpha.
constexpr double kOffCaptionAlpha = 0.7;
constexpr double kSpacing = 3;
constexpr double kCaptionPoints = 10;
constexpr double kBounceSeconds = 0.42;
constexpr double kBounceDepth = 3.0;

QFont captionFont()
{
    return uiFont(kCaptionPoints);
}

// The caption wrapped into lines no wider than `width`, centred.
QList<QString> wrappedLines(const QString& text, double width)
{
    QList<QString> lines;
    QTextLayout layout(text, captionFont());
    QTextOption option(Qt::AlignHCenter);
    // Breaks fall only between words, so a single word wider than `width` stays on one overlong
    // line; paintEvent elides such a line.
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's range is read: it decides where this line ends
        // and where the next createLine() begins.
        line.setLineWidth(width);
        // A line's range can include the space at the break, which would push the centred text off
        // centre, hence the trim.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

InputButton::Look InputButton::look(bool active, bool hovered)
{
    Look l;
    l.primaryForeground = active;
    l.contentOpacity = active ? 1.0 : 0.5;
    // Hover outranks the on/off state for the background only: a hovered tile that is off gets
    // 0.15 behind it, yet its content stays at 0.5.
    l.backgroundOpacity = hovered ? 0.15 : (active ? 0.08 : 0.03);
    return l;
}

InputButton::InputButton(QString icon, std::optional<QString> label, bool active, bool needsPermission, QWidget* parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_label(std::move(label))
    , m_active(active)
    , m_needsPermission(needsPermission)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(int(kHeight));
    // Padding counts on both sides, so the tile is between 70 + 20 = 90 and 120 + 20 = 140 wide.
    setMinimumWidth(int(kMinContentWidth + 2 * kHorizontalPadding));
    setMaximumWidth(int(kMaxContentWidth + 2 * kHorizontalPadding));
    // Set directly, so the first paint already has the resting background (0.08 on, 0.03 off)
    // without a fade.
    m_backgroundOpacity = look(m_active, m_hovered).backgroundOpacity;
    setAccessibleName(m_label.value_or(m_icon));
}

// Identical values return early, so an owner may call this on every redraw without restarting an
// animation. A change of `needsPermission` alone just repaints.
void InputButton::setValues(const QString& icon, const std::optional<QString>& label, bool active, bool needsPermission)
{
    const bool activeChanged = active != m_active;
    const bool iconChanged = icon != m_icon;
    const bool labelChanged = label != m_label;
    if (!activeChanged && !iconChanged && !labelChanged && needsPermission == m_needsPermission)
        return;
    if (iconChanged) {
        m_previousIcon = m_icon;
        m_icon = icon;
        // The old animation has to go first, or it would keep writing m_replaceProgress alongside
        // the new one. Animations delete themselves when they stop, and the QPointer then turns
        // null, which makes this delete harmless after a finished fade.
        delete m_replaceAnimation;
        auto* replace = new QVariantAnimation(this);
        replace->setDuration(200);
        replace->setStartValue(0.0);
        replace->setEndValue(1.0);
        connect(replace, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_replaceProgress = v.toDouble();
            QWidget::update();
        });
        // An interrupted fade leaves a value between 0 and 1 here; the reset makes the new fade
        // begin with the previous symbol fully shown.
        m_replaceProgress = 0;
        m_replaceAnimation = replace;
        replace->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_label = label;
    m_needsPermission = needsPermission;
    if (activeChanged) {
        m_active = active;
        ++m_bounceValue;
        delete m_bounceAnimation;
        auto* bounce = new QVariantAnimation(this);
        bounce->setDuration(int(kBounceSeconds * 1000));
        bounce->setStartValue(0.0);
        bounce->setEndValue(1.0);
        connect(bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_bounceProgress = v.toDouble();
            QWidget::update();
        });
        m_bounceProgress = 0;
        m_bounceAnimation = bounce;
        bounce->start(QAbstractAnimation::DeleteWhenStopped);
        // Only hover fades the background; an on/off change sets it at once.
        if (!m_backgroundAnimation)
            m_backgroundOpacity = look(m_active, m_hovered).backgroundOpacity;
    }
    setAccessibleName(m_label.value_or(m_icon));
    // The preferred width depends on the label alone, so other changes need no new layout.
    if (labelChanged)
        updateGeometry();
    QWidget::update();
}

void InputButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    animateBackground();
}

// Fades from the opacity shown now, not from the old state's resting value, so reversing midway
// doesn't jump: a tile that is on and left at 0.12 fades from 0.12 to 0.08.
void InputButton::animateBackground()
{
    const double target = look(m_active, m_hovered).backgroundOpacity;
    delete m_backgroundAnimation;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(m_backgroundOpacity);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_backgroundOpacity = v.toDouble();
        QWidget::update();
    });
    m_backgroundAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QColor InputButton::primaryColor() const
{
    return palette().color(QPalette::WindowText);
}

QColor InputButton::secondaryColor() const
{
    QColor c = primaryColor();
    c.setAlphaF(0.55);
    return c;
}

// Only the size matters here; the origin is always 0,0. The height covers at least one line, even
// if wrapping yields none.
QRectF InputButton::captionRect(double contentWidth) const
{
    if (!m_label)
        return {};
    const QFontMetricsF metrics(captionFont());
    const int lines = int(wrappedLines(*m_label, contentWidth).size());
    return QRectF(0, 0, contentWidth, std::max(1, lines) * metrics.lineSpacing());
}

QSize InputButton::sizeHint() const
{
    double content = kMinContentWidth;
    if (m_label)
        content = std::clamp(
            QFontMetricsF(captionFont()).horizontalAdvance(*m_label) + 2, kMinContentWidth, kMaxContentWidth);
    return QSize(int(std::ceil(content + 2 * kHorizontalPadding)), int(kHeight));
}

QSize InputButton::minimumSizeHint() const
{
    return QSize(int(kMinContentWidth + 2 * kHorizontalPadding), int(kHeight));
}

void InputButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The tile.
    QColor fill = primaryColor();
    fill.setAlphaF(fill.alphaF() * m_backgroundOpacity);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(tile, fill);

    // The content: symbol (with badge) above the caption, centred.
    const Look l = look(m_active, m_hovered);
    const QColor foreground = l.primaryForeground ? primaryColor() : secondaryColor();
    // The lower bound keeps the width from going negative on a tile narrower than its padding.
    const double contentWidth = std::clamp(width() - 2 * kHorizontalPadding, 0.0, kMaxContentWidth);
    const QRectF caption = captionRect(contentWidth);
    const double contentHeight = kSymbolPixels + (m_label ? kSpacing + caption.height() : 0);
    const double top = (height() - contentHeight) / 2;
    const double left = (width() - contentWidth) / 2;
    // Set after the tile is filled, so the content's fading leaves the background alone.
    painter.setOpacity(l.contentOpacity);

    // Half a sine wave: the symbol dips 3 pixels at the midpoint and is back at rest at the end.
    // The caption is placed from `top`, so it doesn't move.
    const double bounce = m_bounceProgress < 1 ? kBounceDepth * std::sin(M_PI * m_bounceProgress) : 0;
    const QRectF symbolBox(width() / 2.0 - kSymbolPixels / 2.0, top + bounce, kSymbolPixels, kSymbolPixels);
    const int pixels = int(std::ceil(kSymbolPixels * devicePixelRatioF()));
    auto drawSymbol = [&](const QString& name, double opacity) {
        QImage image = Icons::symbolImage(name, pixels, foreground);
        image.setDevicePixelRatio(devicePixelRatioF());
        painter.save();
        // Multiplies with the content opacity: a quarter into a cross-fade on a tile that is off,
        // the new symbol is drawn at 0.5 * 0.25 = 0.125.
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(symbolBox, image);
        painter.restore();
    };
    if (m_replaceProgress < 1 && !m_previousIcon.isEmpty()) {
        drawSymbol(m_previousIcon, 1 - m_replaceProgress);
        drawSymbol(m_icon, m_replaceProgress);
    } else {
        drawSymbol(m_icon, 1);
    }
    if (m_needsPermission) {
        const QColor orange = Theme::color(QStringLiteral("systemOrange"), Theme::systemAppearance());
        QImage badge = Icons::symbolImage(QStringLiteral("exclamationmark.triangle.fill"),
            int(std::ceil(kBadgePixels * devicePixelRatioF())), orange);
        badge.setDevicePixelRatio(devicePixelRatioF());
        // Placed from the symbol's box, so the badge bounces with it, reaching 6 pixels past its
        // right edge and 4 above its top.
        const QRectF badgeBox(symbolBox.right() - kBadgePixels + 6, symbolBox.top() - 4, kBadgePixels, kBadgePixels);
        painter.drawImage(badgeBox, badge);
    }

    if (m_label) {
        // The caption of an input that is off recedes with its symbol but
        // stays words a person reads (4.5:1 or more on the tile): faded
        // with it, it read at 1.8:1.
        if (l.contentOpacity < 1) {
            painter.setOpacity(1);
            QColor caption = primaryColor();
            caption.setAlphaF(kOffCaptionAlpha);
            painter.setPen(caption);
        } else {
            painter.setPen(foreground);
        }
        painter.setFont(captionFont());
        const QFontMetricsF metrics(captionFont());
        double y = top + kSymbolPixels + kSpacing;
        // Wraps at the same width as captionRect, so the lines drawn match the height used for
        // centring.
        for (const QString& line : wrappedLines(*m_label, contentWidth)) {
            painter.drawText(QRectF(left, y, contentWidth, metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignTop,
                metrics.elidedText(line, Qt::ElideRight, contentWidth));
            y += metrics.lineSpacing();
        }
    }
}

void InputButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit hoveredChanged(true);
}

void InputButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit hoveredChanged(false);
}

void InputButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void InputButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        // Cleared wherever the release lands; releasing outside the tile cancels the tap.
        m_pressed = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void InputButton::changeEvent(QEvent* event)
{
    // Colours are read from the palette at each paint and not cached, so a repaint is enough.
    if (event->type() == QEvent::PaletteChange)
        QWidget::update();
    QWidget::changeEvent(event);
}
