// The user's styling presets and last-used stylings, kept outside any session:
// "presets.json" (read once, never written), "global-presets.json" (the whole
// list, rewritten atomically on every save), copies of preset background
// images in "preset-images", and the last-used screen, camera and keystroke
// overlay stylings as JSON text in the settings store.
//
// Failures are never shown to the user: file problems print one line starting
// with "[PresetManager] " (standard output by default); a last-used styling
// that is missing or does not decode reads as absent.
//
// Threads: main thread only; file work is synchronous and small.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "Assets/StylingPresets.h"

class SettingsStore;

class PresetManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<GlobalPreset> globalPresets READ globalPresets NOTIFY globalPresetsChanged)
public:
    using Printer = std::function<void(const std::string& line)>;

    // Creates `storageFolder` when missing (a failure shows at the first file
    // operation), then loads "presets.json" and "global-presets.json".
    // `print` receives each "[PresetManager] ..." line; stdout when empty.
    PresetManager(QString storageFolder, SettingsStore& settings, Printer print = {}, QObject* parent = nullptr);

    const std::vector<CustomPreset>& presets() const { return m_presets; }
    const std::vector<GlobalPreset>& globalPresets() const { return m_globalPresets; }
    QString storageFolder() const { return m_storageFolder; }
    QString presetImagesFolder() const;

    // Callers add a preset by appending it here, then saveGlobalPresets().
    void appendGlobalPreset(GlobalPreset preset);

    // Replaces `presets` with the file's content; a missing file changes
    // nothing, an unreadable one prints a line and changes nothing.
    void loadPresets();
    void loadGlobalPresets();
    // Writes the whole list atomically. A "global-presets.json" that failed to
    // load is first renamed "global-presets.json.unreadable" (".unreadable.N"
    // when that exists), so no preset in it is lost by the save.
    void saveGlobalPresets();
    // Removes the preset (and its image copy, when the image is that copy
    // itself: in "preset-images", named by the preset's id), then saves. An id
    // not in the list changes and writes nothing.
    void deleteGlobalPreset(const Uuid& id);

    // For an image fill with a path: copies the image into "preset-images" as
    // "<ID>.<ext>" ("png" when the source has none) and points the styling at
    // the copy. Any failure leaves the styling as it was.
    void copyImageToPresetImages(ScreenStyling& styling, const Uuid& presetId) const;

    std::optional<ScreenStyling> loadLastUsedScreenStyling() const; // crop reset to the full frame
    void saveLastUsedScreenStyling(const ScreenStyling& styling); // stored with the full-frame crop
    std::optional<CameraStyling> loadLastUsedCameraStyling() const;
    void saveLastUsedCameraStyling(const CameraStyling& styling);
    std::optional<KeystrokeOverlayStyling> loadLastUsedKeystrokeOverlayStyling() const;
    void saveLastUsedKeystrokeOverlayStyling(const KeystrokeOverlayStyling& styling);

signals:
    void globalPresetsChanged();

private:
    QString filePath(const char* name) const;
    void print(const std::string& line) const;
    bool setAsideUnreadableGlobalPresets(std::string& error);

    QString m_storageFolder;
    SettingsStore& m_settings;
    Printer m_print;
    std::vector<CustomPreset> m_presets;
    std::vector<GlobalPreset> m_globalPresets;
    bool m_globalPresetsUnreadable = false; // the file on disk failed to load and is still there
};
