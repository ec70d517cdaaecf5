// Where captured audio goes (the microphone stem writer, a level meter).
#pragma once

#include "Platform/Media/AudioSampleBuffer.h"

class AudioSampleSink {
public:
    virtual ~AudioSampleSink() = default;
    // Takes one buffer; never fails. Called from a capture thread; an
    // implementation serialises its own state.
    virtual void append(const AudioSampleBuffer& buffer) = 0;
};
