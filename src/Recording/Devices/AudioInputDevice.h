// The recording engine's record of one audio input device: what the
// microphone menu lists, what the recorder keeps as its selection and what
// the session manifest names.
#pragma once

#include <cstdint>

#include <QString>

struct AudioInputDevice {
    uint32_t id = 0; // the sound server's id of the source (valid for this run)
    QString name; // shown to the user
    QString uid; // the persistent source name; what a capture opens
    bool isBuiltIn = false;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};
