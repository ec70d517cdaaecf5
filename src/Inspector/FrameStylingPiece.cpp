/*
 * Creates the frame rows once and refills them on each update. addFrameRows must run before
 * updateFrameRows, because the row pointers are null until then. Each update binds the rows to
 * single fields of the styling, so an edit goes straight into it, and then shows the colour rows
 * that suit the fill. Slider changes end in the page's apply action; fill and colour changes also
 * schedule another update, which sets the visible rows anew.
 */
#include "Inspector/ColorWell.h"
#include "Inspector/FrameStylingPiece.h"
#include "Inspector/LabeledPicker.h"
#include "Inspector/LabeledSlider.h"

using namespace InspectorPage;

// Both lambdas hold their own copy of `stored`, so the result does not depend on the argument's
// lifetime. The stored components are narrowed to float for reading.
Binding<QColor> InspectorPage::colorOf(Binding<CodableColor> stored)
{
    return { [stored] {
                const CodableColor c = stored();
                return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f);
            },
        [stored](const QColor& color) {
            const QColor rgb = color.toRgb();
            stored.write(CodableColor { rgb.redF(), rgb.greenF(), rgb.blueF() });
        } };
}

void FrameStylingPiece::addFrameRows()
{
    m_padding = add(new LabeledSlider({}));
    m_corners = add(new LabeledSlider({}));
    m_shadow = add(new LabeledSlider({}));
    m_fill = add(new LabeledPicker({}));
    m_color = add(new ColorWell({}));
    m_start = add(new ColorWell({}));
    m_end = add(new ColorWell({}));
    m_angle = add(new LabeledSlider({}));
}

template <class Styling>
void FrameStylingPiece::updateFrameRows(
    const Binding<Styling>& styling, std::function<void()> InspectorPanelInputs::*apply, Ranges ranges, ImageFill image)
{
    const FillType fill = styling().fillType;
    // `apply` is a pointer to a member, looked up in inputs() when the action runs and not when
    // the rows are filled.
    const auto applied = [this, apply] { call(inputs().*apply); };
    // A choice or a colour changes which rows show: the page updates after it.
    const auto appliedAndShown = [this, apply] {
        call(inputs().*apply);
        scheduleUpdate();
    };
    // Captures by reference, which is fine because it is used within this call; `applied`, which
    // it hands on, captures by value.
    const auto sliderOn
        = [&](LabeledSlider* row, const QString& label, double Styling::*member, double upper, const QString& suffix) {
              row->setInputs(slider(label, Bindings::field(styling, member), 0, upper, suffix, 0, applied));
          };
    sliderOn(m_padding, tr("Padding"), &Styling::paddingPercent, ranges.paddingPercent, QStringLiteral("%"));
    sliderOn(m_corners, tr("Corners"), &Styling::cornerRadius, ranges.cornerRadius, QStringLiteral("px"));
    sliderOn(m_shadow, tr("Shadow"), &Styling::shadowRadius, 100, QStringLiteral("px"));

    QList<SegmentedPicker::Option> choices { { tr("None"), int(FillType::none) },
        { tr("Solid"), int(FillType::solidColor) }, { tr("Gradient"), int(FillType::gradient) } };
    if (image == ImageFill::offered)
        choices.append({ tr("Image"), int(FillType::image) });
    const std::function<void(const int&)> commit = [appliedAndShown](const int&) { appliedAndShown(); };
    m_fill->setInputs({ tr("Fill"),
        reportingChanges(Bindings::asInt(Bindings::field(styling, &Styling::fillType)), commit), choices });

    const auto well = [&](ColorWell* row, const QString& title, CodableColor Styling::*member) {
        row->setInputs({ title, colorOf(Bindings::field(styling, member)), appliedAndShown });
    };
    well(m_color, tr("Color"), &Styling::solidColor);
    well(m_start, tr("Start"), &Styling::gradientStart);
    well(m_end, tr("End"), &Styling::gradientEnd);
    sliderOn(m_angle, tr("Angle"), &Styling::gradientAngle, 360, QStringLiteral("\u00B0"));

    // Solid shows one well, gradient shows two wells and the angle, and the other fills hide all
    // four rows. `fill` was read at the start of this call, so a later choice shows its rows at
    // the next update.
    m_color->setVisible(fill == FillType::solidColor);
    const bool gradient = fill == FillType::gradient;
    m_start->setVisible(gradient);
    m_end->setVisible(gradient);
    m_angle->setVisible(gradient);
}

// The template's body is in this source file, so other files can link only against the stylings
// instantiated here. A further styling needs its own line.
template void FrameStylingPiece::updateFrameRows<ScreenStyling>(
    const Binding<ScreenStyling>&, std::function<void()> InspectorPanelInputs::*, Ranges, ImageFill);
template void FrameStylingPiece::updateFrameRows<CameraStyling>(
    const Binding<CameraStyling>&, std::function<void()> InspectorPanelInputs::*, Ranges, ImageFill);
