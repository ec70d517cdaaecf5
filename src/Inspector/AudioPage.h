// The audio tab's page holds one of these per audio track: a section titled
// with the track's name, holding its "Volume" slider (the level in decibels)
// and its "Mute" switch. Both show the handed track state only: a move of the
// slider asks for the new volume through onVolumeChange and the knob follows
// when the editor hands back the changed track.
#pragma once

#include "Inspector/InspectorPagePiece.h"
#include "Model/TrackID.h"

class InspectorSection;
class InspectorToggle;
class LabeledSlider;

class AudioTrackSection : public InspectorPagePiece {
    Q_OBJECT
public:
    explicit AudioTrackSection(TrackID track, QWidget* parent = nullptr);

    TrackID track() const { return m_track; }
    InspectorSection* section() const { return m_section; }
    LabeledSlider* volumeSlider() const { return m_volume; }
    InspectorToggle* muteSwitch() const { return m_mute; }

protected:
    void update() override;

private:
    const TrackState* handedTrack() const;

    TrackID m_track;
    InspectorSection* m_section = nullptr;
    LabeledSlider* m_volume = nullptr;
    InspectorToggle* m_mute = nullptr;
};
