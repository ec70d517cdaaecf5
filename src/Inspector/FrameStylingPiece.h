// The rows that style the frame around a picture, shared by the screen's
// "Canvas" and the camera's "Frame": padding, corners, shadow, the fill
// picker, the solid colour or the gradient's two colours, and the gradient's
// angle. Both stylings name these fields alike, so one builder serves both;
// each page keeps its own ranges, its fill choices, the action that applies
// a finished change, and which of padding, corners and shadow it shows.
#pragma once

#include "Inspector/InspectorPagePiece.h"

class ColorWell;
class LabeledPicker;
class LabeledSlider;

class FrameStylingPiece : public InspectorPagePiece {
    Q_OBJECT
public:
    LabeledSlider* paddingSlider() const { return m_padding; }
    LabeledSlider* cornersSlider() const { return m_corners; }
    LabeledSlider* shadowSlider() const { return m_shadow; }
    LabeledPicker* fillPicker() const { return m_fill; }
    ColorWell* colorWell() const { return m_color; }
    ColorWell* startWell() const { return m_start; }
    ColorWell* endWell() const { return m_end; }
    LabeledSlider* angleSlider() const { return m_angle; }

protected:
    using InspectorPagePiece::InspectorPagePiece;

    // The upper ends of the sliders whose range differs between the pages.
    struct Ranges {
        double paddingPercent;
        double cornerRadius;
    };
    enum class ImageFill { offered, notOffered };

    // Appends the eight rows, in the order above, where the page wants them.
    void addFrameRows();
    // Gives the rows their values and bindings over `styling` and shows the
    // colour rows the fill needs. Sliders call `apply` at release; the fill
    // picker and the colour wells call it at once.
    template <class Styling>
    void updateFrameRows(const Binding<Styling>& styling, std::function<void()> InspectorPanelInputs::*apply,
        Ranges ranges, ImageFill image);

private:
    LabeledSlider* m_padding = nullptr;
    LabeledSlider* m_corners = nullptr;
    LabeledSlider* m_shadow = nullptr;
    LabeledPicker* m_fill = nullptr;
    ColorWell* m_color = nullptr;
    ColorWell* m_start = nullptr;
    ColorWell* m_end = nullptr;
    LabeledSlider* m_angle = nullptr;
};

namespace InspectorPage {
// A colour binding over a stored colour: reads it opaque in sRGB; a written
// colour keeps its red, green and blue and drops its opacity.
Binding<QColor> colorOf(Binding<CodableColor> stored);
} // namespace InspectorPage
