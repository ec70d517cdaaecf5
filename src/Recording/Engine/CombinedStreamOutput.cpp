/*
 * Locks the weak pointer for the length of each call, so a writer whose last owner lets go on
 * another thread meanwhile stays alive until its append() has returned.
 */
#include "Recording/Engine/AudioStemRecorder.h"
#include "Recording/Engine/CombinedStreamOutput.h"
#include "Recording/Engine/VideoStemRecorder.h"

CombinedStreamOutput::CombinedStreamOutput(
    std::weak_ptr<VideoStemRecorder> screenRecorder, std::weak_ptr<AudioStemRecorder> systemAudioRecorder)
    : m_screenRecorder(std::move(screenRecorder))
    , m_systemAudioRecorder(std::move(systemAudioRecorder))
{
}

void CombinedStreamOutput::didOutputScreenFrame(const CapturedFrame& frame) const
{
    if (auto writer = m_screenRecorder.lock())
        writer->append(frame);
}

void CombinedStreamOutput::didOutputAudio(const AudioSampleBuffer& buffer) const
{
    if (auto writer = m_systemAudioRecorder.lock())
        writer->append(buffer);
}
