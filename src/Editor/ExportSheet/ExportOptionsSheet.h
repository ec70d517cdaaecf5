// The export-and-share sheet: the options of one export of the open session
// (preset, the "Advanced" resolution, quality and frame rate, effects, mutes,
// the title of a share), the estimated file size with the 2 GB upload limit,
// and the progress and outcome of the run it starts. 380 pixels wide, as tall
// as its content; every control works by mouse and keyboard (Return starts,
// Escape cancels).
//
// The run itself lives in an ExportRunController that the editor window owns,
// so a run outlives the sheet; the sheet only shows the controller's state and
// updates its widgets in place when that state changes. "Cancel" stops a run
// in every state and then closes the sheet.
//
// Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "Export/ExportOptions.h"

class AccountControl;
class ExportRunController;
class FileManager;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SegmentedPicker;

class ExportOptionsSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;

    struct Services {
        // The sign-in, observed for "Export & Share". Not owned.
        AccountControl* account = nullptr;
        // The run; owned by the editor window.
        QPointer<ExportRunController> run;
        // "Show in Folder". Not owned.
        FileManager* fileManager = nullptr;
        // "Open in Browser" (http and https links only).
        std::function<void(const QUrl&)> openUrl;
        // "Copy link".
        std::function<void(const QString&)> copyToClipboard;
        // Asks where a local export goes and calls back with the chosen path,
        // or never when the user cancels. Empty: a window-modal save dialog
        // proposing "recording.mp4".
        std::function<void(QWidget* sheet, std::function<void(const QString&)> chosen)> chooseDestination;
    };

    ExportOptionsSheet(
        ExportOptions options, Services services, std::function<void()> onDismiss, QWidget* parent = nullptr);
    ~ExportOptionsSheet() override;

    // Called with the file's path after a local export has completed.
    void setOnExportComplete(std::function<void(const QString&)> callback) { m_onExportComplete = std::move(callback); }

    const ExportOptions& options() const { return m_options; }
    ExportOptions& options() { return m_options; }
    ExportState exportState() const;

    // The start button's action: a share starts at once; a local export asks
    // for its destination first.
    void startExport();
    // "Cancel" / "Done": stops a running run, then closes the sheet.
    void cancelAndDismiss();
    // The start button is enabled by the rules of the current state.
    bool canStart() const;

    // Texts of the current state, as shown.
    QString progressText() const;
    QString sizeLineText() const;

    // The summary box is tinted for a share over the upload limit.
    bool summaryIsOverLimit() const;

    // Re-reads the options and the run's state into the widgets. The parts
    // carry object names ("start", "cancel", "preset", "Resolution", "Apply
    // zoom effects", "link", ...) by which tests and tools find them.
    void refresh();

private:
    // The sheet, top to bottom: the steps below, in this order.
    void build();
    bool isUpload() const;
    void buildHeader(QVBoxLayout* layout);
    // The title field, for a share only.
    void buildTitleSection(QVBoxLayout* layout);
    void buildPresetSection(QVBoxLayout* layout);
    // The estimated file size, the summary line and the upload-limit warning.
    void buildSummaryBox(QVBoxLayout* layout);
    // "Advanced": resolution, quality and frame rate.
    void buildAdvancedSection(QVBoxLayout* layout);
    void buildEffectsSection(QVBoxLayout* layout);
    // One mute per track the session has; nothing without one.
    void buildMuteSection(QVBoxLayout* layout);
    // Progress and outcome.
    void buildProgressArea(QVBoxLayout* layout);
    void buildButtons(QVBoxLayout* layout);
    void addShortcuts();
    QWidget* toggleRow(QCheckBox*& box, const QString& title, std::function<void(bool)> onToggle);
    QWidget* volumeRow(QSlider*& slider, const QString& caption, std::function<void(float)> onCommit);
    void runExport(const QString& destination);
    void openShareLink() const;
    bool isBusy() const;

    ExportOptions m_options;
    Services m_services;
    std::function<void()> m_onDismiss;
    std::function<void(const QString&)> m_onExportComplete;

    QLabel* m_header = nullptr;
    QWidget* m_titleSection = nullptr;
    QLineEdit* m_titleField = nullptr;
    SegmentedPicker* m_presetPicker = nullptr;
    QFrame* m_summaryBox = nullptr;
    QLabel* m_likelySize = nullptr;
    QLabel* m_upperSize = nullptr;
    QLabel* m_summaryLine = nullptr;
    QWidget* m_limitWarning = nullptr;
    QToolButton* m_advancedButton = nullptr;
    QWidget* m_advancedContent = nullptr;
    SegmentedPicker* m_resolutionPicker = nullptr;
    SegmentedPicker* m_qualityPicker = nullptr;
    SegmentedPicker* m_frameRatePicker = nullptr;
    QCheckBox* m_zoomToggle = nullptr;
    QCheckBox* m_clickIndicatorsToggle = nullptr;
    QCheckBox* m_clickSoundsToggle = nullptr;
    QWidget* m_clickVolumeRow = nullptr;
    QSlider* m_clickVolume = nullptr;
    QCheckBox* m_keystrokeToggle = nullptr;
    QWidget* m_keystrokeVolumeRow = nullptr;
    QSlider* m_keystrokeVolume = nullptr;
    QWidget* m_muteSection = nullptr;
    QCheckBox* m_muteSystemAudio = nullptr;
    QCheckBox* m_muteMic = nullptr;
    QCheckBox* m_muteCamera = nullptr;

    QWidget* m_localProgress = nullptr;
    QProgressBar* m_localBar = nullptr;
    QLabel* m_localText = nullptr;
    QWidget* m_shareProgress = nullptr;
    QLabel* m_exportRowLabel = nullptr;
    QProgressBar* m_exportRowBar = nullptr;
    QLabel* m_exportRowPercent = nullptr;
    QProgressBar* m_uploadRowBar = nullptr;
    QLabel* m_uploadRowValue = nullptr;
    QLabel* m_shareElapsed = nullptr;
    QWidget* m_completedRow = nullptr;
    QLabel* m_completedText = nullptr;
    QWidget* m_sharedBox = nullptr;
    QLabel* m_sharedText = nullptr;
    QLineEdit* m_linkField = nullptr;
    QWidget* m_failedRow = nullptr;
    QLabel* m_failedText = nullptr;

    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_startButton = nullptr;
    bool m_refreshing = false;
};
