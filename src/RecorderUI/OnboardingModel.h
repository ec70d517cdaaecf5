// The onboarding's four permission rows and its footnote, from the
// recorder's permission flags and the account, as Linux has them. A camera or
// microphone row tells "none connected" and "refused" apart, and says what to
// do when refused; its "Grant" looks again. Nothing is granted for the screen
// or the keystrokes: both are read from the X display, so those rows say
// whether it can be reached, and the screen's button looks again.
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
    QString control; // the button while not granted ("Grant", "Check Again"); none when empty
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
    // "Check Again" was pressed and the display still cannot be reached.
    bool checkedDisplayAgain = false;
};
QList<Row> rows(const Flags& flags);
// The footnote under "Get Started"; none when a user is signed in and the
// screen can be recorded.
std::optional<QString> footnote(bool hasPermission, bool isAuthenticated);
} // namespace OnboardingModel
