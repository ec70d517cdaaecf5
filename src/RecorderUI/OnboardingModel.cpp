#include "RecorderUI/OnboardingModel.h"

namespace OnboardingModel {

namespace {

Row deviceRow(const QString& title, const QString& description, const QString& none, const CaptureDeviceAccess& access)
{
    using State = CaptureDeviceAccess::State;
    const QString text = access.state == State::usable ? description
        : access.state == State::noneConnected         ? none
                                                       : access.advice;
    return { title, text, access.state == State::usable, QStringLiteral("Grant") };
}

} // namespace

QList<Row> rows(const Flags& f)
{
    return {
        deviceRow(QStringLiteral("Camera"), QStringLiteral("Record yourself with background removal"),
            QStringLiteral("No camera connected"), f.camera),
        deviceRow(QStringLiteral("Microphone"), QStringLiteral("Narrate your recording"),
            QStringLiteral("No microphone connected"), f.microphone),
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
            f.hasPermission, QStringLiteral("Check Again") },
    };
}

std::optional<QString> footnote(bool hasPermission, bool isAuthenticated)
{
    if (!hasPermission)
        return QStringLiteral("Norvella can continue once it reaches the display");
    if (!isAuthenticated)
        return QStringLiteral("Free to record and edit \u00B7 Sign in later to export and share");
    return std::nullopt;
}

} // namespace OnboardingModel
