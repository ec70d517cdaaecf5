/*
 * Builds the rows once, then refills them whenever inputs arrive, from the keyframe looked up by
 * id. Edits leave through callbacks bound to that id; the editor keeps no copy of the keyframe, so
 * a new value shows when the next inputs bring it back. If the id matches nothing, the editor is
 * marked as not found and the rows keep their last contents.
 */
#include <QVBoxLayout>

#include "Inspector/CameraKeyframeEditor.h"
#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorText.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Model/EasingPreset.h"

using namespace ItemEditorWidgets;

CameraKeyframeEditor::CameraKeyframeEditor(Uuid id, QWidget* parent)
    : ItemEditor(QStringLiteral("cameraKeyframeEditor"), tr("Keyframe not found"), parent)
    , m_id(id)
{
    auto* section = new InspectorSection(tr("Position"), body());
    m_x = new CommitOnReleaseSlider(releaseSlider(QStringLiteral("X"), 0, 0, 1, QString(), 2, {}), section);
    section->addRow(m_x);
    m_y = new CommitOnReleaseSlider(releaseSlider(QStringLiteral("Y"), 0, 0, 1, QString(), 2, {}), section);
    section->addRow(m_y);
    m_time = addValueRow(section, tr("Time"));
    column()->addWidget(section);

    m_outCurve = new EasingCurvePickerSection({ tr("Out Curve"), {}, {} }, body());
    column()->addWidget(m_outCurve);
    m_footer = addFooter();
}

void CameraKeyframeEditor::setInputs(const InspectorPanelInputs& in, InspectorPanelState&)
{
    const TimelineCameraPiPEvent* keyframe = InspectorFormat::firstWithId(in.cameraPiPKeyframes, m_id);
    setFound(keyframe != nullptr);
    if (!keyframe)
        return;
    // Each slider sends the other coordinate as handed, so moving one never moves the other.
    const auto move = bind(in.onUpdateCameraPiPPosition, m_id);
    // Copied out because the slider callbacks run after this call has returned and must not reach
    // through the keyframe pointer. With a keyframe at (0.2, 0.7), releasing X at 0.5 sends (0.5,
    // 0.7).
    const double x = keyframe->x;
    const double y = keyframe->y;
    // Without a handler the sliders get an empty function, so they can tell that nobody listens.
    const bool reports = bool(in.onUpdateCameraPiPPosition);
    m_x->setInputs(releaseSlider(QStringLiteral("X"), x, 0, 1, QString(), 2,
        reports ? std::function<void(double)>([move, y](double v) { move(v, y); }) : nullptr));
    m_y->setInputs(releaseSlider(QStringLiteral("Y"), y, 0, 1, QString(), 2,
        reports ? std::function<void(double)>([move, x](double v) { move(x, v); }) : nullptr));
    m_time->setText(InspectorFormat::keyframeTimeString(keyframe->time));
    const auto setCurve = bind(in.onUpdateCameraPiPOutCurve, m_id);
    // A keyframe with no curve of its own shows the ease preset. That fallback is display only: a
    // curve is stored when the user picks one, and it is then sent as a filled optional.
    m_outCurve->setInputs({ tr("Out Curve"), keyframe->outCurve.value_or(easingCurve(EasingPreset::ease)),
        [setCurve](const EasingCurve& curve) { setCurve(std::optional<EasingCurve>(curve)); } });
    m_footer->setText(trackItemCount(TrackID::camera, in));
}

QString CameraKeyframeEditor::timeText() const
{
    return m_time->text();
}

QString CameraKeyframeEditor::footerText() const
{
    return m_footer->text();
}
