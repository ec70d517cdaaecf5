// The one receiver of a recording's capture stream: screen frames go to the
// screen writer, system audio to the system-audio writer, nothing else. Both
// writers are held weakly, so a sample that arrives after the stop let go of
// them is dropped. Called on the stream's video and audio threads; keeps no
// state of its own and takes no lock.
#pragma once

#include <memory>

#include "Platform/Capture/CaptureStream.h"

class AudioStemRecorder;
class VideoStemRecorder;

class CombinedStreamOutput {
public:
    CombinedStreamOutput(
        std::weak_ptr<VideoStemRecorder> screenRecorder, std::weak_ptr<AudioStemRecorder> systemAudioRecorder);

    void didOutputScreenFrame(const CapturedFrame& frame) const;
    void didOutputAudio(const AudioSampleBuffer& buffer) const;

private:
    const std::weak_ptr<VideoStemRecorder> m_screenRecorder;
    const std::weak_ptr<AudioStemRecorder> m_systemAudioRecorder;
};
