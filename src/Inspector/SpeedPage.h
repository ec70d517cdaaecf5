// The speed tab's page: "Playback Speed" (a "Speed" slider that moves the
// live speed during a drag and commits once at release, and four preset
// chips) and "Audio" (the "Preserve pitch" switch, which only asks for the
// change, and its explanation).
#pragma once

#include <array>

#include "Inspector/InspectorPagePiece.h"

class InspectorToggle;
class LabeledSlider;
class PresetChip;

class SpeedPageControls : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit SpeedPageControls(QWidget* parent = nullptr);

    LabeledSlider* speedSlider() const { return m_speed; }
    PresetChip* presetChip(int index) const { return m_chips[size_t(index)]; }
    InspectorToggle* pitchSwitch() const { return m_pitch; }

protected:
    void update() override;

private:
    LabeledSlider* m_speed = nullptr;
    std::array<PresetChip*, 4> m_chips {};
    InspectorToggle* m_pitch = nullptr;
};
