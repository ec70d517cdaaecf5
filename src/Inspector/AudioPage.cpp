/*
 * Shows one audio track's volume and mute state and passes the user's changes on to the owner.
 * Each update() looks the track up by id in the handed inputs, builds the controls the first time
 * it is found, and refills them from that state afterwards.
 */
#include <QVBoxLayout>

#include "Inspector/AudioPage.h"
#include "Inspector/InspectorFormat.h"
#include "Inspector/InspectorSection.h"
#include "Inspector/InspectorToggle.h"
#include "Inspector/LabeledSlider.h"

using namespace InspectorPage;

AudioTrackSection::AudioTrackSection(TrackID track, QWidget* parent)
    : InspectorPagePiece(QStringLiteral("audioTrackSection"), parent)
    , m_track(track)
{
}

// Points into the handed track list, so the result is looked up anew at each use and not kept.
// Null when the track is not in the list.
const TrackState* AudioTrackSection::handedTrack() const
{
    for (const TrackState& state : inputs().tracks)
        if (state.id == m_track)
            return &state;
    return nullptr;
}

void AudioTrackSection::update()
{
    const TrackState* state = handedTrack();
    if (!state)
        return;
    // Until an update finds the track, the section and its controls stay null.
    if (!m_section) {
        // The title is the track's name, known from the first inputs on.
        m_section = add(new InspectorSection(QString::fromStdString(state->name)));
        m_volume = new LabeledSlider({});
        m_mute = new InspectorToggle({});
        m_section->addRow(m_volume);
        m_section->addRow(m_mute);
    }
    const TrackID id = m_track;
    // Looks the track up at every read, so it gives the volume last handed, or 0 once the track is
    // gone.
    const Binding<double> volume { [this] {
                                      const TrackState* s = handedTrack();
                                      return s ? double(s->volume) : 0.0;
                                  },
        [this, id](const double& v) { call(inputs().onVolumeChange, id, float(v)); } };
    m_volume->setInputs(slider(tr("Volume"), volume, 0, 2, InspectorFormat::volumeDecibelString(state->volume), 0));
    // The requested value is ignored, since the action only toggles. The scheduled update then
    // sets the switch from the handed state again.
    m_mute->setInputs({ tr("Mute"), state->isMuted, [this, id](bool) {
                           call(inputs().onToggleMute, id);
                           scheduleUpdate();
                       } });
}
