// The sound server's devices as the recorder needs them: capture sources
// (microphones, and the monitors that mirror what an output plays), the
// default source, and the default output with its monitor.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "Platform/System/DeviceNodes.h"

struct AudioDeviceError {
    enum class Kind {
        ServerUnreachable, // no sound server answered
        QueryFailed, // the server answered but the query failed
        NoSuchDevice,
        StreamFailed, // a capture stream could not be made or broke
    };
    Kind kind = Kind::QueryFailed;
    int code = 0; // the sound server's error code, 0 when none
    std::string detail; // the server's wording, for logs

    static constexpr std::string_view typeName = "AudioDeviceError";
    std::string message() const; // user-readable
    std::string debugDescription() const;
};

struct AudioSourceInfo {
    uint32_t index = 0; // the server's id of the source for this run
    std::string name; // persistent name ("alsa_input.pci-0000_00_1f.3.analog-stereo")
    std::string description; // shown to the user
    bool isMonitor = false; // mirrors an output; not a microphone
    bool isBuiltIn = false;
    int channels = 0;
    int sampleRate = 0;
};

struct AudioSinkInfo {
    uint32_t index = 0;
    std::string name;
    std::string description;
    std::string monitorSourceName;
    int channels = 0;
    bool isBuiltIn = false;
};

// Blocking queries; call from any one thread at a time.
class AudioDeviceDirectory {
public:
    virtual ~AudioDeviceDirectory() = default;
    // Every source in the server's order, monitors included (flagged).
    virtual std::expected<std::vector<AudioSourceInfo>, AudioDeviceError> sources() = 0;
    virtual std::expected<AudioSourceInfo, AudioDeviceError> source(uint32_t index) = 0;
    virtual std::expected<std::vector<AudioSinkInfo>, AudioDeviceError> sinks() = 0;
    virtual std::optional<std::string> defaultSourceName() = 0;
    virtual std::optional<AudioSinkInfo> defaultSink() = 0;
    // The sound cards' capture nodes that are there but that this user may
    // not open: the sound server, running as this user, cannot offer their
    // microphones either.
    virtual std::vector<RefusedDeviceNode> refusedCaptureNodes() = 0;
};
