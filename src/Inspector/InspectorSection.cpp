/*
 * Lays out a section as a caption row above a painted box, with the rows in a layout that belongs
 * to the box. The box paints its own background, so it grows with the rows it holds.
 */
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"

namespace {
// The box: the quaternary label colour at half opacity, 8-point corners.
class SectionBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = InspectorStyle::label(this, 4);
        // Scales the label colour's own alpha instead of replacing it: an alpha of 0.2 would
        // become 0.1, not 0.5.
        fill.setAlphaF(fill.alphaF() * 0.5);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
};
} // namespace

InspectorSection::InspectorSection(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // Only the caption is put in capitals; title() still returns the text as it was passed in.
    m_caption = new InspectorText(title.toUpper(), InspectorStyle::font(11, QFont::Medium), 2, this);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(2, 0, 0, 0);
    captionRow->addWidget(m_caption);
    captionRow->addStretch();
    column->addLayout(captionRow);

    m_box = new SectionBox(this);
    m_rows = new QVBoxLayout(m_box);
    m_rows->setContentsMargins(10, 10, 10, 10);
    m_rows->setSpacing(10);
    column->addWidget(m_box);
}

void InspectorSection::addRow(QWidget* row)
{
    // The layout reparents the row to the box, so the row is deleted along with the section.
    m_rows->addWidget(row);
}
