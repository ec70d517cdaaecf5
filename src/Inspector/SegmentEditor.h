// The editor of one selected segment of the camera lane or of an audio
// track's volume lane. A segment has no record of its own: it is the easing
// curve stored as the out curve of its first keyframe, so the editor is found
// by that keyframe alone (the `to` keyframe may be gone) and shows the curve
// and the lane's keyframe count.
#pragma once

#include <functional>
#include <optional>

#include "Inspector/ItemEditor.h"
#include "Model/EasingCurve.h"
#include "Model/TrackID.h"
#include "Model/Uuid.h"

class EasingCurvePickerSection;
class InspectorText;

class SegmentEditor : public ItemEditor {
    Q_OBJECT
public:
    // The segment starting at camera keyframe `from`.
    static SegmentEditor* camera(Uuid from, QWidget* parent = nullptr);
    // The segment starting at volume keyframe `from` of `track`.
    static SegmentEditor* volume(TrackID track, Uuid from, QWidget* parent = nullptr);

    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;
    EasingCurvePickerSection* curve() const { return m_curve; }
    QString footerText() const;

private:
    struct Lane {
        TrackID track;
        // The first keyframe's stored out curve; none when the keyframe is missing.
        std::function<std::optional<std::optional<EasingCurve>>(const InspectorPanelInputs&)> outCurve;
        // The report of a chosen curve; empty when the owner gave no action.
        std::function<std::function<void(const EasingCurve&)>(const InspectorPanelInputs&)> report;
    };
    SegmentEditor(const QString& objectName, Lane lane, QWidget* parent);

    Lane m_lane;
    EasingCurvePickerSection* m_curve = nullptr;
    InspectorText* m_footer = nullptr;
};
