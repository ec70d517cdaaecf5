// The keystrokes tab's page: "Sounds" (typing sounds switch, volume, velocity
// sensitivity, sound pack) and "Overlay" (overlay switch, scale, layout and
// alignment, font size, corners, text and fill colours). Every edit ends in
// onKeystrokeSettingsChanged.
//
// Each of the page's settings is saved in the session's edit document when
// written, so its sliders write once, when the knob is released (a drag is
// one save, not one per step).
#pragma once

#include <vector>

#include "Inspector/InspectorPagePiece.h"
#include "Model/AnnotationColor.h"

class ColorPalette;
class InspectorToggle;
class LabeledPicker;
class LabeledSlider;
class PickerSlot;

class KeystrokeSoundControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit KeystrokeSoundControls(QWidget* parent = nullptr);

    InspectorToggle* soundsSwitch() const { return m_switch; }
    LabeledSlider* volumeSlider() const { return m_volume; }

protected:
    void update() override;

private:
    InspectorToggle* m_switch = nullptr;
    LabeledSlider* m_volume = nullptr;
    LabeledSlider* m_sensitivity = nullptr;
    PickerSlot* m_packs = nullptr;
};

class KeystrokeOverlayControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit KeystrokeOverlayControls(QWidget* parent = nullptr);

    // The swatches of "Text" and "Fill".
    static const std::vector<AnnotationColor>& textPresets();
    static const std::vector<AnnotationColor>& fillPresets();

    LabeledSlider* scaleSlider() const { return m_scale; }
    LabeledPicker* layoutPicker() const { return m_layout; }
    // Top/Bottom while the layout is vertical, Left/Right while horizontal.
    LabeledPicker* alignPicker() const { return m_align; }
    LabeledSlider* fontSizeSlider() const { return m_fontSize; }
    LabeledSlider* cornersSlider() const { return m_corners; }
    ColorPalette* textPalette() const { return m_text; }
    ColorPalette* fillPalette() const { return m_fill; }

protected:
    void update() override;

private:
    void changed();

    InspectorToggle* m_switch = nullptr;
    LabeledSlider* m_scale = nullptr;
    LabeledPicker* m_layout = nullptr;
    LabeledPicker* m_align = nullptr;
    LabeledSlider* m_fontSize = nullptr;
    LabeledSlider* m_corners = nullptr;
    ColorPalette* m_text = nullptr;
    ColorPalette* m_fill = nullptr;
};
