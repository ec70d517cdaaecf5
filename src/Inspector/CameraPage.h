// The camera tab's page: "Background" (the background mode and its blur, or
// the mask generation's progress while it runs) and "Frame" (size, shape,
// auto-framing, padding, corners, shadow, fill and its colours). Sliders
// write the bound styling during a drag and commit once at release; a
// switch, a picker choice or an accepted colour dialog commits at once.
#pragma once

#include "Inspector/FrameStylingPiece.h"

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

class CameraFrameControls : public FrameStylingPiece {
    Q_OBJECT
public:
    explicit CameraFrameControls(QWidget* parent = nullptr);

    LabeledSlider* sizeSlider() const { return m_size; }
    InspectorToggle* autoFrameSwitch() const { return m_autoFrame; }

protected:
    void update() override;

private:
    LabeledSlider* m_size = nullptr;
    LabeledPicker* m_shape = nullptr;
    InspectorToggle* m_autoFrame = nullptr;
};
