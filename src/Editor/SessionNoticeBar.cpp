/*
 * Shows a title and an optional detail beside a warning icon on an amber-tinted strip. The two
 * labels hold the notice themselves, so title() and detail() read back what setNotice() last
 * stored and there is no second copy to keep in step. The background is mixed from the palette at
 * each paint, while the icon is a ready-made pixmap that changeEvent() has to rebuild when the
 * palette or style changes.
 */
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Editor/SessionNoticeBar.h"
#include "Platform/Ui/Icons.h"

namespace {
constexpr int kIconSize = 20;

// Amber over the window's own colour: readable text in either appearance.
QColor tint(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Window);
    const QColor amber(255, 176, 32);
    // The channels blend linearly: on a white window blue becomes 255 * 0.78 + 32 * 0.22, about
    // 206.
    const double mix = base.lightnessF() > 0.5 ? 0.22 : 0.28;
    return QColor::fromRgbF(base.redF() * (1 - mix) + amber.redF() * mix,
        base.greenF() * (1 - mix) + amber.greenF() * mix, base.blueF() * (1 - mix) + amber.blueF() * mix);
}
} // namespace

SessionNoticeBar::SessionNoticeBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconSize, kIconSize);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setWeight(QFont::DemiBold);
    m_title->setFont(bold);
    m_detail = new QLabel(this);
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    updateIcon();
    // Hidden explicitly, so that showing the parent window does not reveal an empty bar;
    // setNotice() with a title does.
    hide();
}

void SessionNoticeBar::setNotice(const QString& title, const QString& detail)
{
    m_title->setText(title);
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    setVisible(!title.isEmpty());
}

QString SessionNoticeBar::title() const
{
    return m_title->text();
}

QString SessionNoticeBar::detail() const
{
    return m_detail->text();
}

void SessionNoticeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), tint(palette()));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}

void SessionNoticeBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateIcon();
}

void SessionNoticeBar::updateIcon()
{
    const QColor ink = palette().color(QPalette::WindowText);
    // Asks for the widget's pixel ratio: at a ratio of 2 the 20-point icon is requested at 40
    // pixels a side.
    m_icon->setPixmap(Icons::symbol(QStringLiteral("exclamationmark.triangle.fill"), ink)
                          .pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
}
