// The camera tab's page: "Background" (the background mode and its blur, or
// the mask generation's progress while it runs) and "Frame" (size, shape,
// auto-framing, padding, corners, shadow, fill and its colours). Sliders
// write the bound styling during a drag and commit once at release; a
// switch, a picker choice or an accepted colour dialog commits at once.
#pragma once

#include "Inspector/InspectorPagePiece.h"

class ColorWell;
class InspectorText;
class InspectorToggle;
class LabeledPicker;
class LabeledSlider;
class QProgressBar;

class CameraBackgroundControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit CameraBackgroundControls(QWidget* parent = nullptr);

    // "Processing... " and the whole percentage ("--" for a progress that is
    // not a finite number).
    static QString progressText(double progress);

    QWidget* progressRow() const { return m_progress; }
    InspectorText* progressLabel() const { return m_progressText; }
    LabeledPicker* backgroundPicker() const { return m_mode; }
    LabeledSlider* blurSlider() const { return m_blur; }

protected:
    void update() override;

private:
    QWidget* m_progress = nullptr;
    InspectorText* m_progressText = nullptr;
    QProgressBar* m_bar = nullptr;
    LabeledPicker* m_mode = nullptr;
    LabeledSlider* m_blur = nullptr;
};

class CameraFrameControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit CameraFrameControls(QWidget* parent = nullptr);

    LabeledSlider* sizeSlider() const { return m_size; }
    LabeledPicker* shapePicker() const { return m_shape; }
    InspectorToggle* autoFrameSwitch() const { return m_autoFrame; }
    LabeledSlider* paddingSlider() const { return m_padding; }
    LabeledSlider* cornersSlider() const { return m_corners; }
    LabeledSlider* shadowSlider() const { return m_shadow; }
    LabeledPicker* fillPicker() const { return m_fill; }
    ColorWell* colorWell() const { return m_color; }
    ColorWell* startWell() const { return m_start; }
    ColorWell* endWell() const { return m_end; }
    LabeledSlider* angleSlider() const { return m_angle; }

protected:
    void update() override;

private:
    LabeledSlider* m_size = nullptr;
    LabeledPicker* m_shape = nullptr;
    InspectorToggle* m_autoFrame = nullptr;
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
