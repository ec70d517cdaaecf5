// Acoustic echo cancellation in process, with WebRTC audio processing: the
// sound the computer plays (the far end, taken from the default output's
// monitor) is removed from the microphone signal (the near end). Mono, 48 kHz,
// in frames of 10 ms, the unit the canceller works in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <span>

#include "Platform/Media/MediaTime.h"

class EchoCanceller {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kFrameSamples = 480; // 10 ms
    // How much far end is kept for a near end that comes later: a source
    // that hands its sound over in blocks of two seconds delivers the first
    // of a block that much after it was heard.
    static constexpr int kFarEndKeptSeconds = 3;

    // A canceller with automatic gain control off (the recording keeps the
    // speaker's own level), the extended, delay-agnostic filter on and a high
    // suppression level; null when the processing module cannot be made.
    static std::unique_ptr<EchoCanceller> create();
    ~EchoCanceller();

    // Queues far-end samples (what is being played), the first of them
    // captured at `start` on the capture clock. Sound that overlaps what is
    // queued is left out, and a gap is queued as silence. Any thread. At
    // most kFarEndKeptSeconds are kept; older samples are dropped when the
    // near end stalls.
    void pushFarEnd(std::span<const float> samples, MediaTime start);
    // Whether the far end captured up to `end` has been queued. Any thread.
    bool hasFarEndUntil(MediaTime end) const;
    // Cleans one 10 ms near-end frame captured at `start`, in place, first
    // feeding the canceller the far end captured at the same moment
    // (silence where none was) and dropping what was captured before it:
    // the echo in the microphone lies no earlier than its reference,
    // however the two streams were opened or delivered. One caller at a
    // time: it owns the canceller's state. False when the frame has the
    // wrong length, processing failed, or the canceller ran away (answered
    // samples that are not numbers; it then starts afresh): the frame is
    // then left as it was.
    bool processNearEnd(std::span<float> frame, MediaTime start);

    // Far-end samples waiting (for tests and diagnostics). Any thread.
    size_t queuedFarEndSamples() const;

private:
    struct Module;
    static std::unique_ptr<Module> makeModule();
    explicit EchoCanceller(std::unique_ptr<Module> module);

    std::unique_ptr<Module> m_module;
    mutable std::mutex m_mutex;
    std::deque<float> m_farEnd; // guarded by m_mutex
    int64_t m_farEndStart = 0; // guarded by m_mutex: the first queued sample, in samples on the capture clock
    std::minstd_rand m_noise; // the processing thread's
    std::uniform_real_distribution<float> m_dither { -1.7e-5f, 1.7e-5f };
};
