// What the sound sources' captures said during a take (a microphone gone,
// the sound server gone and back, with or without a source, an output
// followed, a clock too far off),
// turned into what the take keeps for its manifest and what it tells the
// person: each source's silences, the outputs the system audio followed, the
// clocks out of reach, and the notes and sentences about them. A pure
// function of the events, the take's start and end and the microphone's
// name, so that every wording can be checked without a sound server. The
// sentence of a microphone recorded in place of the chosen one, told at the
// start, is worded here too.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Media/MediaTime.h"
#include "Recording/Engine/SessionManager.h"

enum class SoundSource { microphone, systemAudio };

// One event of one source's capture, as it came.
struct SoundSourceEvent {
    SoundSource source = SoundSource::microphone;
    AudioCaptureEvent event;
};

// One thing to tell: `note` in the recording panel's status and the log;
// a shortfall is told again at the stop in `sentence` and logged as an error.
struct SoundEventNote {
    QString note;
    QString sentence; // empty: nothing was lost, the note is all there is
    bool isShortfall() const { return !sentence.isEmpty(); }
};

struct SoundEventWording {
    std::vector<SoundSilence> micSilences; // in time order
    std::vector<SoundSilence> systemAudioSilences; // in time order
    std::vector<OutputChange> outputChanges; // in time order
    std::optional<ClockOutOfReach> micClockOutOfReach; // the latest told
    std::optional<ClockOutOfReach> systemAudioClockOutOfReach;
    std::vector<SoundEventNote> notes; // in the order they are told
};

// A source that delivers no sound for longer than this has stopped
// delivering: shown so in the recording panel while it lasts, and told at the
// stop when it lasts to the end. A pause as short as a source's longest block
// (two seconds) is not.
inline constexpr double kStoppedDeliveringSeconds = 2.0;

// Two sources notice the same outage of the sound server within moments of
// each other: silences that begin this close together are told as one.
inline constexpr double kSameOutageSeconds = 1.0;

// The wording of a take that went live at `live` and ended at `end` (on the
// clock the events are stamped on). `events` may come in any order: each
// source's are read in time order, and those after the end are left out.
// `microphone` is the microphone as the person is told it ("microphone
// “USB Mic”").
SoundEventWording wordSoundEvents(
    const std::vector<SoundSourceEvent>& events, MediaTime live, MediaTime end, const QString& microphone);

// The microphone `recorded` (its name) stands in for the chosen one, which
// was not connected at the start.
SoundEventNote microphoneRecordedInstead(const QString& chosen, const QString& recorded);

// A moment or length of the recording as the person reads it: "5.0 s",
// "12:34", "1:02:03".
QString recordingTime(double seconds);
