/*
 * Turns a snapshot of flags into the wording and state of the onboarding rows and the footnote.
 * Nothing is stored between calls: equal flags give equal rows, so a caller can compare two lists
 * to see whether anything on screen must change. The order of the list is part of the contract,
 * since the view finds a row's action by its index.
 */
#include "RecorderUI/OnboardingModel.h"

namespace OnboardingModel {

namespace {

const QString kCheckAgain = QStringLiteral("Check Again");

// The plain description stays only while the device is usable; a missing or refused one replaces
// it. For a missing camera the text is "No camera connected" first and "Checked again: no camera
// is connected." after another look. The control is filled in even for a usable device, so the
// caller must test granted first.
Row deviceRow(const QString& title, const QString& description, const QString& none, const QString& stillNone,
    const CaptureDeviceAccess& access, bool checkedAgain)
{
    using State = CaptureDeviceAccess::State;
    QString text = description;
    if (access.state == State::noneConnected)
        text = checkedAgain ? stillNone : none;
    else if (access.state == State::refused)
        text = checkedAgain ? QStringLiteral("Checked again: still no access. %1").arg(access.advice) : access.advice;
    return { title, text, access.state == State::usable, kCheckAgain };
}

} // namespace

QString header()
{
    return QStringLiteral("Norvella checks what it can record on this computer.");
}

QList<Row> rows(const Flags& f)
{
    return {
        deviceRow(QStringLiteral("Camera"), QStringLiteral("Record yourself with background removal"),
            QStringLiteral("No camera connected"), QStringLiteral("Checked again: no camera is connected."), f.camera,
            f.checkedCameraAgain),
        deviceRow(QStringLiteral("Microphone"), QStringLiteral("Narrate your recording"),
            QStringLiteral("No microphone connected"), QStringLiteral("Checked again: no microphone is connected."),
            f.microphone, f.checkedMicrophoneAgain),
        // Keystrokes and clicks come from the same X display as the picture.
        { QStringLiteral("Accessibility"),
            f.hasPermission ? QStringLiteral("Keystrokes are read from the X server")
                            : QStringLiteral("Keystrokes are read from the X server, which cannot be reached"),
            f.hasPermission, QString(), QStringLiteral("Nothing to grant") },
        { QStringLiteral("Screen Recording"),
            f.hasPermission ? QStringLiteral("Capture your screen")
                : f.checkedDisplayAgain
                ? QStringLiteral("Checked again: the display still cannot be reached. "
                                 "Norvella records an X11 session.")
                : QStringLiteral("The display cannot be reached. Norvella records an X11 session."),
            f.hasPermission, kCheckAgain },
    };
}

std::optional<QString> footnote(bool hasPermission, bool isAuthenticated)
{
    // The display is tested first: without it, a signed-out user is told about the display, not
    // about signing in.
    if (!hasPermission)
        return QStringLiteral("Norvella can continue once it reaches the display");
    if (!isAuthenticated)
        return QStringLiteral("Free to record and edit \u00B7 Sign in later to export and share");
    return std::nullopt;
}

} // namespace OnboardingModel
