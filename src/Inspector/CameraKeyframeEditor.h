// The editor of one selected camera keyframe: the bubble's position (X and Y
// sliders that report once, at release, each with the other coordinate as
// handed), the keyframe's time, the curve of the segment it starts, and the
// number of camera keyframes.
#pragma once

#include "Inspector/ItemEditor.h"
#include "Model/Uuid.h"

class CommitOnReleaseSlider;
class EasingCurvePickerSection;
class InspectorText;

class CameraKeyframeEditor : public ItemEditor {
    Q_OBJECT
public:
    CameraKeyframeEditor(Uuid id, QWidget* parent = nullptr);
    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;

    CommitOnReleaseSlider* xSlider() const { return m_x; }
    CommitOnReleaseSlider* ySlider() const { return m_y; }
    QString timeText() const;
    EasingCurvePickerSection* outCurve() const { return m_outCurve; }
    QString footerText() const;

private:
    Uuid m_id;
    CommitOnReleaseSlider* m_x = nullptr;
    CommitOnReleaseSlider* m_y = nullptr;
    InspectorText* m_time = nullptr;
    EasingCurvePickerSection* m_outCurve = nullptr;
    InspectorText* m_footer = nullptr;
};
