/*
 * Draws a row of round swatches and reports which one was chosen. The palette owns the inputs and
 * derives the swatch list from them on demand; the inner row widget asks for that list when it
 * measures and paints, and passes a chosen position back to activate(). Painting, hit testing and
 * activation therefore share one numbering, valid for the current inputs. A choice changes no mark
 * here: the marks move when the owner answers with new inputs.
 */
#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "Inspector/ColorPalette.h"
#include "Inspector/InspectorStyle.h"
#include "Inspector/InspectorText.h"

// The swatch row: paints the swatches and turns clicks and keys into choices.
class ColorSwatchRow : public QWidget {
public:
    static constexpr double kMargin = 2; // room for a ring's outer half
    // A marked preset swatch's fill: inside its 2-point ring and a 1.5-point gap.
    static constexpr double kRingInset = 3.5;

    // Focus comes by Tab alone; a click chooses a swatch without taking the keyboard focus.
    explicit ColorSwatchRow(ColorPalette* palette)
        : QWidget(palette)
        , m_palette(palette)
    {
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    int count() const { return int(m_palette->swatches().size()); }
    QRectF circle(int index) const
    {
        // The step is 18 + 5 = 23, so swatch 2 starts at 2 + 46 = 48.
        const double step = ColorPalette::kDiameter + ColorPalette::kSpacing;
        return { kMargin + index * step, kMargin, ColorPalette::kDiameter, ColorPalette::kDiameter };
    }
    QSize sizeHint() const override
    {
        const int n = count();
        // There is one gap fewer than there are swatches: three need 54 + 10 = 64, and 68 with
        // both margins. An empty row is handled apart, or the formula would give a width of -5.
        const double width = n == 0 ? 0 : n * ColorPalette::kDiameter + (n - 1) * ColorPalette::kSpacing;
        return { int(std::ceil(width + 2 * kMargin)), int(ColorPalette::kDiameter + 2 * kMargin) };
    }
    // Tests the distance to the centre, so the corners of a swatch's square and the gaps between
    // swatches miss and give -1.
    int indexAt(const QPointF& point) const
    {
        for (int i = 0; i < count(); ++i) {
            const QRectF c = circle(i);
            if (QLineF(c.center(), point).length() <= ColorPalette::kDiameter / 2)
                return i;
        }
        return -1;
    }

protected:
    // The none swatch: a faint ring (a full one when marked) with a slash
    // rising from lower left to upper right.
    static void drawNone(
        QPainter& painter, const QRectF& c, bool marked, const QColor& primary, const QColor& secondary)
    {
        QColor ring = primary;
        if (!marked)
            ring.setAlphaF(ring.alphaF() * 0.3);
        painter.setPen(QPen(ring, marked ? 2 : 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(c);
        // The slash is an upright bar, 1 by 12, turned 45 degrees clockwise about the centre. The
        // restore keeps that transform away from the swatches painted next.
        painter.save();
        painter.translate(c.center());
        painter.rotate(45);
        painter.fillRect(QRectF(-0.5, -6, 1, 12), secondary);
        painter.restore();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = InspectorStyle::label(this, 1);
        const QColor secondary = InspectorStyle::label(this, 2);
        const auto swatches = m_palette->swatches();
        for (int i = 0; i < int(swatches.size()); ++i) {
            const auto& swatch = swatches[size_t(i)];
            const QRectF c = circle(i);
            switch (swatch.kind) {
            case ColorPalette::SwatchKind::preset: {
                // The preset's own index is needed here, not the position i: with a none swatch in
                // front, preset 0 sits at position 1.
                const AnnotationColor& preset = m_palette->m_inputs.presets[size_t(swatch.presetIndex)];
                const QColor fill = m_palette->m_inputs.colorView ? m_palette->m_inputs.colorView(preset)
                                                                  : ColorPalette::presetColor(preset);
                // A colour that shows nothing would leave a gap in the row:
                // it is drawn as "no fill" is.
                if (fill.alpha() == 0) {
                    drawNone(painter, c, swatch.marked, primary, secondary);
                    break;
                }
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                if (!swatch.marked) {
                    painter.drawEllipse(c);
                    break;
                }
                // A ring in the primary colour would vanish on a swatch of
                // that colour: the marked swatch shrinks inside its ring, with
                // a gap of the background between them, so the ring stands out
                // on white and black alike in both appearances.
                painter.drawEllipse(c.adjusted(kRingInset, kRingInset, -kRingInset, -kRingInset));
                painter.setPen(QPen(primary, 2));
                painter.setBrush(Qt::NoBrush);
                // Inset by half the pen width, so the ring covers radius 7 to 9 and stays within
                // the swatch's circle. The fill ends at radius 5.5, which leaves the gap.
                painter.drawEllipse(c.adjusted(1, 1, -1, -1));
                break;
            }
            case ColorPalette::SwatchKind::none:
                drawNone(painter, c, swatch.marked, primary, secondary);
                break;
            case ColorPalette::SwatchKind::blur: {
                const bool dark = InspectorStyle::isDark(this);
                painter.setPen(Qt::NoPen);
                painter.setBrush(dark ? QColor(120, 120, 128, 110) : QColor(255, 255, 255, 150));
                painter.drawEllipse(c);
                InspectorStyle::drawSymbol(painter, c, QStringLiteral("drop.halffull"), 8, secondary);
                if (swatch.marked) {
                    painter.setPen(QPen(primary, 2));
                    painter.setBrush(Qt::NoBrush);
                    // This ring is centred on the circle's edge and reaches 1 point outside it,
                    // which the row's margin has room for.
                    painter.drawEllipse(c);
                }
                break;
            }
            }
            if (hasFocus() && i == m_focusIndex) {
                painter.setPen(InspectorStyle::focusPen(this, 1));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(c.adjusted(-1.5, -1.5, 1.5, 1.5));
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Remembers the swatch under a left press; another button, or a press in a gap, clears it.
        m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position()) : -1;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int index = indexAt(event->position());
        // A click counts when press and release hit the same swatch, so dragging off it cancels.
        // The pressed index is cleared before activate() runs, because the callback may change the
        // palette.
        const int pressed = std::exchange(m_pressed, -1);
        if (event->button() == Qt::LeftButton && index >= 0 && index == pressed)
            m_palette->activate(index);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int n = count();
        switch (event->key()) {
        case Qt::Key_Left:
            m_focusIndex = std::max(0, m_focusIndex - 1);
            update();
            return;
        case Qt::Key_Right:
            // Stops at the last swatch without wrapping round. On an empty row this gives -1.
            m_focusIndex = std::min(n - 1, m_focusIndex + 1);
            update();
            return;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The focus index is not adjusted when the inputs change, so it may lie outside the
            // present row; the key then does nothing.
            if (m_focusIndex >= 0 && m_focusIndex < n)
                m_palette->activate(m_focusIndex);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    ColorPalette* m_palette;
    int m_pressed = -1;
    int m_focusIndex = 0;
};

ColorPalette::ColorPalette(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    // The row reads its swatches from m_inputs, which the initialiser list has already filled by
    // this point.
    m_row = new ColorSwatchRow(this);
    m_label = InspectorText::captionRow(this, m_row);
    m_label->setText(m_inputs.label);
}

void ColorPalette::setInputs(Inputs inputs)
{
    // Compared before the move below overwrites the old inputs. The row's size depends on the
    // number of swatches alone, so a change of colour or mark needs a repaint but no new layout.
    const bool countChanged = inputs.presets.size() != m_inputs.presets.size() || inputs.showNone != m_inputs.showNone
        || inputs.showBlur != m_inputs.showBlur;
    m_inputs = std::move(inputs);
    m_label->setText(m_inputs.label);
    if (countChanged)
        m_row->updateGeometry();
    m_row->update();
}

// Clamps the components because QColor handles values outside 0 to 1 differently, and an alpha out
// of range gives an invalid colour. A red of 1.2 is drawn as 1.
QColor ColorPalette::presetColor(const AnnotationColor& color)
{
    return QColor::fromRgbF(float(std::clamp(color.red, 0.0, 1.0)), float(std::clamp(color.green, 0.0, 1.0)),
        float(std::clamp(color.blue, 0.0, 1.0)), float(std::clamp(color.alpha, 0.0, 1.0)));
}

// The order fixes the positions used elsewhere: with none, three presets and blur, they are 0, 1
// to 3, and 4. Marks are independent, so several swatches can be marked at once.
std::vector<ColorPalette::Swatch> ColorPalette::swatches() const
{
    std::vector<Swatch> result;
    if (m_inputs.showNone)
        result.push_back({ SwatchKind::none, -1, m_inputs.isNoneSelected });
    for (size_t i = 0; i < m_inputs.presets.size(); ++i)
        result.push_back(
            { SwatchKind::preset, int(i), m_inputs.selected && *m_inputs.selected == m_inputs.presets[i] });
    if (m_inputs.showBlur)
        result.push_back({ SwatchKind::blur, -1, m_inputs.isBlurSelected });
    return result;
}

QRectF ColorPalette::swatchRect(int index) const
{
    // The cast holds because the constructor puts nothing but a ColorSwatchRow in m_row. The
    // circle is in the row's coordinates, and adding the row's position turns it into the
    // palette's.
    return static_cast<ColorSwatchRow*>(m_row)->circle(index).translated(m_row->pos());
}

// The common end of mouse and keyboard choices. A position outside the current list is ignored,
// and a swatch without a callback does nothing.
void ColorPalette::activate(int index)
{
    const auto all = swatches();
    if (index < 0 || index >= int(all.size()))
        return;
    const Swatch swatch = all[size_t(index)];
    // Copies: the callback may hand the palette new inputs.
    const Inputs inputs = m_inputs;
    switch (swatch.kind) {
    case SwatchKind::none:
        if (inputs.onSelectNone)
            inputs.onSelectNone();
        break;
    case SwatchKind::preset:
        if (inputs.onSelect)
            inputs.onSelect(inputs.presets[size_t(swatch.presetIndex)]);
        break;
    case SwatchKind::blur:
        if (inputs.onSelectBlur)
            inputs.onSelectBlur();
        break;
    }
}
