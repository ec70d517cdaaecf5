// Support for the tests of the real player: a private null sink on the test
// PulseAudio daemon (so parallel tests never hear each other), its monitor
// captured with host timestamps, a copying test compositor, and stems whose
// frames carry their index as a colour.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Media/Composition.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/VideoComposition.h"

// A null sink (48 kHz stereo Float32) loaded for the life of the object;
// valid() false when the daemon does not answer. A null sink that has been
// idle sleeps in blocks of 2 s before it notices a stream that asks for a
// short latency, so the sink is woken first and a silent stream stays
// connected to keep it awake.
class PulseAudioPlaybackOutput;
class PrivateNullSink {
public:
    explicit PrivateNullSink(const std::string& name);
    ~PrivateNullSink();
    bool valid() const { return m_module >= 0; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    int m_module = -1;
    std::unique_ptr<PulseAudioPlaybackOutput> m_keepAwake;
};

// Everything a sink's monitor played, stereo Float32 at 48 kHz, with the
// host time (seconds, CLOCK_MONOTONIC) of every buffer's first frame.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& sinkName);
    ~MonitorRecording();
    bool valid() const { return m_stream != nullptr; }
    void stop();

    struct Chunk {
        double hostSeconds;
        std::vector<float> samples; // interleaved stereo
    };
    std::vector<Chunk> chunks() const;
    // The host time of the newest sound handed over; none before the first.
    std::optional<double> newestHostSeconds() const;
    // All samples from `fromHost` on, joined, with the host time of the first.
    std::vector<float> samplesSince(double fromHost, double* firstHost) const;

private:
    std::unique_ptr<AudioCaptureStream> m_stream;
    mutable std::mutex m_mutex;
    std::vector<Chunk> m_chunks; // guarded by m_mutex
};

// Copies the screen track's frame into a buffer of the render size.
struct CopyingCompositorStats {
    std::atomic<int> renders { 0 };
    std::atomic<void*> lastConfig { nullptr };
    std::atomic<int> delayMs { 0 }; // per frame, to make the render thread fall behind
    std::atomic<int> rehearsals { 0 };
    std::atomic<double> rehearsedSeconds { -1 }; // the time of the last rehearsal
};
VideoCompositorFactory copyingCompositor(std::shared_ptr<CopyingCompositorStats> stats);

// A composition of `movie`'s video (and `tone`'s audio when given), with a
// video composition drawn by the copying compositor at `fps`.
std::shared_ptr<PlayerItem> makeItem(const std::string& movie, const std::string& tone, double fps,
    std::shared_ptr<CopyingCompositorStats> stats, std::shared_ptr<void> config = std::make_shared<int>(0));

// The frame index a picture of the indexed movies shows (centre pixel).
int indexOf(const QImage& image);

// A movie of `seconds` at `fps`, black but for one white frame at the start
// of every second, and a tone file silent but for a 1 kHz beep of 30 ms at
// the start of every second. Empty string on success.
std::string writeFlashMovie(const std::string& path, int width, int height, double fps, int seconds);
std::string writeBeeps(const std::string& path, int seconds);

// One measured second of an A/V run: when the white frame reached the
// surface, when its beep came out of the sink, and when the player expected
// the beep to be heard when it wrote it (host seconds; -1 when unknown).
struct SyncMark {
    int second;
    double frameHost;
    double beepHost;
    double beepScheduledHost;
};
// Plays `item` on `player` (whose sound goes to `sinkName`) to the end and
// pairs every flash with its beep.
class CompositionPlayer;
class PlayerSurface;
std::vector<SyncMark> measureSync(CompositionPlayer& player, PlayerSurface& surface,
    const std::shared_ptr<PlayerItem>& item, const std::string& sinkName);
