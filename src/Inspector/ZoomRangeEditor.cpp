/*
 * Edits one zoom range, identified by id. The constructor lays out the controls with placeholder
 * values and no callbacks; each setInputs() finds the range in the current inputs, refills every
 * control and binds its callback to the id. No edit is stored here: a control reports to the
 * owner, and the new state comes back through the next setInputs(). If the range is gone, the
 * editor switches to its not-found state.
 */
#include <QVBoxLayout>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/EasingCurvePickerSection.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Inspector/ZoomRangeEditor.h"
#include "Model/EasingPreset.h"

using namespace ItemEditorWidgets;

ZoomRangeEditor::ZoomRangeEditor(Uuid id, QWidget* parent)
    : ItemEditor(QStringLiteral("zoomRangeEditor"), tr("Zoom range not found"), parent)
    , m_id(id)
{
    auto* section = new InspectorSection(tr("Zoom Range"), body());
    // The values given to the sliders here are just the lower ends of their ranges; setInputs()
    // replaces them.
    m_scale = new CommitOnReleaseSlider(releaseSlider(tr("Scale"), 1, 1, 3, QStringLiteral("x"), 1, {}), section);
    section->addRow(m_scale);
    m_enabled = new InspectorToggle({ tr("Enabled"), false, {} }, section);
    section->addRow(m_enabled);
    m_customTarget = new InspectorToggle({ tr("Custom target"), false, {} }, section);
    m_customTarget->setToolTip(
        tr("Pin the zoom focus to a specific point on the preview. Drag the crosshair to move it."));
    section->addRow(m_customTarget);
    m_hint = new WrappingHint(tr("Drag the crosshair on the preview to position the zoom."), section);
    section->addRow(m_hint);
    m_duration = addValueRow(section, tr("Duration"));
    column()->addWidget(section);

    m_fadeInCurve = new EasingCurvePickerSection({ tr("Fade In"), {}, {} }, body());
    column()->addWidget(m_fadeInCurve);
    m_fadeInDuration = new CommitOnReleaseSlider(
        releaseSlider(tr("Fade In Duration"), 0.1, 0.1, 2.0, QStringLiteral("s"), 1, {}), body());
    column()->addWidget(m_fadeInDuration);
    m_fadeOutCurve = new EasingCurvePickerSection({ tr("Fade Out"), {}, {} }, body());
    column()->addWidget(m_fadeOutCurve);
    m_fadeOutDuration = new CommitOnReleaseSlider(
        releaseSlider(tr("Fade Out Duration"), 0.1, 0.1, 2.0, QStringLiteral("s"), 1, {}), body());
    column()->addWidget(m_fadeOutDuration);

    auto* pan = new InspectorSection(tr("Pan"), body());
    m_panDuration = new CommitOnReleaseSlider(
        releaseSlider(tr("Pan Duration"), 0.05, 0.05, 1.0, QStringLiteral("s"), 2, {}), pan);
    pan->addRow(m_panDuration);
    column()->addWidget(pan);

    m_footer = addFooter();
}

void ZoomRangeEditor::setInputs(const InspectorPanelInputs& in, InspectorPanelState&)
{
    // Looked up afresh on each call and not kept, since the pointer leads into the caller's
    // inputs.
    const TimelineZoomRange* range = InspectorFormat::firstWithId(in.zoomRanges, m_id);
    setFound(range != nullptr);
    // The controls keep their old contents when the range is missing, so setFound() has to come
    // before this return.
    if (!range)
        return;
    const Uuid id = m_id;
    m_scale->setInputs(
        releaseSlider(tr("Scale"), range->scale, 1, 3, QStringLiteral("x"), 1, bind(in.onUpdateZoomRangeScale, id)));
    // The owner flips the stored flag; the switch passes no value.
    const auto toggleEnabled = bind(in.onToggleZoomRangeEnabled, id);
    m_enabled->setInputs({ tr("Enabled"), range->enabled, [toggleEnabled](bool) { toggleEnabled(); } });
    const auto setTarget = bind(in.onUpdateZoomRangeTargetOffset, id);
    // The switch mirrors whether the range has a target at all. Switching it off reports no point,
    // and the old one is not remembered here, so switching it on again reports 0.5, 0.5 and not
    // the earlier position.
    m_customTarget->setInputs({ tr("Custom target"), range->targetOffset.has_value(), [setTarget](bool on) {
                                   // Switched on, the focus starts at the preview's centre.
                                   setTarget(on ? std::optional<Point>(Point { 0.5, 0.5 }) : std::nullopt);
                               } });
    // The hint follows the stored target, not the click, so it appears once the owner has passed
    // the changed range back in.
    m_hint->setVisible(range->targetOffset.has_value());
    m_duration->setText(InspectorFormat::durationText(range->start, range->end));

    // Shown for a fade that has no curve of its own. That is display only: nothing is reported
    // until the user picks a curve, which then arrives as a present value.
    const EasingCurve ease = easingCurve(EasingPreset::ease);
    const auto fadeIn = bind(in.onUpdateZoomRangeFadeInCurve, id);
    m_fadeInCurve->setInputs({ tr("Fade In"), range->fadeInCurve.value_or(ease),
        [fadeIn](const EasingCurve& curve) { fadeIn(std::optional<EasingCurve>(curve)); } });
    // The limits of the duration sliders, 0.1 to 2.0 for the fades and 0.05 to 1.0 for the pan,
    // equal those on the zoom page. Change them in both places, or a value set there could fall
    // outside the slider here.
    m_fadeInDuration->setInputs(releaseSlider(tr("Fade In Duration"), range->fadeInDuration, 0.1, 2.0,
        QStringLiteral("s"), 1, bind(in.onUpdateZoomRangeFadeInDuration, id)));
    const auto fadeOut = bind(in.onUpdateZoomRangeFadeOutCurve, id);
    m_fadeOutCurve->setInputs({ tr("Fade Out"), range->fadeOutCurve.value_or(ease),
        [fadeOut](const EasingCurve& curve) { fadeOut(std::optional<EasingCurve>(curve)); } });
    m_fadeOutDuration->setInputs(releaseSlider(tr("Fade Out Duration"), range->fadeOutDuration, 0.1, 2.0,
        QStringLiteral("s"), 1, bind(in.onUpdateZoomRangeFadeOutDuration, id)));
    m_panDuration->setInputs(releaseSlider(tr("Pan Duration"), range->panDuration, 0.05, 1.0, QStringLiteral("s"), 2,
        bind(in.onUpdateZoomRangePanDuration, id)));
    // Unlike the volume keyframe editor, this one is given no track, so the screen track is named
    // outright.
    m_footer->setText(trackItemCount(TrackID::screen, in));
}

// Reads the label back as displayed; after the range has vanished it still returns the last text
// set.
QString ZoomRangeEditor::durationText() const
{
    return m_duration->text();
}

QString ZoomRangeEditor::footerText() const
{
    return m_footer->text();
}
