// The export sheet's option model: what the sheet starts from, the three
// presets and "Custom", the resolutions offered, the ExportSettings handed to
// the exporter, the likely and upper file sizes shown beside the summary, and
// the 2 GB upload limit. Also the run's state (ExportState) and the texts the
// sheet builds from these values. A plain value; main thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "Export/ExportSettings.h"
#include "Model/RawValueEnum.h"
#include "Model/SessionInfo.h"

template <> struct RawValues<ExportPreset> {
    static constexpr std::array<std::pair<ExportPreset, std::string_view>, 3> table { {
        { ExportPreset::uploadOptimized, "Upload Optimized" },
        { ExportPreset::balanced, "Balanced" },
        { ExportPreset::fullQuality, "Full Quality" },
    } };
};

// Where a run is: rendering, finishing the upload, done (a file or a link),
// failed with the text shown, or nothing running (also after a cancel).
struct ExportState {
    enum class Kind { exporting, uploading, completed, shared, failed, idle };
    Kind kind = Kind::idle;
    float progress = 0; // exporting, uploading: 0...1
    QString url; // completed: the file's path; shared: the link
    double elapsed = 0; // completed, shared: seconds
    QString message; // failed

    static ExportState idle() { return {}; }
    static ExportState exporting(float progress) { return { Kind::exporting, progress, {}, 0, {} }; }
    static ExportState uploading(float progress) { return { Kind::uploading, progress, {}, 0, {} }; }
    static ExportState completed(QString path, double elapsed) { return { Kind::completed, 0, path, elapsed, {} }; }
    static ExportState shared(QString link, double elapsed) { return { Kind::shared, 0, link, elapsed, {} }; }
    static ExportState failed(QString message) { return { Kind::failed, 0, {}, 0, message }; }

    bool isBusy() const { return kind == Kind::exporting || kind == Kind::uploading; }
    bool isFinished() const { return kind == Kind::completed || kind == Kind::shared; }
    friend bool operator==(const ExportState&, const ExportState&) = default;
};

class ExportOptions {
public:
    // Larger upper sizes are refused for a share (decimal gigabytes).
    static constexpr std::int64_t kUploadLimitBytes = 2'000'000'000;
    static constexpr double kAudioBitsPerSecond = 192'000;

    // What the editor hands over, fixed for the sheet's life.
    struct Inputs {
        SessionInfo sessionInfo;
        ExportContext context = ExportContext::localExport;
        ExportSize nativeRenderSize { 1920, 1080 };
        QString defaultTitle;
        float systemAudioVolume = 1;
        float micVolume = 1;
    };

    // Takes the starting choices that depend only on the inputs (resolution,
    // quality, frame rate, preset, keystroke sounds and volume, title); the
    // editor's own choices (zoom, clicks, mutes) are set afterwards.
    explicit ExportOptions(Inputs inputs);

    const Inputs& inputs() const { return m_inputs; }
    const SessionInfo& sessionInfo() const { return m_inputs.sessionInfo; }
    ExportContext context() const { return m_inputs.context; }

    ExportResolution resolution = ExportResolution::native;
    ExportQuality quality = ExportQuality::high;
    ExportFrameRate frameRate = ExportFrameRate::fps30;
    bool applyZoom = false;
    bool applyClickIndicators = false;
    bool includeClickSounds = false;
    float clickVolume = 1;
    bool includeKeystrokeSounds = false;
    float keystrokeVolume = 0.5f;
    bool muteSystemAudio = false;
    bool muteMic = false;
    bool muteCamera = false;
    std::optional<ExportPreset> selectedPreset;
    bool showAdvanced = false;
    QString uploadTitle;

    // The preset picker's choice: stores it and, for a preset, sets
    // resolution, quality and frame rate. "Custom" (none) changes nothing else.
    void selectPreset(std::optional<ExportPreset> preset);
    // Sets the three options from a preset; none changes nothing.
    void applyPreset(std::optional<ExportPreset> preset);
    // The "Advanced" pickers: store the value, then show "Custom".
    void pickResolution(ExportResolution value);
    void pickQuality(ExportQuality value);
    void pickFrameRate(ExportFrameRate value);

    std::vector<ExportResolution> availableResolutions() const;
    ExportSettings exportSettings() const;

    // Seconds kept by the edit: the sum of the kept regions' lengths.
    static double keptDuration(const SessionInfo& session);
    // Bytes of the session's "screen.mov"; 0 without a screen stem or when
    // its size cannot be read.
    std::int64_t sourceFileSize() const;
    std::int64_t likelyFileSize() const;
    std::int64_t estimatedFileSize() const;
    // The "(up to ...)" remark is shown beside the likely size.
    bool showsUpperSize() const;
    bool isOverUploadLimit() const;
    // At least one enabled keystroke in the edit.
    bool keystrokesAvailable() const;

    // "Custom", "Upload Optimized", ...
    static QString presetLabel(std::optional<ExportPreset> preset);
    // "Native (1920x1080)", "1080p", "720p".
    QString resolutionLabel(ExportResolution resolution) const;
    static QString frameRateLabel(ExportFrameRate rate);
    // A byte count as the sheet shows it (SI units).
    static QString byteCountText(std::int64_t bytes);
    // 0.999 -> "99", 1.0 -> "100".
    static QString percentText(float progress);

private:
    bool isTall() const { return m_inputs.nativeRenderSize.height >= 1080; }
    double outputPixels() const;
    double qualityFactor() const;
    std::int64_t bytesFor(double videoRate) const;

    Inputs m_inputs;
};
