/*
 * Draws a capsule badge whose icon, text and opacity follow two pieces of state, the saved flag
 * and the last error message. Both setters and palette or style changes end in the private
 * update(), which recolours the labels, resizes the badge and starts a fade if one is needed.
 * text() decides what is shown and targetOpacity() derives the fade's goal from it, so an empty
 * text is what hides the badge. This update() hides QWidget::update(), so a plain repaint has to
 * be requested by the qualified name.
 */
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include "Editor/SaveIndicator.h"
#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"

namespace {

// Splits the 0 to 255 lightness scale in the middle: a window colour of lightness 40 counts as
// dark, one of 240 as light.
Appearance appearanceOf(const QWidget* widget)
{
    return widget->palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

} // namespace

SaveIndicator::SaveIndicator(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    m_icon = new QLabel(this);
    m_label = new QLabel(this);
    QFont font = m_label->font();
    font.setPixelSize(10);
    m_label->setFont(font);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(200);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    update();
}

void SaveIndicator::setSavedShown(bool shown)
{
    if (m_savedShown == shown)
        return;
    m_savedShown = shown;
    update();
}

void SaveIndicator::setSaveError(const QString& message)
{
    if (m_error == message)
        return;
    m_error = message;
    update();
}

QString SaveIndicator::text() const
{
    // An error outranks the saved flag: with both set the badge reads "Not saved" until the
    // message is cleared.
    if (!m_error.isEmpty())
        return QStringLiteral("Not saved");
    return m_savedShown ? QStringLiteral("Saved") : QString();
}

double SaveIndicator::targetOpacity() const
{
    return text().isEmpty() ? 0.0 : 1.0;
}

// The symbol and text are tinted for the appearance: again on every change
// of palette or style.
void SaveIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

void SaveIndicator::update()
{
    const Appearance appearance = appearanceOf(this);
    const bool failed = !m_error.isEmpty();
    const QColor ink = failed ? Theme::color(QStringLiteral("systemRedText"), appearance)
                              : Theme::color(QStringLiteral("secondaryLabelColor"), appearance);
    const QString symbol
        = failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("externaldrive.badge.checkmark");
    m_icon->setPixmap(Icons::symbol(symbol, ink).pixmap(9, 9));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, ink);
    m_label->setPalette(palette);
    // The text stays while it fades out.
    if (!text().isEmpty())
        m_label->setText(text());
    setToolTip(m_error);
    adjustSize();
    const double target = targetOpacity();
    // A fade already running to the same goal is left alone, as a restart would stretch it with
    // every call. The first call comes from the constructor, before any end value is set, hence
    // the isValid() test.
    if (m_fade->endValue().isValid() && m_fade->endValue().toDouble() == target
        && m_fade->state() == QAbstractAnimation::Running)
        return;
    m_fade->stop();
    // Starts from the current opacity, so a fade reversed at 0.4 goes on from 0.4 without a jump.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(target);
    m_fade->start();
    QWidget::update();
}

void SaveIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // Half a pixel in, the 1-pixel pen stays inside the widget: a height of 20 gives a box of 19
    // and a corner radius of 9.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.85);
    painter.fillPath(capsule, material);
    QColor rim = palette().color(QPalette::WindowText);
    rim.setAlphaF(0.12);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(capsule);
}
