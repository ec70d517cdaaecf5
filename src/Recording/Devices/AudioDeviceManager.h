// Lists the microphones for the recorder's microphone menu and names the
// system's default input. Blocking queries on the caller's thread.
#pragma once

#include <optional>
#include <vector>

#include "Recording/Devices/AudioInputDevice.h"

class Analytics;
class AudioDeviceDirectory;

class AudioDeviceManager {
public:
    // `analytics` hears of listing failures; both must outlive the manager.
    AudioDeviceManager(AudioDeviceDirectory& directory, Analytics& analytics);

    // Every capture source that is not the monitor of an output, in the
    // server's order. Empty on failure, which is reported as the usage event
    // "audio_device_error" with the "reason" "failed_to_get_size" (no server)
    // or "failed_to_get_devices" (the listing failed).
    std::vector<AudioInputDevice> inputDevices();
    // The default source's persistent name, when there is one.
    std::optional<QString> defaultInputDeviceUID();
    // One device by id; none when it is unknown or only mirrors an output.
    std::optional<AudioInputDevice> inputDeviceInfo(uint32_t id);

private:
    AudioDeviceDirectory& m_directory;
    Analytics& m_analytics;
};
