/*
 * Converts the appearance choice to and from its stored text and supplies the names shown for it.
 * Reading goes through rawValue(), so the stored spellings are defined in one place.
 */
#include "App/AppearancePreference.h"

namespace AppearancePreferences {

QList<AppearancePreference> allCases()
{
    return { AppearancePreference::system, AppearancePreference::light, AppearancePreference::dark };
}

QString rawValue(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::light:
        return QStringLiteral("light");
    case AppearancePreference::dark:
        return QStringLiteral("dark");
    case AppearancePreference::system:
        break;
    }
    return QStringLiteral("system");
}

QString displayName(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::light:
        return QStringLiteral("Light");
    case AppearancePreference::dark:
        return QStringLiteral("Dark");
    case AppearancePreference::system:
        break;
    }
    return QStringLiteral("System");
}

std::optional<AppearancePreference> fromRawValue(const QString& raw)
{
    // A new case has to be added to allCases() as well, or its stored text will not be recognised.
    // The comparison is case-sensitive: "dark" matches and "Dark" does not.
    for (AppearancePreference preference : allCases()) {
        if (rawValue(preference) == raw)
            return preference;
    }
    return std::nullopt;
}

AppearancePreference fromStored(const QString& stored)
{
    // An empty text matches no case either, so it also reads as system.
    return fromRawValue(stored).value_or(AppearancePreference::system);
}

} // namespace AppearancePreferences
