/*
 * Keeps one set of style inputs and pushes it into the child rows through apply(), both at
 * construction and on every setInputs. The child rows report changes through the callbacks in
 * those inputs, and the displayed style changes only when new inputs arrive. The font size is the
 * exception: the slider works on m_localFontSize, which is reported at release.
 */
#include <QVBoxLayout>

#include "Inspector/ColorPalette.h"
#include "Inspector/FontPicker.h"
#include "Inspector/InspectorDivider.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/SubtitleStylingControls.h"

namespace {

// Colours with no opacity are drawn as plain transparent, and all others go through the palette's
// own conversion. The fill preset with alpha 0.0 takes the first path, the one with alpha 0.6 the
// second.
QColor fillSwatchColor(const AnnotationColor& color)
{
    return color.alpha <= 0 ? QColor(Qt::transparent) : ColorPalette::presetColor(color);
}

} // namespace

const std::vector<AnnotationColor>& SubtitleStylingControls::textColorPresets()
{
    // Built on the first call and then shared, so the returned reference stays valid for callers
    // to keep.
    static const std::vector<AnnotationColor> presets {
        { 1.0, 1.0, 1.0, 1.0 },
        { 0.0, 0.0, 0.0, 1.0 },
        { 1.0, 0.85, 0.0, 1.0 },
        { 0.2, 0.85, 0.3, 1.0 },
        { 0.2, 0.5, 1.0, 1.0 },
        { 1.0, 0.6, 0.0, 1.0 },
        { 1.0, 0.2, 0.2, 1.0 },
    };
    return presets;
}

const std::vector<AnnotationColor>& SubtitleStylingControls::fillColorPresets()
{
    static const std::vector<AnnotationColor> presets {
        { 0.0, 0.0, 0.0, 0.6 },
        { 0.0, 0.0, 0.0, 1.0 },
        { 1.0, 1.0, 1.0, 0.8 },
        { 0.0, 0.0, 0.0, 0.0 },
        { 0.2, 0.2, 0.8, 0.7 },
        { 0.8, 0.2, 0.2, 0.7 },
        { 0.1, 0.6, 0.2, 0.7 },
    };
    return presets;
}

// The local size is read from m_inputs because the parameter has been moved from by then. This
// relies on m_inputs being declared before m_localFontSize.
SubtitleStylingControls::SubtitleStylingControls(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_localFontSize(m_inputs.fontSize)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_size = new LabeledSlider({}, LabeledSlider::Writes::continuous, this);
    m_font = new FontPicker({}, this);
    m_text = new ColorPalette({}, this);
    m_fill = new ColorPalette({}, this);
    m_divider = new InspectorDivider(this);
    m_highlight = new InspectorToggle({}, this);
    m_highlightColor = new ColorPalette({}, this);
    for (QWidget* row :
        std::initializer_list<QWidget*> { m_size, m_font, m_text, m_fill, m_divider, m_highlight, m_highlightColor })
        column->addWidget(row);
    apply();
}

void SubtitleStylingControls::setInputs(Inputs inputs)
{
    // Compared before the move below overwrites the old inputs. Only a changed incoming size
    // replaces the local one: after a drag to 40, inputs that still say 32 leave 40 in place,
    // while a change from 32 to 48 sets 48. Updates to other style values therefore don't disturb
    // the slider.
    if (inputs.fontSize != m_inputs.fontSize)
        m_localFontSize = inputs.fontSize;
    m_inputs = std::move(inputs);
    apply();
}

void SubtitleStylingControls::apply()
{
    // The slider is bound to the local size, with a range of 16 to 96. The release callback takes
    // no value, so it reads the member the drag has been moving.
    m_size->setInputs({ tr("Size"), Binding<double>::over(m_localFontSize), 16, 96, QStringLiteral("pt"), QString(), 0,
        [this] {
            if (m_inputs.onFontSizeChanged) {
                // Copied before the call, since the report may lead to setInputs, which replaces
                // the stored callbacks.
                const auto report = m_inputs.onFontSizeChanged;
                report(m_localFontSize);
            }
        },
        {} });
    m_font->setInputs({ tr("Font"), m_inputs.fontFamily, [this](const QString& id) {
                           if (m_inputs.onFontFamilyChanged) {
                               const auto report = m_inputs.onFontFamilyChanged;
                               report(id);
                           }
                       } });
    ColorPalette::Inputs text;
    text.label = tr("Text");
    text.presets = textColorPresets();
    text.selected = m_inputs.textColor;
    text.onSelect = m_inputs.onTextColorChanged;
    m_text->setInputs(text);

    ColorPalette::Inputs fill;
    fill.label = tr("Fill");
    fill.presets = fillColorPresets();
    fill.selected = m_inputs.backgroundColor;
    // Fill needs its own swatch drawing because its presets include a fully transparent one; the
    // text presets are all opaque.
    fill.colorView = fillSwatchColor;
    fill.onSelect = m_inputs.onBackgroundColorChanged;
    m_fill->setInputs(fill);

    m_divider->setVisible(m_inputs.hasWordTimings);
    m_highlight->setVisible(m_inputs.hasWordTimings);
    m_highlight->setInputs({ tr("Highlight words"), m_inputs.highlightEnabled, m_inputs.onHighlightEnabledChanged });

    ColorPalette::Inputs highlight;
    highlight.label = tr("Highlight");
    highlight.presets = textColorPresets();
    highlight.selected = m_inputs.highlightColor;
    highlight.onSelect = m_inputs.onHighlightColorChanged;
    // The palette is filled even while hidden, so it already holds the current colour when it is
    // shown.
    m_highlightColor->setInputs(highlight);
    // Both conditions are needed: highlighting may be switched on for subtitles without word
    // timings, and then the palette stays hidden along with its switch.
    m_highlightColor->setVisible(m_inputs.hasWordTimings && m_inputs.highlightEnabled);
}
