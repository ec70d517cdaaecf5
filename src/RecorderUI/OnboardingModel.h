// The onboarding's four permission rows and its footnote, from the
// recorder's permission flags and the account.
#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace OnboardingModel {
struct Row {
    QString title;
    QString description;
    bool granted = false;
    QString control; // "Grant" or "Open Settings"
    friend bool operator==(const Row&, const Row&) = default;
};
struct Flags {
    bool hasPermission = false;
    bool hasCameraPermission = false;
    bool hasMicrophonePermission = false;
    bool hasAccessibilityPermission = false;
};
QList<Row> rows(const Flags& flags);
// The footnote under "Get Started"; none when a user is signed in and the
// screen can be recorded.
std::optional<QString> footnote(bool hasPermission, bool isAuthenticated);
} // namespace OnboardingModel
