// The onboarding's four rows and its footnote, from the recorder's flags and
// the account, as Linux has them: nothing here is granted, so the screen says
// what Norvella can record. A camera or microphone row tells "none connected"
// and "refused" apart and says what Linux needs when refused (the device's
// group); the screen and the keystrokes are read from the X display, so those
// rows say whether it can be reached. A row that is not ready offers "Check
// Again", which looks again and says so when nothing changed; no row offers a
// "Grant" that would grant nothing.
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "Recording/Engine/PermissionServices.h"

namespace OnboardingModel {
struct Row {
    QString title;
    QString description;
    bool granted = false;
    QString control; // the button while not granted ("Check Again"); none when empty
    QString grantedText = QStringLiteral("Granted");
    friend bool operator==(const Row&, const Row&) = default;
};
struct Flags {
    bool hasPermission = false;
    // The camera and the microphone as they are: none connected, refused
    // (with what to do here) or usable.
    CaptureDeviceAccess camera;
    CaptureDeviceAccess microphone;
    bool hasAccessibilityPermission = false;
    // "Check Again" was pressed in the row and it is still not ready.
    bool checkedDisplayAgain = false;
    bool checkedCameraAgain = false;
    bool checkedMicrophoneAgain = false;
};
// The line under "Welcome to Norvella".
QString header();
QList<Row> rows(const Flags& flags);
// The footnote under "Get Started"; none when a user is signed in and the
// screen can be recorded.
std::optional<QString> footnote(bool hasPermission, bool isAuthenticated);
} // namespace OnboardingModel
