// The writer of an audio stem ("system_audio.m4a", "mic.m4a"): PCM buffers
// encoded as AAC, 64 kbit/s for one channel and 128 kbit/s for two. It
// reports the level of every buffer it is given, also before recording is
// enabled, so the bubble's level bar moves during the countdown.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Audio/AudioSampleSink.h"
#include "Recording/Engine/BaseStemRecorder.h"

class AudioStemRecorder : public BaseStemRecorder, public AudioSampleSink {
public:
    static std::expected<std::shared_ptr<AudioStemRecorder>, MediaError> create(
        const QString& outputPath, int channels, int sampleRate);

    MediaWriterInput* writerInput() const override { return m_audioInput; }

    // Called with the RMS level of each buffer, on the delivering thread.
    // Set before the capture that feeds this writer starts.
    std::function<void(float)> onLevel;

    // Every buffer of the source; on the delivering thread.
    void append(const AudioSampleBuffer& buffer) override;

    // Sound stamped before `time` (the moment recording is enabled, on the
    // clock the samples are stamped on) is left out. A sound server hands over
    // what it had queued late but stamped when it was heard, so without this
    // the first buffers written could reach back before the recording began,
    // and the stem would start early against the screen. Main thread, before
    // enableRecording().
    void leaveOutSoundBefore(MediaTime time);

    static int64_t bitRate(int channels) { return channels == 1 ? 64000 : 128000; }

private:
    AudioStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input);
    // Starts the session at the buffer unless started, and appends it. Write lock held.
    void appendFromSessionStart(const AudioSampleBuffer& buffer);
    MediaWriterInput* m_audioInput;
    std::optional<MediaTime> m_soundStart; // guarded by m_writeLock
};
