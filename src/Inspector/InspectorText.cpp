/*
 * Paints a single line of text that gives way when space is short: the size hint asks for the full
 * width, the minimum allows none, and painting elides to the width actually granted. Measuring and
 * painting both use the widget's own font, so they agree.
 */
#include <QHBoxLayout>
#include <QPainter>

#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"

InspectorText::InspectorText(const QString& text, const QFont& font, int level, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_level(level)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

InspectorText* InspectorText::captionRow(QWidget* owner, QWidget* trailing, int level)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    auto* caption = new InspectorText(QString(), InspectorStyle::font(InspectorStyle::kCaptionPoints), level, owner);
    row->addWidget(caption);
    row->addStretch();
    row->addWidget(trailing);
    return caption;
}

void InspectorText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout has to ask again; a change of level alters
    // only the colour and needs just the repaint.
    updateGeometry();
    update();
}

void InspectorText::setLevel(int level)
{
    if (level == m_level)
        return;
    m_level = level;
    update();
}

QSize InspectorText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(m_text) + 1, metrics.height() };
}

QSize InspectorText::minimumSizeHint() const
{
    return { 0, QFontMetrics(font()).height() };
}

void InspectorText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The error level is tested first because label() would turn 0 into the quaternary colour.
    painter.setPen(m_level == kErrorLevel ? InspectorStyle::error(this) : InspectorStyle::label(this, m_level));
    const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
