// The permission manager's checks and requests, and the lid-state monitor.
#include <gtest/gtest.h>

#include "EngineFakes.h"
#include "Recording/Engine/PermissionManager.h"

namespace {

// A permission manager on fakes that a test arranges before it runs a check. The manager is
// declared last because it is built from the other members: they are constructed before it and
// destroyed after it. Its content callback reads the fake at the time of the call, so displays or
// errors set after construction count.
struct PermissionFixture {
    PermissionFixture()
        : manager(
            services,
            [this]() -> QCoro::Task<std::expected<ShareableContent, CaptureError>> {
                co_return content.shareableContent();
            },
            analytics)
    {
        content.content.displays = { makeDisplay(1, QRectF(0, 0, 100, 100)), makeDisplay(2, QRectF(100, 0, 100, 100)) };
        setErrorCaptureClient(&analytics);
    }
    // Runs before the members are destroyed, so the error capture never points at analytics that
    // are gone.
    ~PermissionFixture() { setErrorCaptureClient(nullptr); }
    FakePermissionServices services;
    FakeCaptureContent content;
    RecordingAnalytics analytics;
    PermissionManager manager;
};

} // namespace

// Each block has a fixture of its own, so the recorded events start empty. They go through a
// refused screen, no displays, a failed content query, and success with and without accessibility.
TEST(PermissionManagerTest, CheckOutcomes)
{
    {
        PermissionFixture f;
        f.services.screen = false;
        // waitFor runs the event loop until the coroutine has ended, so the status and events read
        // below are final.
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(),
            "The display cannot be reached. Norvella records an X11 session: start it there, then try again.");
        EXPECT_TRUE(f.manager.hasError());
        // The check ends at the refused screen and does not get as far as the microphone, so the
        // flag keeps its initial false.
        EXPECT_FALSE(f.manager.hasMicrophonePermission()); // untouched although authorised
        ASSERT_EQ(f.analytics.events("permission_denied").size(), 1u);
        EXPECT_EQ(f.analytics.events("permission_denied")[0].properties["reason"], "screen_capture_not_granted");
    }
    {
        PermissionFixture f;
        // The screen is granted but lists nothing: this too is reported as a denial, with a reason
        // of its own.
        f.content.content.displays.clear();
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(), "No displays found");
        EXPECT_EQ(f.analytics.events("permission_denied")[0].properties["reason"], "no_displays_found");
    }
    {
        PermissionFixture f;
        // A query that fails is sent as an exception with its context and not counted as a denial,
        // unlike the two cases above.
        f.content.error = CaptureError { CaptureError::Kind::NoDisplayServer, "" };
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(),
            "The display cannot be reached (Cannot connect to the X display). Norvella records an X11 session.");
        EXPECT_TRUE(f.analytics.events("permission_denied").empty());
        ASSERT_EQ(f.analytics.events("$exception").size(), 1u);
        EXPECT_EQ(f.analytics.events("$exception")[0].properties["context"], "permission_check");
    }
    {
        PermissionFixture f;
        // Missing accessibility is no error: the check still succeeds and only the words after
        // "Ready" change.
        f.services.accessibility = false;
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_FALSE(f.manager.hasError());
        EXPECT_EQ(f.manager.status(), "Ready (clicks in other windows are recorded while Keystrokes is on)");
        const auto events = f.analytics.events();
        ASSERT_FALSE(events.empty());
        // Only the first event is looked at, so others may follow it. The count of 2 is the
        // fixture's two displays.
        EXPECT_EQ(events.front().name, "permission_granted");
        EXPECT_EQ(events.front().properties["display_count"], 2);
        // Changed under the same manager: a second check asks the services again and replaces the
        // earlier status.
        f.services.accessibility = true;
        QCoro::waitFor(f.manager.checkPermissions());
        EXPECT_EQ(f.manager.status(), "Ready");
        EXPECT_TRUE(f.manager.hasMicrophonePermission());
        EXPECT_TRUE(f.manager.hasCameraPermission());
    }
}

// The system's own answers, from the devices it finds: what each state of
// the microphone and the camera means for the permission flag, and what a
// request (onboarding's "Grant", the menus' permission item) shows after the
// situation changed. Nothing opens a settings pane: there is none here.
TEST(PermissionManagerTest, DevicesAreAbsentRefusedOrUsable)
{
    using State = CaptureDeviceAccess::State;
    // One situation of the devices: how to arrange the fakes, and the state the check must find
    // for each kind of device.
    struct Case {
        const char* name;
        std::function<void(FakeAudioDeviceDirectory&, FakeCameraBackend&)> arrange;
        State microphone;
        State camera;
        // What the refused microphone's advice names.
        QStringList microphoneAdvice = {};
    };
    const std::vector<Case> cases {
        { "none connected",
            [](FakeAudioDeviceDirectory& audio, FakeCameraBackend&) {
                // The server does list a source, but an output's monitor is not a microphone, so
                // the state is still "none connected".
                audio.sourceList = { makeSource(9, "nsink.monitor", "Monitor of Null Output", false) };
                audio.sourceList[0].isMonitor = true;
            },
            State::noneConnected, State::noneConnected },
        { "present but refused",
            [](FakeAudioDeviceDirectory& audio, FakeCameraBackend& cameras) {
                // The listing itself fails. That counts as refused, not as an empty list, and the
                // advice is about the sound server and not a device.
                audio.listError = AudioDeviceError { AudioDeviceError::Kind::ServerUnreachable, 0, "refused" };
                cameras.addRefusedNode({ "/dev/video0", "video" });
            },
            State::refused, State::refused, { "sound server" } },
        { "a sound card this user may not open",
            [](FakeAudioDeviceDirectory& audio, FakeCameraBackend& cameras) {
                audio.sourceList = { makeSource(9, "nsink.monitor", "Monitor of Null Output", false) };
                audio.sourceList[0].isMonitor = true;
                // The sources are the same as in the first case; the refused device node alone
                // turns "none connected" into "refused". The advice must name the node, its group
                // and logging out.
                audio.refusedNodes = { { "/dev/snd/pcmC0D0c", "audio" } };
                cameras.addRefusedNode({ "/dev/video0", "video" });
            },
            State::refused, State::refused, { "/dev/snd/pcmC0D0c", "\u201Caudio\u201D", "log out" } },
        { "present and usable",
            [](FakeAudioDeviceDirectory& audio, FakeCameraBackend& cameras) {
                audio.sourceList = { makeSource(1, "usb-mic", "USB Microphone", false) };
                cameras.addCamera(FakeCamera { { "cam", "USB Camera", false } });
            },
            State::usable, State::usable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCaptureContent content;
        // Without a display the check would end in "No displays found".
        content.content.displays = { makeDisplay(1, QRectF(0, 0, 100, 100)) };
        // The fakes, the services and the analytics are declared before the manager that uses
        // them, so they outlive it.
        FakeAudioDeviceDirectory audio;
        FakeCameraBackend cameras;
        c.arrange(audio, cameras);
        auto services = makeLinuxPermissionServices(content, audio, cameras, [] { return true; });
        RecordingAnalytics analytics;
        PermissionManager manager(
            *services,
            [&content]() -> QCoro::Task<std::expected<ShareableContent, CaptureError>> {
                co_return content.shareableContent();
            },
            analytics);
        QCoro::waitFor(manager.checkPermissions());
        EXPECT_EQ(manager.microphoneAccess().state, c.microphone);
        EXPECT_EQ(manager.cameraAccess().state, c.camera);
        // Nothing connected is no refusal: there is nothing to grant.
        EXPECT_EQ(manager.hasMicrophonePermission(), c.microphone != State::refused);
        EXPECT_EQ(manager.hasCameraPermission(), c.camera != State::refused);
        // The camera's state stands for the microphone's as well: in the table above the two are
        // refused in the same cases. A new case that refuses only the microphone would not have
        // its advice checked here.
        if (c.camera == State::refused) {
            EXPECT_TRUE(manager.cameraAccess().advice.contains("/dev/video0"));
            EXPECT_TRUE(manager.cameraAccess().advice.contains("\u201Cvideo\u201D"))
                << manager.cameraAccess().advice.toStdString();
            for (const QString& named : c.microphoneAdvice)
                EXPECT_TRUE(manager.microphoneAccess().advice.contains(named))
                    << manager.microphoneAccess().advice.toStdString();
        } else {
            EXPECT_TRUE(manager.cameraAccess().advice.isEmpty());
        }
    }

    // A request looks again and shows what it finds.
    FakeCaptureContent content;
    FakeAudioDeviceDirectory audio;
    FakeCameraBackend cameras;
    cameras.addRefusedNode({ "/dev/video0", "video" });
    auto services = makeLinuxPermissionServices(content, audio, cameras, [] { return true; });
    RecordingAnalytics analytics;
    PermissionManager manager(
        *services,
        []() -> QCoro::Task<std::expected<ShareableContent, CaptureError>> { co_return ShareableContent {}; },
        analytics);
    QCoro::waitFor(manager.requestCameraPermission());
    EXPECT_FALSE(manager.hasCameraPermission());
    // The user was given access: the camera is listed now.
    cameras.addCamera(FakeCamera { { "cam", "USB Camera", false } });
    QCoro::waitFor(manager.requestCameraPermission());
    EXPECT_TRUE(manager.hasCameraPermission());
    EXPECT_EQ(manager.cameraAccess().state, State::usable);
}

TEST(LidStateMonitorTest, PublishesChangesOnceAndStaysOpenWithoutALid)
{
    auto backend = std::make_unique<FakeLidBackend>();
    // Kept before the ownership moves into the monitor, to drive the fake afterwards; valid only
    // as long as the monitor lives.
    FakeLidBackend* lid = backend.get();
    // Set before the monitor exists: it has to read the state at construction, since no change
    // will be announced for it.
    lid->closed = true;
    LidStateMonitor monitor(std::move(backend));
    EXPECT_TRUE(monitor.isActive());
    EXPECT_TRUE(monitor.isClamshellClosed());
    int changes = 0;
    // Connected after construction, so the count holds only what is published from here on.
    QObject::connect(&monitor, &LidStateMonitor::isClamshellClosedChanged, [&changes](bool) { ++changes; });
    lid->set(true); // unchanged: nothing published
    EXPECT_EQ(changes, 0);
    lid->set(false);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(monitor.isClamshellClosed());

    auto desktop = std::make_unique<FakeLidBackend>();
    // The backend says closed but also that there is no lid. The missing lid wins: the monitor is
    // inactive and reports open.
    desktop->present = false;
    desktop->closed = true;
    LidStateMonitor noLid(std::move(desktop));
    EXPECT_FALSE(noLid.isActive());
    EXPECT_FALSE(noLid.isClamshellClosed());

    // No backend at all is allowed and reads as open, like a machine without a lid.
    LidStateMonitor inactive(nullptr);
    EXPECT_FALSE(inactive.isClamshellClosed());
}
