// The per-user folders the application reads and writes. Each follows the XDG
// rules, so tests point them elsewhere by setting HOME and XDG_* for the process.
#pragma once

#include <QString>

namespace Paths {
// The user's videos folder (XDG_VIDEOS_DIR, else ~/Videos).
QString moviesFolder();
// "Norvella" inside the videos folder: where recordings are made.
QString recordingsFolder();
// The application-support folder "Norvella" (~/.local/share/Norvella):
// presets, catalog caches, generated images.
QString applicationDataFolder();
// "~/.norvella": the recorder's "settings.json".
QString dotNorvellaFolder();
// Creates `folder` and its parents; false when it cannot be made.
bool ensureFolder(const QString& folder);
} // namespace Paths
