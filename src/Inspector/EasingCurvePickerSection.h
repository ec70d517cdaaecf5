// A titled inspector section for choosing an easing curve: the curve editor
// canvas (square, as wide as the section) above a row of six preset tiles
// (Linear, Ease In, Ease Out, Ease In Out, Back In, Back Out). A tile is
// marked when its curve equals the current curve exactly; a click on a tile
// (or Space on a focused one) reports its curve, also when it is marked. The
// section keeps no state: what it marks follows the curve it is given.
#pragma once

#include <array>
#include <functional>

#include "Inspector/InspectorSection.h"
#include "Model/EasingPreset.h"

class EasingCurveEditorCanvas;
class QAbstractButton;

class EasingCurvePickerSection : public InspectorSection {
    Q_OBJECT
public:
    struct Inputs {
        QString title;
        EasingCurve currentCurve;
        std::function<void(const EasingCurve&)> onSelect; // empty: absent
    };

    static constexpr std::array<EasingPreset, 6> kPresets { EasingPreset::linear, EasingPreset::easeIn,
        EasingPreset::easeOut, EasingPreset::easeInOut, EasingPreset::backIn, EasingPreset::backOut };

    explicit EasingCurvePickerSection(Inputs inputs, QWidget* parent = nullptr);
    // The title is fixed at construction; the curve and callback follow.
    void setInputs(Inputs inputs);

    // Indices into kPresets of the marked tiles.
    QList<int> markedTiles() const;
    QAbstractButton* tile(int index) const { return m_tiles[size_t(index)]; }
    EasingCurveEditorCanvas* canvas() const { return m_canvas; }

private:
    Inputs m_inputs;
    EasingCurveEditorCanvas* m_canvas = nullptr;
    std::array<QAbstractButton*, 6> m_tiles {};
};
