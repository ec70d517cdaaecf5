// The user's choice between following the desktop's light or dark appearance
// and forcing one of them, stored as text under "appearancePreference".
#pragma once

#include <optional>

#include <QList>
#include <QString>

enum class AppearancePreference { system, light, dark };

namespace AppearancePreferences {
inline const QString kSettingsKey = QStringLiteral("appearancePreference");

// Every case, in menu order.
QList<AppearancePreference> allCases();
QString rawValue(AppearancePreference preference);
QString displayName(AppearancePreference preference);
// Exactly "system", "light" or "dark"; anything else gives none.
std::optional<AppearancePreference> fromRawValue(const QString& raw);
// What a stored text means: an unrecognised or damaged value reads as system.
AppearancePreference fromStored(const QString& stored);
} // namespace AppearancePreferences
