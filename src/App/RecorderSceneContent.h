// The real recorder in the application: one ScreenRecorder over the system's
// services, shown to the shell as a RecorderControl, with the recording
// overlays it drives, and the recorder window's two views over it (the
// recording bar and the onboarding).
//
// install() puts both into an application environment: its makeRecorder makes
// the recorder (with everything it owns) as a child of the application, and
// its onboarding and recording factories build their views over that
// recorder. Main thread.
#pragma once

#include <QString>

#include "App/NorvellaApp.h"

struct RecorderSceneOptions {
    // A synthetic camera in place of V4L2 (tests and screenshots).
    bool fakeCamera = false;
    // Fill the device lists, load the settings and observe the lid when the
    // recorder is made. Under the unit-test harness that is off unless a test
    // asks for it.
    bool setUpUnderTests = false;
    // Empty: the standard folders ("Norvella" in the videos folder, "~/.norvella").
    QString recordingsFolder;
    QString settingsFolder;
};

namespace RecorderSceneContent {

// Replaces `env.makeRecorder`, `env.content.onboarding` and
// `env.content.recording`. `env.account` must be set already.
void install(NorvellaApp::Environment& env, RecorderSceneOptions options = {});

} // namespace RecorderSceneContent
