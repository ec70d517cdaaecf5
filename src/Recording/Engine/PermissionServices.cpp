#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/Camera/CameraBackend.h"
#include "Platform/Capture/CaptureContent.h"
#include "Platform/System/Log.h"
#include "Recording/Engine/PermissionServices.h"

namespace {

class LinuxPermissionServices final : public PermissionServices {
public:
    LinuxPermissionServices(
        CaptureContent& content, AudioDeviceDirectory& audio, CameraBackend& cameras, std::function<bool()> gate)
        : m_content(content)
        , m_audio(audio)
        , m_cameras(cameras)
        , m_gate(std::move(gate))
    {
    }

    bool screenCapturePreflight() override
    {
        auto content = m_content.shareableContent();
        return content && !content->displays.empty();
    }

    void requestScreenCaptureAccess() override
    {
        qCInfo(
            Log::recording(), "Screen capture needs no permission here: it is granted whenever the X display answers");
    }

    bool isAccessibilityTrusted(bool) override { return m_gate ? m_gate() : false; }

    CaptureAuthorizationStatus authorizationStatus(CaptureDeviceKind kind) override
    {
        if (kind == CaptureDeviceKind::audio) {
            auto sources = m_audio.sources();
            if (!sources)
                return CaptureAuthorizationStatus::denied;
            for (const AudioSourceInfo& source : *sources)
                if (!source.isMonitor)
                    return CaptureAuthorizationStatus::authorized;
            return CaptureAuthorizationStatus::denied;
        }
        for (const CameraDeviceInfo& camera : m_cameras.devices())
            if (m_cameras.activeFrameSize(camera.uniqueId))
                return CaptureAuthorizationStatus::authorized;
        return CaptureAuthorizationStatus::denied;
    }

    QCoro::Task<bool> requestAccess(CaptureDeviceKind kind) override
    {
        co_return authorizationStatus(kind) == CaptureAuthorizationStatus::authorized;
    }

    void openSettingsPane(const QString& url) override
    {
        qCInfo(Log::recording(), "No system settings pane for %s on this system; nothing opened", qUtf8Printable(url));
    }

private:
    CaptureContent& m_content;
    AudioDeviceDirectory& m_audio;
    CameraBackend& m_cameras;
    std::function<bool()> m_gate;
};

} // namespace

std::unique_ptr<PermissionServices> makeLinuxPermissionServices(CaptureContent& content, AudioDeviceDirectory& audio,
    CameraBackend& cameras, std::function<bool()> accessibilityGate)
{
    return std::make_unique<LinuxPermissionServices>(content, audio, cameras, std::move(accessibilityGate));
}
