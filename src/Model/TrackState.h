// One media track row of the timeline. A list of rows holds at most one row per
// TrackID (the row's identity).
#pragma once

#include <string>

#include "Model/TrackID.h"

struct TrackState {
    enum class TrackType { video, audio };

    TrackID id = TrackID::screen;
    std::string name; // "Screen", "System Audio", "Microphone" or "Camera"
    TrackType type = TrackType::video;
    bool isMuted = false;
    bool exists = false; // the track's stem file is in the session folder and can be opened
    float volume = 1.0f;
    // Why the stem is not there to play, when `exists` is false: "“mic.m4a” is
    // missing", or why it can't be opened. Shown with the dimmed row.
    std::string unavailableReason;

    friend bool operator==(const TrackState&, const TrackState&) = default;
};
