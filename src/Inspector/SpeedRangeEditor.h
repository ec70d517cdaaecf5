// The editor of one selected speed range: its speed (a slider that reports
// once, at release, and four preset chips that report at once, also the
// current one), on or off, its length, and the screen track's count (which
// counts zoom ranges).
#pragma once

#include <array>
#include <functional>

#include "Inspector/ItemEditor.h"
#include "Model/Uuid.h"

class CommitOnReleaseSlider;
class InspectorText;
class InspectorToggle;
class SpeedPresetChip;

class SpeedRangeEditor : public ItemEditor {
    Q_OBJECT
public:
    SpeedRangeEditor(Uuid id, QWidget* parent = nullptr);
    void setInputs(const InspectorPanelInputs& inputs, InspectorPanelState& state) override;

    CommitOnReleaseSlider* speedSlider() const { return m_speed; }
    SpeedPresetChip* presetChip(int index) const { return m_chips[size_t(index)]; }
    InspectorToggle* enabledToggle() const { return m_enabled; }
    QString durationText() const;
    QString footerText() const;

private:
    Uuid m_id;
    CommitOnReleaseSlider* m_speed = nullptr;
    std::array<SpeedPresetChip*, 4> m_chips {};
    std::function<void(double)> m_onSpeed;
    InspectorToggle* m_enabled = nullptr;
    InspectorText* m_duration = nullptr;
    InspectorText* m_footer = nullptr;
};
