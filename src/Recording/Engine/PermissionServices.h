// What the permission manager asks of the system: whether the screen can be
// captured, the displays, whether input outside our windows may be watched,
// whether microphones and cameras can be used, and the settings panes. One
// real implementation (X11, PulseAudio, V4L2) and fakes in tests.
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

class AudioDeviceDirectory;
class CameraBackend;
class CaptureContent;

enum class CaptureAuthorizationStatus { notDetermined, restricted, denied, authorized };
enum class CaptureDeviceKind { audio, video };

class PermissionServices {
public:
    virtual ~PermissionServices() = default;
    // Whether the screen can be captured at all. Main thread; may block briefly.
    virtual bool screenCapturePreflight() = 0;
    // Asks for screen capture access where the system has such a question.
    virtual void requestScreenCaptureAccess() = 0;
    // Whether input outside the application's windows may be watched.
    // `prompt` asks the user where the system can.
    virtual bool isAccessibilityTrusted(bool prompt) = 0;
    virtual CaptureAuthorizationStatus authorizationStatus(CaptureDeviceKind kind) = 0;
    // Asks for access (only meaningful while not determined); the answer.
    virtual QCoro::Task<bool> requestAccess(CaptureDeviceKind kind) = 0;
    // Shows the system's settings pane of that URL, where there is one.
    virtual void openSettingsPane(const QString& url) = 0;
};

// Linux: the screen can be captured when the X display answers with at least
// one display; input may be watched when `accessibilityGate` says so (the
// user's choice to record keystrokes); microphones are authorised when the
// sound server lists one, cameras when one can be opened and asked for its
// format. Nothing is ever undetermined, and there are no settings panes.
std::unique_ptr<PermissionServices> makeLinuxPermissionServices(CaptureContent& content, AudioDeviceDirectory& audio,
    CameraBackend& cameras, std::function<bool()> accessibilityGate);
