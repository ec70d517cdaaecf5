// Acoustic echo cancellation in process, with WebRTC audio processing: the
// sound the computer plays (the far end, taken from the default output's
// monitor) is removed from the microphone signal (the near end). Mono, 48 kHz,
// in frames of 10 ms, the unit the canceller works in.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

class EchoCanceller {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kFrameSamples = 480; // 10 ms

    // A canceller with automatic gain control off (the recording keeps the
    // speaker's own level), the extended, delay-agnostic filter on and a high
    // suppression level; null when the processing module cannot be made.
    static std::unique_ptr<EchoCanceller> create();
    ~EchoCanceller();

    // Queues far-end samples (what is being played). Any thread. At most one
    // second is kept; older samples are dropped when the near end stalls.
    void pushFarEnd(std::span<const float> samples);
    // Cleans one 10 ms near-end frame in place, first feeding the canceller
    // the next 10 ms of queued far end (silence when none is queued). The
    // thread that calls this owns the canceller's state. False when the
    // frame has the wrong length or processing failed (the frame is then
    // left as it was).
    bool processNearEnd(std::span<float> frame);

    // Far-end samples waiting (for tests and diagnostics). Any thread.
    size_t queuedFarEndSamples() const;

private:
    struct Module;
    explicit EchoCanceller(std::unique_ptr<Module> module);

    std::unique_ptr<Module> m_module;
    mutable std::mutex m_mutex;
    std::deque<float> m_farEnd; // guarded by m_mutex
};
