/*
 * Builds the speed controls once and refills them from the current inputs in update(). Dragging
 * the slider writes the playback speed binding, and a chip click writes it and commits at once.
 * Both then schedule an update that reads the binding again, so slider and chips show the same
 * value.
 */
#include <cmath>

#include <QHBoxLayout>

#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/PresetChip.h"
#include "Inspector/SpeedPage.h"

using namespace InspectorPage;

SpeedPageControls::SpeedPageControls(QWidget* parent)
    : InspectorPagePiece(QStringLiteral("speedPageControls"), parent)
{
    rows()->setSpacing(16);
    auto* speed = add(new InspectorSection(tr("Playback Speed")));
    m_speed = new LabeledSlider({});
    speed->addRow(m_speed);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(4);
    // The loop is bounded by the preset table while m_chips has four slots, so the table must not
    // hold more than four entries.
    for (size_t i = 0; i < InspectorFormat::kSpeedPresets.size(); ++i) {
        const double preset = InspectorFormat::kSpeedPresets[i];
        auto* chip
            = new PresetChip(PresetChip::Look::preset, InspectorFormat::speedPresetChipText(preset), QString(), chips);
        chipRow->addWidget(chip);
        m_chips[i] = chip;
        connect(chip, &QAbstractButton::clicked, this, [this, preset] {
            write(inputs().playbackSpeed, preset);
            // The live speed is written first, so a commit handler that reads the binding finds
            // the preset there.
            call(inputs().onCommitPlaybackSpeed, preset);
            scheduleUpdate();
        });
    }
    speed->addRow(chips);

    auto* audio = add(new InspectorSection(tr("Audio")));
    m_pitch = new InspectorToggle({});
    audio->addRow(m_pitch);
    audio->addRow(new WrappingText(tr("Keeps voices natural at any speed using spectral time-stretching. Turn off for "
                                      "the classic chipmunk effect."),
        10));
}

void SpeedPageControls::update()
{
    const InspectorPanelInputs& in = inputs();
    const double speed = in.playbackSpeed();
    // The binding follows the thumb (and the chips with it); the commit
    // takes the binding's value at release.
    const Binding<double> live { [this] { return inputs().playbackSpeed(); },
        [this](const double& v) {
            write(inputs().playbackSpeed, v);
            scheduleUpdate();
        } };
    // The commit reads the binding when it runs; capturing `speed` would commit the value from the
    // last update instead of the one just dragged to.
    m_speed->setInputs(slider(tr("Speed"), live, 0.25, 4.0, QStringLiteral("x"), 2,
        [this] { call(inputs().onCommitPlaybackSpeed, inputs().playbackSpeed()); }));
    for (size_t i = 0; i < InspectorFormat::kSpeedPresets.size(); ++i)
        m_chips[i]->setSelected(InspectorFormat::isSpeedPresetSelected(speed, InspectorFormat::kSpeedPresets[i]));
    // The switch is filled from preservePitch(), so the update after a click shows the stored
    // setting, whether or not the request changed it.
    m_pitch->setInputs({ tr("Preserve pitch"), in.preservePitch(), [this](bool on) {
                            call(inputs().onCommitPreservePitch, on);
                            scheduleUpdate();
                        } });
}
