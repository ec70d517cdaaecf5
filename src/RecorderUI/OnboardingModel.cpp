#include "RecorderUI/OnboardingModel.h"

namespace OnboardingModel {

QList<Row> rows(const Flags& f)
{
    return {
        { QStringLiteral("Camera"), QStringLiteral("Record yourself with background removal"), f.hasCameraPermission,
            QStringLiteral("Grant") },
        { QStringLiteral("Microphone"), QStringLiteral("Narrate your recording"), f.hasMicrophonePermission,
            QStringLiteral("Grant") },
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
