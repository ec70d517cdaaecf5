// The sound server without a server, for tests: a directory of made-up
// devices and capture streams that play a tone, silence, or nothing at all,
// paced in real time on a thread named like a real stream's, or that stop
// delivering or break; and what befalls a running stream (its source lost,
// the server gone and back, an output followed), told as a server's stream
// tells it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Audio/AudioDeviceDirectory.h"

class FakeAudioDeviceDirectory final : public AudioDeviceDirectory {
public:
    std::vector<AudioSourceInfo> sourceList;
    std::vector<AudioSinkInfo> sinkList;
    std::optional<std::string> defaultSource;
    std::optional<std::string> defaultSinkName;
    // When set, sources() and sinks() fail with it.
    std::optional<AudioDeviceError> listError;

    std::expected<std::vector<AudioSourceInfo>, AudioDeviceError> sources() override;
    std::expected<AudioSourceInfo, AudioDeviceError> source(uint32_t index) override;
    std::expected<std::vector<AudioSinkInfo>, AudioDeviceError> sinks() override;
    std::optional<std::string> defaultSourceName() override { return defaultSource; }
    std::optional<AudioSinkInfo> defaultSink() override;
    // Sound-card nodes this user may not open (as a machine set up without
    // the user in its group has them).
    std::vector<RefusedDeviceNode> refusedNodes;
    std::vector<RefusedDeviceNode> refusedCaptureNodes() override { return refusedNodes; }
};

class FakeAudioCaptureBackend final : public AudioCaptureBackend {
public:
    struct Behaviour {
        // Breaks: the stream opens, then reports openError as its failure
        // at its first chunk's time and delivers nothing.
        enum class Kind { Tone, Silence, NoData, FailOpen, Breaks };
        Kind kind = Kind::Tone;
        double frequencyHz = 1000;
        float amplitude = 0.5f;
        AudioDeviceError openError;
        // Tone or silence stops for good once this much has been delivered.
        std::optional<double> deliversForSeconds;
    };

    // Sources without a behaviour of their own play a 1 kHz tone at 0.5.
    void setBehaviour(const std::string& sourceName, Behaviour behaviour);

    std::expected<std::unique_ptr<AudioCaptureStream>, AudioDeviceError> openCapture(const std::string& sourceName,
        AudioCaptureFormat format, const std::string& threadLabel, AudioCaptureCallbacks callbacks) override;

    // The clock the buffers of streams opened from now on are stamped on
    // (from their first buffer on, they count frames). Default: the host
    // clock, as capture stamps them. Set before opening.
    void setClock(std::function<MediaTime()> clock);

    // Names of the sources opened so far, in order ("" is the default source).
    std::vector<std::string> openedSources() const;

    // Called with each source's name as it is about to be opened, on the
    // opening thread, outside the backend's lock: where a test changes the
    // devices between two opens, as an input unplugged at that moment would.
    void setOpenObserver(std::function<void(const std::string&)> observer);

    // Tells every running stream of `sourceName` what befell it, on the
    // stream's thread before its next chunk, as a server's stream does:
    // after SourceLost it delivers nothing more and reports its end
    // (onError); from ServerLost until ServerBack it delivers nothing; what
    // it delivers after a pause lies where real time has reached, so the
    // pause is a gap. Other kinds are only told. An event without a valid
    // `at` is stamped where the stream's clock stands. Returns how many
    // streams it was given to.
    int sendEvent(const std::string& sourceName, AudioCaptureEvent event);
    // Stops or resumes the delivery of every running stream of `sourceName`
    // without telling anything, as a hung device or a sender that stopped
    // does.
    int setDelivering(const std::string& sourceName, bool delivering);

    // How many streams of `sourceName` are open now (opened and not yet
    // destroyed).
    int openStreamCount(const std::string& sourceName);

    // What a running stream is told from outside (internal to the fake).
    struct StreamControl;

private:
    std::vector<std::shared_ptr<StreamControl>> runningStreams(const std::string& sourceName);

    mutable std::mutex m_mutex;
    std::map<std::string, Behaviour> m_behaviours; // guarded by m_mutex
    std::vector<std::string> m_opened; // guarded by m_mutex
    std::function<MediaTime()> m_clock; // guarded by m_mutex
    std::function<void(const std::string&)> m_openObserver; // guarded by m_mutex
    // The streams opened, by source, held weakly: a stream that is gone drops out.
    std::vector<std::pair<std::string, std::weak_ptr<StreamControl>>> m_streams; // guarded by m_mutex
};
