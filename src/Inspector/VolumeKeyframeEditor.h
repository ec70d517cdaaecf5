// The editor of one selected volume keyframe of an audio track: its level (a
// slider that reports once, at release, its readout the decibel text of the
// level under the knob), its time, the curve of the segment it starts, and
// the number of that track's keyframes.
#pragma once

#include "Inspector/ItemEditor.h"
#include "Model/TrackID.h"
#include "Model/Uuid.h"

class CommitOnReleaseSlider;
class EasingCurvePickerSection;
class InspectorText;

class VolumeKeyframeEditor : public ItemEditor {
    Q_OBJECT
public:
    VolumeKeyframeEditor(TrackID track, Uuid id, QWidget* parent = nullptr);
    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;

    CommitOnReleaseSlider* volumeSlider() const { return m_volume; }
    QString timeText() const;
    EasingCurvePickerSection* outCurve() const { return m_outCurve; }
    QString footerText() const;

private:
    TrackID m_track;
    Uuid m_id;
    CommitOnReleaseSlider* m_volume = nullptr;
    InspectorText* m_time = nullptr;
    EasingCurvePickerSection* m_outCurve = nullptr;
    InspectorText* m_footer = nullptr;
};
