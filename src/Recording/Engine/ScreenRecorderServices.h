// Everything the recording controller works with that touches the system:
// shareable content and capture streams, sound and camera devices, input
// monitors, the clock and timers, the notification centre, usage analytics,
// permissions, the lid, the overlays, the camera bubble and the folders. Tests hand in fakes;
// makeSystemScreenRecorderServices() builds the real ones once at start-up.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "Platform/Capture/CaptureStream.h"

class Analytics;
class AudioCaptureBackend;
class AudioDeviceDirectory;
class CameraBubblePresenter;
class CameraBackend;
class CaptureContent;
class Clock;
class CursorSource;
class CursorTheme;
class InputMonitor;
class LidStateMonitor;
class NotificationCenter;
class PermissionServices;
class PersonSegmenter;
class RecordingOverlayPresenter;
class TimerSource;

struct ScreenRecorderServices {
    using StreamFactory
        = std::function<std::unique_ptr<CaptureStream>(const CaptureFilter&, const CaptureStreamConfiguration&)>;

    CaptureContent* captureContent = nullptr;
    StreamFactory makeCaptureStream;
    AudioDeviceDirectory* audioDirectory = nullptr;
    AudioCaptureBackend* audioBackend = nullptr;
    CameraBackend* cameraBackend = nullptr;
    std::function<std::unique_ptr<PersonSegmenter>()> makeSegmenter;
    // Input monitoring; without it (no display server) nothing is tracked.
    InputMonitor* inputMonitor = nullptr;
    CursorSource* cursorSource = nullptr;
    const CursorTheme* cursorTheme = nullptr;
    const Clock* clock = nullptr;
    // The clock capture stamps its samples with (captureHostTimeNow()); the
    // audio stems leave out sound stamped before recording began. Empty:
    // nothing is left out.
    std::function<MediaTime()> sampleClock;
    TimerSource* timers = nullptr;
    // Where a recording's real-time camera mask is announced to the editors
    // (maskGenerationComplete). Required.
    NotificationCenter* notifications = nullptr;
    // Null: usage events are dropped.
    Analytics* analytics = nullptr;
    // Null: the system's own, made from the devices above.
    PermissionServices* permissions = nullptr;
    // Null: an inactive monitor, the lid counts as open.
    LidStateMonitor* lidState = nullptr;
    // Null: overlays that show nothing.
    RecordingOverlayPresenter* overlays = nullptr;
    // Null: a camera bubble that shows nothing.
    CameraBubblePresenter* cameraBubble = nullptr;
    // Empty: "Norvella" in the videos folder, and "~/.norvella".
    QString recordingsFolder;
    QString settingsFolder;
    // Whether construction fills the device lists, loads the settings and
    // starts observing (off under the unit-test harness unless a test asks).
    bool setUpAtConstruction = true;
    // The stored choices of other parts that "Restore Default Settings"
    // clears; each may be empty while that part is absent.
    std::function<void()> clearCursorPackCache;
    std::function<void()> clearBackgroundCache;
    // Forgets that onboarding was completed (the shell owns that setting).
    std::function<void()> forgetOnboarding;
    std::function<void()> signOut;
    // Orders the recorder window out when a recording goes live (the bar
    // shows no recording state of its own). Empty: no window to hide.
    std::function<void()> orderOutRecorderWindow;
};

// The system's services (X11, PulseAudio, V4L2 or the fake camera, OpenCV),
// owning what it makes. Main thread.
class SystemScreenRecorderServices {
public:
    struct Options {
        bool fakeCamera = false; // a synthetic 1080p30 camera in place of V4L2
    };
    explicit SystemScreenRecorderServices(Options options);
    ~SystemScreenRecorderServices();
    const ScreenRecorderServices& services() const { return m_services; }

private:
    struct Owned;
    std::unique_ptr<Owned> m_owned;
    ScreenRecorderServices m_services;
};
