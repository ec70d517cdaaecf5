/*
 * Turns the sound server's sources into the recorder's input devices, leaving out output monitors
 * and nameless sources. Each call asks the directory afresh; nothing is cached.
 */
#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/System/Analytics.h"
#include "Recording/Devices/AudioDeviceManager.h"

namespace {
AudioInputDevice toDevice(const AudioSourceInfo& source)
{
    // The description is the text for people; the name is the identifier that
    // defaultInputDeviceUID also returns.
    return { source.index, QString::fromStdString(source.description), QString::fromStdString(source.name),
        source.isBuiltIn };
}
} // namespace

AudioDeviceManager::AudioDeviceManager(AudioDeviceDirectory& directory, Analytics& analytics)
    : m_directory(directory)
    , m_analytics(analytics)
{
}

std::vector<AudioInputDevice> AudioDeviceManager::inputDevices()
{
    auto sources = m_directory.sources();
    if (!sources) {
        const bool noServer = sources.error().kind == AudioDeviceError::Kind::ServerUnreachable;
        m_analytics.capture(QStringLiteral("audio_device_error"),
            { { QStringLiteral("reason"),
                noServer ? QStringLiteral("failed_to_get_size") : QStringLiteral("failed_to_get_devices") } });
        return {};
    }
    std::vector<AudioInputDevice> devices;
    for (const AudioSourceInfo& source : *sources) {
        // Without a name a source could not be identified later.
        if (!source.isMonitor && !source.name.empty())
            devices.push_back(toDevice(source));
    }
    return devices;
}

std::optional<QString> AudioDeviceManager::defaultInputDeviceUID()
{
    // A failed query and an empty name both count as no default.
    auto name = m_directory.defaultSourceName();
    if (!name || name->empty())
        return std::nullopt;
    return QString::fromStdString(*name);
}

std::optional<AudioInputDevice> AudioDeviceManager::inputDeviceInfo(uint32_t id)
{
    // Filters as inputDevices does, so an id gives a device only if the list would show it.
    // Failures are not reported here.
    auto source = m_directory.source(id);
    if (!source || source->isMonitor || source->name.empty())
        return std::nullopt;
    return toDevice(*source);
}
