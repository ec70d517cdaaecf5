// What the permission manager asks of the system: whether the screen can be
// captured, the displays, whether input outside our windows may be watched,
// and whether microphones and cameras are there and can be used. One real
// implementation (X11, PulseAudio, V4L2) and fakes in tests.
#pragma once

#include <functional>
#include <memory>

#include <QString>

class AudioDeviceDirectory;
class CameraBackend;
class CaptureContent;

enum class CaptureDeviceKind { audio, video };

// Whether the devices of one kind can be used here. Linux asks no question
// and keeps no list of granted applications: a device is there or not, and
// this user may open it or not.
struct CaptureDeviceAccess {
    enum class State {
        noneConnected, // nothing to grant: no such device is there
        refused, // a device is there, but this user may not use it
        usable,
    };
    State state = State::noneConnected;
    // Refused: what the person can do about it here, in one sentence.
    QString advice;
    friend bool operator==(const CaptureDeviceAccess&, const CaptureDeviceAccess&) = default;
};

class PermissionServices {
public:
    virtual ~PermissionServices() = default;
    // Whether the screen can be captured at all. Main thread; may block briefly.
    virtual bool screenCapturePreflight() = 0;
    // Asks for screen capture access where the system has such a question.
    virtual void requestScreenCaptureAccess() = 0;
    // Whether input outside the application's windows may be watched.
    virtual bool isAccessibilityTrusted() = 0;
    // Whether microphones (audio) or cameras (video) are there and may be
    // used, read afresh. Main thread; may block briefly.
    virtual CaptureDeviceAccess deviceAccess(CaptureDeviceKind kind) = 0;
};

// Linux: the screen can be captured when the X display answers with at least
// one display; input may be watched when `accessibilityGate` says so (the
// user's choice to record keystrokes). Microphones are usable when the sound
// server lists one, refused when the server is absent or refuses us, or when
// it lists none and a sound card's capture node is there that this user may
// not open; cameras are usable when one can be opened and asked for its
// format, refused when only device nodes this user may not open are there. A
// refused node's advice names the group that owns it.
std::unique_ptr<PermissionServices> makeLinuxPermissionServices(CaptureContent& content, AudioDeviceDirectory& audio,
    CameraBackend& cameras, std::function<bool()> accessibilityGate);
