/*
 * Shows the easing curve between two keyframes and reports a newly chosen one, for camera and
 * volume lanes alike. What differs between the lanes sits in two functions of Lane, one that looks
 * up the stored curve and one that builds the report; the camera() and volume() factories supply
 * them. setInputs() runs both against the inputs it is given, so the editor keeps only the
 * keyframe's id, not the keyframe.
 */
#include <QVBoxLayout>

#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorText.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Inspector/SegmentEditor.h"
#include "Model/EasingPreset.h"

using namespace ItemEditorWidgets;

SegmentEditor* SegmentEditor::camera(Uuid from, QWidget* parent)
{
    Lane lane { TrackID::camera,
        [from](const InspectorPanelInputs& in) -> std::optional<std::optional<EasingCurve>> {
            // Two levels of optional: the outer one is empty when the keyframe is missing, the
            // inner one when the keyframe exists but stores no curve.
            const TimelineCameraPiPEvent* first = InspectorFormat::firstWithId(in.cameraPiPKeyframes, from);
            if (!first)
                return std::nullopt;
            return first->outCurve;
        },
        [from](const InspectorPanelInputs& in) {
            const auto set = bind(in.onUpdateCameraPiPOutCurve, from);
            return [set](const EasingCurve& curve) { set(std::optional<EasingCurve>(curve)); };
        } };
    return new SegmentEditor(QStringLiteral("cameraSegmentEditor"), std::move(lane), parent);
}

SegmentEditor* SegmentEditor::volume(TrackID track, Uuid from, QWidget* parent)
{
    Lane lane { track,
        [track, from](const InspectorPanelInputs& in) -> std::optional<std::optional<EasingCurve>> {
            const TimelineVolumeKeyframe* first
                = InspectorFormat::volumeKeyframe(in.volumeKeyframesPerTrack, track, from);
            if (!first)
                return std::nullopt;
            return first->outCurve;
        },
        [track, from](const InspectorPanelInputs& in) {
            // The volume action takes track, keyframe id and curve. The track is bound here, and
            // the id is added at the call.
            const auto set = bind(in.onUpdateVolumeKeyframeOutCurve, track);
            return [set, from](const EasingCurve& curve) { set(from, std::optional<EasingCurve>(curve)); };
        } };
    return new SegmentEditor(QStringLiteral("volumeSegmentEditor"), std::move(lane), parent);
}

SegmentEditor::SegmentEditor(const QString& objectName, Lane lane, QWidget* parent)
    : ItemEditor(objectName, tr("Segment not found"), parent)
    , m_lane(std::move(lane))
{
    m_curve = new EasingCurvePickerSection({ tr("Easing Curve"), {}, {} }, body());
    column()->addWidget(m_curve);
    m_footer = addFooter();
}

void SegmentEditor::setInputs(const InspectorPanelInputs& in, InspectorPanelState&)
{
    const auto outCurve = m_lane.outCurve(in);
    // A missing keyframe ends the update here, so curve and footer keep their earlier values.
    setFound(outCurve.has_value());
    if (!outCurve)
        return;
    // A keyframe without a stored curve is shown with the ease preset; nothing is written back for
    // it.
    m_curve->setInputs({ tr("Easing Curve"), outCurve->value_or(easingCurve(EasingPreset::ease)), m_lane.report(in) });
    m_footer->setText(trackItemCount(m_lane.track, in));
}

QString SegmentEditor::footerText() const
{
    return m_footer->text();
}
