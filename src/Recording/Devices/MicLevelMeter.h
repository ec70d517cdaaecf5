// The live microphone level for the recorder's level bar before a recording:
// a second small capture of the chosen microphone whose every buffer is
// measured on "com.zarne.norvella.micmeter". Its RMS function also serves the
// stem writers, which report the level of every buffer they write.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "Platform/Audio/AudioCaptureBackend.h"

class AudioDeviceDirectory;

inline constexpr const char* kMicLevelMeterQueueLabel = "com.zarne.norvella.micmeter";

class MicLevelMeter {
public:
    MicLevelMeter(AudioDeviceDirectory& directory, AudioCaptureBackend& backend);
    ~MicLevelMeter(); // stops

    // Called with the plain RMS of each buffer (no decibels, no smoothing),
    // on the meter's thread. Set before start().
    std::function<void(float)> onLevel;

    // Starts measuring `deviceUID` (or the default source). Without any
    // microphone it quietly starts nothing; a stream that cannot be opened
    // is the sound server's error.
    std::expected<void, AudioDeviceError> start(const QString& deviceUID);
    void stop();
    bool isRunning() const { return m_stream != nullptr; }

    // Root mean square of every sample of the buffer (channels together):
    // float samples as they are, 16-bit ones scaled by 1/32768. 0 for an
    // empty or invalid buffer. Pure; any thread.
    static float rmsLevel(const AudioSampleBuffer& buffer);

private:
    AudioDeviceDirectory& m_directory;
    AudioCaptureBackend& m_backend;
    std::unique_ptr<AudioCaptureStream> m_stream;
};
