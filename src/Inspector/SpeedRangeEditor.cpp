/*
 * Edits one speed range, which setInputs looks up by id in every new set of inputs. The
 * constructor builds the rows with placeholder values and no handlers; setInputs fills them and
 * ties the handlers to the id. Slider and chips report through the same function: the slider is
 * handed it with its inputs, while the chips read m_onSpeed at the click, so their connections are
 * made only once.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Inspector/CommitOnReleaseSlider.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorText.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/ItemEditorWidgets.h"
#include "Inspector/SpeedRangeEditor.h"

using namespace ItemEditorWidgets;

SpeedRangeEditor::SpeedRangeEditor(Uuid id, QWidget* parent)
    : ItemEditor(QStringLiteral("speedRangeEditor"), tr("Speed range not found"), parent)
    , m_id(id)
{
    auto* section = new InspectorSection(tr("Speed Range"), body());
    m_speed = new CommitOnReleaseSlider(releaseSlider(tr("Speed"), 1, 0.25, 4.0, QStringLiteral("x"), 2, {}), section);
    section->addRow(m_speed);
    auto* presets = new QWidget(section);
    auto* row = new QHBoxLayout(presets);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // This loop is bounded by the four chip slots, so the preset table needs at least four
    // entries.
    for (size_t i = 0; i < m_chips.size(); ++i) {
        const double preset = InspectorFormat::kSpeedPresets[i];
        m_chips[i] = new SpeedPresetChip(preset, presets);
        row->addWidget(m_chips[i]);
        // A tap reports the preset, also the one already in effect.
        connect(m_chips[i], &QAbstractButton::clicked, this, [this, preset] {
            if (m_onSpeed) {
                // A copy is called because the handler may lead back to setInputs, which replaces
                // m_onSpeed while it would still be running.
                const auto onSpeed = m_onSpeed;
                onSpeed(preset);
            }
        });
    }
    section->addRow(presets);
    m_enabled = new InspectorToggle({ tr("Enabled"), false, {} }, section);
    section->addRow(m_enabled);
    m_duration = addValueRow(section, tr("Duration"));
    column()->addWidget(section);

    m_footer = addFooter();
}

void SpeedRangeEditor::setInputs(const InspectorPanelInputs& in, InspectorPanelState&)
{
    // If the id is gone, only the found state changes: the rows and m_onSpeed keep their last
    // contents.
    const TimelineSpeedRange* range = InspectorFormat::firstWithId(in.speedRanges, m_id);
    setFound(range != nullptr);
    if (!range)
        return;
    const Uuid id = m_id;
    // Without a handler m_onSpeed is made explicitly empty, which is what the chips test before
    // calling it.
    m_onSpeed = in.onUpdateSpeedRangeSpeed ? std::function<void(double)>(bind(in.onUpdateSpeedRangeSpeed, id))
                                           : std::function<void(double)>();
    m_speed->setInputs(releaseSlider(tr("Speed"), range->speed, 0.25, 4.0, QStringLiteral("x"), 2, m_onSpeed));
    for (SpeedPresetChip* chip : m_chips)
        chip->setSelected(InspectorFormat::isSpeedPresetSelected(range->speed, chip->preset()));
    const auto toggleEnabled = bind(in.onToggleSpeedRangeEnabled, id);
    // The switch's new state is dropped: the handler gets only the id and has to work out the new
    // state itself.
    m_enabled->setInputs({ tr("Enabled"), range->enabled, [toggleEnabled](bool) { toggleEnabled(); } });
    m_duration->setText(InspectorFormat::durationText(range->start, range->end));
    // The screen track's summary: its zoom ranges, though speed ranges live there too.
    m_footer->setText(trackItemCount(TrackID::screen, in));
}

QString SpeedRangeEditor::durationText() const
{
    return m_duration->text();
}

QString SpeedRangeEditor::footerText() const
{
    return m_footer->text();
}
