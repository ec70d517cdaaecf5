// The writer of an audio stem ("system_audio.m4a", "mic.m4a"): PCM buffers
// encoded as AAC, 64 kbit/s for one channel and 128 kbit/s for two. It
// reports the level of every buffer it is given, also before recording is
// enabled, so the bubble's level bar moves during the countdown.
//
// The stem covers the whole recording, from the moment recording is enabled
// to the end the stop names, on the clock the samples are stamped on: sound
// that is missing (a source that started late, paused or delivered its last
// block after the stop) is written as silence at its time, never by moving
// later sound earlier, so the stem stays in sync with the screen.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Audio/AudioSampleSink.h"
#include "Recording/Engine/BaseStemRecorder.h"

class AudioStemRecorder : public BaseStemRecorder, public AudioSampleSink {
public:
    // Now on the clock the samples are stamped on.
    using SampleClock = std::function<MediaTime()>;

    // With `sampleClock`, sound stamped later than its now (a sink's monitor
    // hands over what the sink has mixed ahead of playing it) is held until
    // its time has come, so that the stop can still leave out what lies
    // after it; without one every buffer is written as it comes.
    static std::expected<std::shared_ptr<AudioStemRecorder>, MediaError> create(
        const QString& outputPath, int channels, int sampleRate, SampleClock sampleClock = {});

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

    // The stem ends at `time` (on the samples' clock): sound stamped later is
    // left out, also what is held from before. The stop calls it first,
    // before it waits for the sources' last sound (reachedEnd()) and stops
    // them. Any thread.
    void endAt(MediaTime time);
    // Whether sound up to the end set by endAt() has arrived. Any thread.
    bool reachedEnd() const;
    // Fills the stem with silence from the end of its last sound to the end
    // set by endAt(). After the sources stopped, before finishWriting();
    // blocks while the encoder's queue is full.
    void padToEnd();

    // Writes what is still held (up to the end, when one is set), then
    // finishes the file.
    void finishWriting() override;

    // Where the source's sound stopped coming, against where the stem ends
    // (the end set by endAt()), both in seconds from the start of the
    // recording: a source that stopped delivering before the end, whose
    // stem padToEnd() fills with silence. None before endAt(), when no
    // sound was written, or without a start (leaveOutSoundBefore()). Any thread.
    struct SoundEnd {
        double lastSoundSeconds = 0;
        double stemEndSeconds = 0;
    };
    std::optional<SoundEnd> soundEnd() const;

    // Where the sound received so far ends, on the samples' clock (also sound
    // left out or not yet written); none before the first. Any thread.
    std::optional<MediaTime> receivedUntil() const;

    // Sound the encoder's queue had no room for (several seconds of it were
    // queued already), counted as it is dropped. Any thread.
    double droppedSeconds() const;

    static int64_t bitRate(int channels) { return channels == 1 ? 64000 : 128000; }

private:
    AudioStemRecorder(std::unique_ptr<MediaWriter> writer, MediaWriterInput* input, int channels, int sampleRate,
        SampleClock sampleClock);
    // Writes the held sound stamped before `until` (all of it without a
    // limit), keeping the rest held. Write lock held.
    void releaseHeld(std::optional<MediaTime> until);
    // Starts the session unless started, and appends the buffer. Write lock held.
    void appendFromSessionStart(const AudioSampleBuffer& buffer);
    // Appends silence from m_writtenUntil to `until`. Write lock held.
    bool appendSilenceUntil(MediaTime until, bool wait);
    MediaWriterInput* m_audioInput;
    const int m_channels;
    const int m_sampleRate;
    const SampleClock m_sampleClock;
    std::deque<AudioSampleBuffer> m_held; // guarded by m_writeLock: sound whose time has not come, in order
    std::optional<MediaTime> m_soundStart; // guarded by m_writeLock
    std::optional<MediaTime> m_end; // guarded by m_writeLock
    std::optional<MediaTime> m_writtenUntil; // guarded by m_writeLock: the end of the last sound appended
    std::optional<MediaTime> m_receivedUntil; // guarded by m_writeLock: the end of the last sound received
    double m_droppedSeconds = 0; // guarded by m_writeLock
};
