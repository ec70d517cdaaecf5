/*
 * Builds the system-backed objects the recorder runs on and hands them out through one struct of
 * plain pointers and factories. The constructor first fills Owned, then points m_services into it;
 * a pointer taken before its object was made would stay null. Those pointers last only as long as
 * this object, while streams and segmenters are made on request and belong to the caller.
 */
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Audio/PulseAudioDeviceDirectory.h"
#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"
#include "Platform/Camera/V4l2CameraBackend.h"
#include "Platform/Capture/X11CaptureContent.h"
#include "Platform/Capture/X11CaptureStream.h"
#include "Platform/Capture/X11CursorSource.h"
#include "Platform/Capture/X11InputMonitor.h"
#include "Platform/Capture/XcursorTheme.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Log.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/TestHarness.h"
#include "Recording/Engine/LidStateMonitor.h"
#include "Recording/Engine/ScreenRecorderServices.h"

// Members are destroyed in reverse order, the lid monitor first and the capture content last.
struct SystemScreenRecorderServices::Owned {
    X11CaptureContent content;
    PulseAudioDeviceDirectory audioDirectory;
    PulseAudioCaptureBackend audioBackend;
    std::unique_ptr<CameraBackend> cameras;
    std::unique_ptr<X11InputMonitor> input;
    std::unique_ptr<X11CursorSource> cursor;
    std::unique_ptr<XcursorTheme> theme;
    std::unique_ptr<LidStateMonitor> lid;
};

SystemScreenRecorderServices::SystemScreenRecorderServices(Options options)
    : m_owned(std::make_unique<Owned>())
{
    Owned& owned = *m_owned;
    if (options.fakeCamera) {
        FakeCamera camera;
        camera.info = { "fake-camera-0", "Norvella Test Camera", false };
        camera.activeSize = { 1920, 1080 };
        owned.cameras = std::make_unique<FakeCameraBackend>(std::vector<FakeCamera> { camera }, 30);
    } else {
        owned.cameras = std::make_unique<V4l2CameraBackend>();
    }
    // A failure here is not fatal: input stays null, and so does the inputMonitor handed out
    // below.
    if (auto input = X11InputMonitor::create())
        owned.input = std::move(*input);
    else
        qCWarning(Log::recording(), "No input monitoring: %s", input.error().message().c_str());
    // Without a cursor source the published pointer is null as well.
    if (auto cursor = X11CursorSource::create())
        owned.cursor = std::move(*cursor);
    owned.theme = XcursorTheme::fromDesktop();
    // Under the unit-test harness the lid stays open: the machine's own lid
    // must not change what a test records.
    owned.lid
        = std::make_unique<LidStateMonitor>(TestHarness::isRunningUnderTests() ? nullptr : makeUPowerLidStateBackend());

    m_services.captureContent = &owned.content;
    // Captures nothing, so a copy of the factory stays usable by itself.
    m_services.makeCaptureStream = [](const CaptureFilter& filter, const CaptureStreamConfiguration& configuration) {
        return std::unique_ptr<CaptureStream>(std::make_unique<X11CaptureStream>(filter, configuration));
    };
    m_services.audioDirectory = &owned.audioDirectory;
    m_services.audioBackend = &owned.audioBackend;
    m_services.cameraBackend = owned.cameras.get();
    m_services.makeSegmenter = []() -> std::unique_ptr<PersonSegmenter> { return OpenCvPersonSegmenter::create(); };
    m_services.inputMonitor = owned.input.get();
    m_services.cursorSource = owned.cursor.get();
    m_services.cursorTheme = owned.theme.get();
    m_services.clock = &Clock::system();
    // Must be the clock that stamps the samples, since the microphone check subtracts those stamps
    // from it: sound last received at 10 s and a reading of 13 s make 3 s of silence.
    m_services.sampleClock = captureHostTimeNow;
    m_services.timers = &TimerSource::system();
    m_services.notifications = &NotificationCenter::defaultCenter();
    m_services.lidState = owned.lid.get();
    m_services.setUpAtConstruction = !TestHarness::isRunningUnderTests();
}

// Defined here because unique_ptr needs the complete Owned to delete it.
SystemScreenRecorderServices::~SystemScreenRecorderServices() = default;
