// The onboarding view over a recording controller with faked services, set
// up for the machine a case describes: its display, its keystroke reading
// and its devices are chosen before the controller is made. The onboarding's
// tests and its screenshots both start here.
#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "RecorderUI/OnboardingView.h"
#include "RecorderUI/RecorderShell.h"
#include "Recording/Engine/EngineFakes.h"
#include "Recording/Engine/PermissionServices.h"

struct OnboardingMachine {
    bool displayReachable = true;
    bool readsKeystrokes = true;
    // As the faked services have them (usable) when none.
    std::optional<CaptureDeviceAccess> camera;
    std::optional<CaptureDeviceAccess> microphone;
    // The camera and sound card nodes are there but this user may not open
    // them (not in the "video" and "audio" groups), and the only sound input
    // offered is a monitor: checked as Linux checks, not faked.
    bool devicesRefusedToThisUser = false;
};

class OnboardingSetUp {
public:
    OnboardingSetUp(const QString& home, const OnboardingMachine& machine)
        : fixture(home)
    {
        fixture.services.setUpAtConstruction = false;
        fixture.permissions.screen = machine.displayReachable;
        fixture.permissions.accessibility = machine.readsKeystrokes;
        if (machine.camera)
            fixture.permissions.camera = *machine.camera;
        if (machine.microphone)
            fixture.permissions.microphone = *machine.microphone;
        if (machine.devicesRefusedToThisUser) {
            fixture.audioDirectory.sourceList = { makeSource(9, "nsink.monitor", "Monitor of Null Output", false) };
            fixture.audioDirectory.sourceList[0].isMonitor = true;
            fixture.audioDirectory.refusedNodes = { { "/dev/snd/pcmC0D0c", "audio" } };
            refusedCameras.addRefusedNode({ "/dev/video0", "video" });
            linuxPermissions = makeLinuxPermissionServices(
                fixture.content, fixture.audioDirectory, refusedCameras, [] { return false; });
            fixture.services.permissions = linuxPermissions.get();
        }
        recorder = std::make_unique<ScreenRecorder>(fixture.services);
        view = std::make_unique<OnboardingView>(*recorder, account, [] {});
    }

    // Declared in the order they are needed, so that each outlives what
    // holds it.
    RecorderFixture fixture;
    FakeCameraBackend refusedCameras;
    std::unique_ptr<PermissionServices> linuxPermissions;
    std::unique_ptr<ScreenRecorder> recorder;
    SignedOutAccount account;
    std::unique_ptr<OnboardingView> view;
};
