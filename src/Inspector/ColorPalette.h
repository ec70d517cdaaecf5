// A caption and, at the trailing end of the row, small round swatches: an
// optional none swatch, one per preset colour, an optional blur swatch. A
// click on a swatch reports it; the palette never stores a choice, it marks
// what it is given: every preset equal (all four components exactly) to
// `selected`, and the none and blur swatches by their flags. Swatches are
// identified by position, so equal presets are separate swatches. A preset
// whose drawn colour is fully transparent (a fill of nothing) looks like the
// none swatch, a slashed circle, rather than a gap in the row.
// Keyboard: Tab focuses the row, Left and Right move between swatches, Space
// or Return chooses the focused one.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>

#include "Model/AnnotationColor.h"

class InspectorText;

class ColorPalette : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString label;
        std::vector<AnnotationColor> presets;
        std::optional<AnnotationColor> selected;
        // The fill drawn for a preset; empty: its sRGB colour with alpha as opacity.
        std::function<QColor(const AnnotationColor&)> colorView;
        std::function<void(const AnnotationColor&)> onSelect; // empty: absent
        bool showNone = false;
        bool isNoneSelected = false;
        std::function<void()> onSelectNone; // empty: absent
        bool showBlur = false;
        bool isBlurSelected = false;
        std::function<void()> onSelectBlur; // empty: absent
    };

    enum class SwatchKind { none, preset, blur };
    struct Swatch {
        SwatchKind kind;
        int presetIndex; // -1 for the none and blur swatches
        bool marked;
    };

    static constexpr double kDiameter = 18;
    static constexpr double kSpacing = 5;

    explicit ColorPalette(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

    // The swatches as drawn, in order, with their marks.
    std::vector<Swatch> swatches() const;
    // A swatch's circle in this widget's coordinates.
    QRectF swatchRect(int index) const;
    // The default colour of a preset: its sRGB components, alpha as opacity.
    static QColor presetColor(const AnnotationColor& color);

private:
    friend class ColorSwatchRow;
    void activate(int index);

    Inputs m_inputs;
    InspectorText* m_label = nullptr;
    QWidget* m_row = nullptr;
};
