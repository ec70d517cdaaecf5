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
        { QStringLiteral("Accessibility"), QStringLiteral("Auto-zoom to your clicks"), f.hasAccessibilityPermission,
            QStringLiteral("Grant") },
        { QStringLiteral("Screen Recording"),
            f.hasPermission ? QStringLiteral("Capture your screen")
                            : QStringLiteral("Grant in System Settings, then relaunch Norvella"),
            f.hasPermission, QStringLiteral("Open Settings") },
    };
}

std::optional<QString> footnote(bool hasPermission, bool isAuthenticated)
{
    if (!hasPermission)
        return QStringLiteral("Grant screen recording permission and relaunch to continue");
    if (!isAuthenticated)
        return QStringLiteral("Free to record and edit \u00B7 Sign in later to export and share");
    return std::nullopt;
}

} // namespace OnboardingModel
