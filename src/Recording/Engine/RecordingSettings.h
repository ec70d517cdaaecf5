// The recorder's choices that survive a restart (sources, devices, display,
// bubble corner, frame-rate readout, echo cancellation, real-time
// segmentation), and the store that keeps them as "settings.json" in
// "~/.norvella".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "Model/CameraPiPCorner.h"

struct RecordingSettings {
    bool recordScreen = true;
    bool recordSystemAudio = false;
    bool recordMicrophone = true;
    bool recordCamera = false;
    bool recordKeystrokes = false;
    std::optional<QString> selectedMicrophoneUID;
    std::optional<QString> selectedCameraID;
    CameraPiPCorner cameraPiPCorner = CameraPiPCorner::bottomRight;
    bool captureModeIsFullScreen = true;
    std::optional<uint32_t> selectedDisplayID;
    bool showFPSPreview = false;
    bool echoCancellation = false;
    bool realtimeSegmentation = true;

    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;

    // Pretty-printed, keys in ascending order, one key per line; the optional
    // keys only when set.
    std::string encode() const;
    // Strict: the ten non-optional keys must be there with the right kind of
    // value (the corner one of its four texts); the optional ones may be
    // missing or null. Other keys are ignored. Any violation fails the whole
    // document with a reason.
    static std::expected<RecordingSettings, std::string> decode(std::string_view bytes);
};

// Load, save and delete of "settings.json". Stateless apart from the two
// paths, fixed at construction. Main thread (any one thread at a time).
class RecordingSettingsStore {
public:
    // The real store: "~/.norvella/settings.json".
    RecordingSettingsStore();
    // A store in another folder (tests, tools).
    explicit RecordingSettingsStore(QString directoryPath);

    QString directoryPath() const { return m_directoryPath; }
    QString filePath() const { return m_filePath; }

    // The stored settings; the defaults when the file is missing, unreadable
    // or not a valid document. Silent.
    RecordingSettings load() const;
    // Creates the folder, then replaces the file atomically. A failure is one
    // log line ("SettingsStore: failed to save settings: ...") and nothing else.
    void save(const RecordingSettings& settings) const;
    // Removes the file; every failure is ignored. The folder stays.
    void deleteSettings() const;

private:
    QString m_directoryPath;
    QString m_filePath;
};
