/*
 * Shows one volume keyframe and reports edits under its track and id. The constructor builds the
 * widgets with placeholder values; each setInputs() looks the keyframe up again and refills them,
 * or marks it as not found and leaves them as they were.
 */
#include <QVBoxLayout>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorText.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Inspector/VolumeKeyframeEditor.h"
#include "Model/EasingPreset.h"

using namespace ItemEditorWidgets;

namespace {
// The readout is the decibel text of the level shown, the dragged one included.
CommitOnReleaseSlider::Inputs levelSlider(double level, std::function<void(double)> onCommit)
{
    return { QObject::tr("Volume"), level,
        [](double value, bool) { return InspectorFormat::volumeDecibelString(float(value)); }, 0.0, 2.0,
        std::move(onCommit) };
}
} // namespace

VolumeKeyframeEditor::VolumeKeyframeEditor(TrackID track, Uuid id, QWidget* parent)
    : ItemEditor(QStringLiteral("volumeKeyframeEditor"), tr("Keyframe not found"), parent)
    , m_track(track)
    , m_id(id)
{
    auto* section = new InspectorSection(tr("Volume"), body());
    // Level 1 and the empty callback stand only until the first setInputs().
    m_volume = new CommitOnReleaseSlider(levelSlider(1, {}), section);
    section->addRow(m_volume);
    m_time = addValueRow(section, tr("Time"));
    column()->addWidget(section);

    m_outCurve = new EasingCurvePickerSection({ tr("Out Curve"), {}, {} }, body());
    column()->addWidget(m_outCurve);
    m_footer = addFooter();
}

void VolumeKeyframeEditor::setInputs(const InspectorPanelInputs& in, InspectorPanelState&)
{
    // The pointer is used only during this call. The callbacks below run later, so they capture
    // the id by value instead.
    const TimelineVolumeKeyframe* keyframe = InspectorFormat::volumeKeyframe(in.volumeKeyframesPerTrack, m_track, m_id);
    setFound(keyframe != nullptr);
    if (!keyframe)
        return;
    const auto setLevel = bind(in.onUpdateVolumeKeyframeValue, m_track);
    const Uuid id = m_id;
    // The slider works in double and the handler takes float, hence the cast. With no handler the
    // slider gets an empty callback instead of a wrapper around nothing.
    m_volume->setInputs(levelSlider(keyframe->volume,
        in.onUpdateVolumeKeyframeValue
            ? std::function<void(double)>([setLevel, id](double v) { setLevel(id, float(v)); })
            : nullptr));
    m_time->setText(InspectorFormat::keyframeTimeString(keyframe->time));
    const auto setCurve = bind(in.onUpdateVolumeKeyframeOutCurve, m_track);
    // A keyframe without a curve of its own shows the ease preset. Any pick is reported as a
    // present value, so this editor never sets a keyframe back to having no curve.
    m_outCurve->setInputs({ tr("Out Curve"), keyframe->outCurve.value_or(easingCurve(EasingPreset::ease)),
        [setCurve, id](const EasingCurve& curve) { setCurve(id, std::optional<EasingCurve>(curve)); } });
    m_footer->setText(trackItemCount(m_track, in));
}

QString VolumeKeyframeEditor::timeText() const
{
    return m_time->text();
}

QString VolumeKeyframeEditor::footerText() const
{
    return m_footer->text();
}
