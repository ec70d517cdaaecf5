/*
 * Shows a titled colour button that opens a colour dialog and writes the accepted colour back. The
 * colour is reached through a binding: refresh() copies it to the swatch for painting, and
 * choose() writes it and then reports the change. The dialog answers later through a signal, so
 * opening it does not block, and closing it without accepting leaves the colour alone.
 */
#include <QAbstractButton>
#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

#include "Inspector/ColorWell.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"

namespace {
// A 36 x 20 rounded swatch; colours with opacity show over a checkerboard.
class Swatch : public QAbstractButton {
public:
    explicit Swatch(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return { 40, 22 }; }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = InspectorStyle::isDark(this);
        QPainterPath outer;
        outer.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(outer, dark ? QColor(255, 255, 255, 30) : QColor(255, 255, 255));
        painter.setPen(hasFocus() ? InspectorStyle::focusPen(this) : QPen(QColor(0, 0, 0, dark ? 120 : 50), 0.5));
        painter.drawPath(outer);
        QPainterPath inner;
        // At the hinted 40 by 22 this leaves a well of 32 by 14 inside the frame.
        const QRectF well = QRectF(rect()).adjusted(4, 4, -4, -4);
        inner.addRoundedRect(well, 2.5, 2.5);
        painter.save();
        // The clip rounds the corners of the square tiles and of the colour, and cuts off tiles
        // that overrun: 32 by 14 takes seven columns and three rows of 5.
        painter.setClipPath(inner);
        if (color.alpha() < 255) {
            for (int y = 0; y * 5 < well.height(); ++y)
                for (int x = 0; x * 5 < well.width(); ++x)
                    painter.fillRect(QRectF(well.left() + x * 5, well.top() + y * 5, 5, 5),
                        (x + y) % 2 ? QColor(204, 204, 204) : QColor(255, 255, 255));
        }
        painter.fillRect(well, color);
        painter.restore();
        if (isDown())
            painter.fillPath(inner, QColor(0, 0, 0, 40));
    }
};
} // namespace

ColorWell::ColorWell(Inputs inputs, QWidget* parent)
    : QWidget(parent)
{
    m_swatch = new Swatch(this);
    m_title = InspectorText::captionRow(this, m_swatch);
    connect(m_swatch, &QAbstractButton::clicked, this, &ColorWell::openDialog);
    // Comes last because setInputs uses both the title and the swatch.
    setInputs(std::move(inputs));
}

void ColorWell::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    m_title->setText(m_inputs.title);
    m_swatch->setAccessibleName(m_inputs.title);
    refresh();
}

void ColorWell::refresh()
{
    auto* swatch = static_cast<Swatch*>(m_swatch);
    const QColor color = m_inputs.color();
    // Repaints on a real change alone. The swatch starts with an invalid colour, so the first
    // valid one differs.
    if (color != swatch->color) {
        swatch->color = color;
        swatch->update();
    }
}

void ColorWell::openDialog()
{
    // One dialog at a time: another click brings the open one to the front.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    m_dialog = new QColorDialog(m_inputs.color(), this);
    m_dialog->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel);
    m_dialog->setWindowTitle(m_inputs.title);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &QColorDialog::colorSelected, this, &ColorWell::choose);
    m_dialog->open();
}

void ColorWell::choose(const QColor& color)
{
    // Accepting the colour already in place writes and reports nothing, so it causes no empty
    // edit.
    if (!color.isValid() || color == m_inputs.color())
        return;
    // Copies and a guard: the callbacks may hand the well new inputs or remove it.
    const Inputs inputs = m_inputs;
    QPointer<ColorWell> self(this);
    // Written before onChanged, so the callback finds the new colour in place.
    inputs.color.write(color);
    if (inputs.onChanged)
        inputs.onChanged();
    if (self)
        refresh();
}
