/*
 * Answers the permission questions by trying the devices. For each kind, one usable device settles
 * the matter; only when none is found are the refused device nodes looked at, and refusedAccess()
 * turns the first of them into advice. No result is kept between calls, and the backends are held
 * by reference, so they must outlive the services object.
 */
#include "Platform/Audio/AudioDeviceDirectory.h"
#include "Platform/Camera/CameraBackend.h"
#include "Platform/Capture/CaptureContent.h"
#include "Platform/System/Log.h"
#include "Recording/Engine/PermissionServices.h"

namespace {

using State = CaptureDeviceAccess::State;

// What Linux needs for a device node this user may not open: membership of
// the group that owns it, which takes effect at the next login.
CaptureDeviceAccess refusedAccess(const RefusedDeviceNode& node, const QString& device)
{
    // With path "/dev/video0" and group "video" the advice names both; a node without a path is
    // called by the general words in `device`.
    const QString path = node.path.empty() ? device : QString::fromStdString(node.path);
    if (node.group.empty() || node.group == "root")
        return { State::refused,
            QStringLiteral("Your user may not open %1: ask the administrator for access to it.").arg(path) };
    // Both values go into a single arg() call, so a "%2" inside the path would not be taken for
    // the group's place.
    return { State::refused,
        QStringLiteral("Your user may not open %1: add your user to the group \u201C%2\u201D, then log out and in "
                       "again.")
            .arg(path, QString::fromStdString(node.group)) };
}

CaptureDeviceAccess microphoneAccess(AudioDeviceDirectory& audio)
{
    auto sources = audio.sources();
    if (!sources) {
        // Without a sound server nothing can be recorded; it is not that no
        // microphone is there.
        if (sources.error().kind == AudioDeviceError::Kind::ServerUnreachable)
            return { State::refused,
                QStringLiteral("The sound server is not running or refuses Norvella: start PulseAudio or PipeWire "
                               "in your session, then try again.") };
        // Any other listing error also counts as refused rather than as no microphone, so that its
        // message reaches the person.
        return { State::refused,
            QStringLiteral("The sound server did not list its microphones (%1).")
                .arg(QString::fromStdString(sources.error().message())) };
    }
    // A monitor source carries what an output is playing, so a machine that lists only monitors
    // goes on to the refused nodes.
    for (const AudioSourceInfo& source : *sources)
        if (!source.isMonitor)
            return { State::usable, {} };
    // A sound card whose nodes this user may not open offers no microphone.
    const std::vector<RefusedDeviceNode> refused = audio.refusedCaptureNodes();
    if (!refused.empty())
        return refusedAccess(refused.front(), QStringLiteral("the microphone"));
    return { State::noneConnected, {} };
}

CaptureDeviceAccess cameraAccess(CameraBackend& cameras)
{
    const std::vector<CameraDeviceInfo> devices = cameras.devices();
    for (const CameraDeviceInfo& camera : devices) {
        // Only AccessDenied rules a camera out. With one camera denied and a second one busy, the
        // second makes the whole kind usable.
        auto size = cameras.activeFrameSize(camera.uniqueId);
        // A camera that is busy elsewhere is still this user's to use.
        if (size || size.error().kind != CameraDeviceError::Kind::AccessDenied)
            return { State::usable, {} };
    }
    const std::vector<RefusedCameraNode> refused = cameras.refusedNodes();
    // Reached when no listed camera could be used, so both lists must be empty to say that none is
    // connected.
    if (refused.empty() && devices.empty())
        return { State::noneConnected, {} };
    // Cameras can be listed and denied without any refused node; the empty node then yields "Your
    // user may not open the camera" and the advice to ask the administrator.
    return refusedAccess(refused.empty() ? RefusedCameraNode {} : refused.front(), QStringLiteral("the camera"));
}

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
        // A failed query and an empty display list both give false; the reason is not passed on.
        auto content = m_content.shareableContent();
        return content && !content->displays.empty();
    }

    void requestScreenCaptureAccess() override
    {
        qCInfo(
            Log::recording(), "Screen capture needs no permission here: it is granted whenever the X display answers");
    }

    // Calling an empty std::function would throw, so a missing gate counts as not allowed. The
    // gate is asked each time, so a changed choice shows at the next check.
    bool isAccessibilityTrusted() override { return m_gate ? m_gate() : false; }

    CaptureDeviceAccess deviceAccess(CaptureDeviceKind kind) override
    {
        return kind == CaptureDeviceKind::audio ? microphoneAccess(m_audio) : cameraAccess(m_cameras);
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
