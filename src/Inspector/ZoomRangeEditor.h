// The editor of one selected zoom range: scale, on or off, a pinned focus
// point, the easing curves and durations of the zoom-in and zoom-out, the pan
// duration, and the number of zoom ranges. Its sliders report once, at
// release; switches and curves report at once.
#pragma once

#include "Inspector/ItemEditor.h"
#include "Model/Uuid.h"

class CommitOnReleaseSlider;
class EasingCurvePickerSection;
class InspectorText;
class InspectorToggle;
class WrappingHint;

class ZoomRangeEditor : public ItemEditor {
    Q_OBJECT
public:
    ZoomRangeEditor(Uuid id, QWidget* parent = nullptr);
    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;

    CommitOnReleaseSlider* scaleSlider() const { return m_scale; }
    InspectorToggle* enabledToggle() const { return m_enabled; }
    InspectorToggle* customTargetToggle() const { return m_customTarget; }
    WrappingHint* targetHint() const { return m_hint; }
    QString durationText() const;
    EasingCurvePickerSection* fadeInCurve() const { return m_fadeInCurve; }
    EasingCurvePickerSection* fadeOutCurve() const { return m_fadeOutCurve; }
    CommitOnReleaseSlider* fadeInDuration() const { return m_fadeInDuration; }
    CommitOnReleaseSlider* fadeOutDuration() const { return m_fadeOutDuration; }
    CommitOnReleaseSlider* panDuration() const { return m_panDuration; }
    QString footerText() const;

private:
    Uuid m_id;
    CommitOnReleaseSlider* m_scale = nullptr;
    InspectorToggle* m_enabled = nullptr;
    InspectorToggle* m_customTarget = nullptr;
    WrappingHint* m_hint = nullptr;
    InspectorText* m_duration = nullptr;
    EasingCurvePickerSection* m_fadeInCurve = nullptr;
    CommitOnReleaseSlider* m_fadeInDuration = nullptr;
    EasingCurvePickerSection* m_fadeOutCurve = nullptr;
    CommitOnReleaseSlider* m_fadeOutDuration = nullptr;
    CommitOnReleaseSlider* m_panDuration = nullptr;
    InspectorText* m_footer = nullptr;
};
