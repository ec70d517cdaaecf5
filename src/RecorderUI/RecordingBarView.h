// The recording bar: the compact strip that fills the recorder window. Top
// row: a small close button, the capture-source tile, a divider and the
// camera, microphone, system-audio and keystroke tiles. Bottom row: the folder
// button ("Open Previous Session"), the wide red "Start Recording" button and
// the settings button.
//
// It shows the current capture target and every source, flips system audio
// and keystrokes directly, opens the capture-target, camera, microphone and
// settings popovers under their buttons, runs the area and window pickers and
// the window-list sheet, checks the permissions when it comes on screen,
// starts a recording, opens an earlier session and closes the recorder. It
// has no recording state of its own: the recorder orders its window out while
// a recording starts, runs and is saved.
//
// Main thread; the permission check, the start of a recording and the device
// permission requests are tasks the bar starts and never waits for.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Platform/Capture/CaptureTypes.h"
#include "RecorderUI/Pickers/WindowListPicker.h"
#include "RecorderUI/RecorderShell.h"

class AreaSelectionPicker;
struct AudioInputDevice;
struct CameraDevice;
class BarPopover;
class CaptureContent;
class InputButton;
class LidStateMonitor;
class QAbstractButton;
class QDialog;
class RecordingOverlays;
class ScreenRecorder;
class WindowClickPicker;

// The bar model's records are declared in RecordingBarModel.h; the view
// needs only their names.
namespace RecordingBarModel {
struct MenuRow;
struct RecorderValues;
struct ScreenName;
using Menu = std::vector<MenuRow>;
} // namespace RecordingBarModel

class RecordingBarView : public QWidget {
    Q_OBJECT
public:
    // What the bar drives and asks. Everything outlives the bar.
    struct Context {
        ScreenRecorder* recorder = nullptr;
        // The recorder's overlays (the same object the recorder was given).
        RecordingOverlays* overlays = nullptr;
        // The displays and windows, for the pickers.
        CaptureContent* content = nullptr;
        AccountStatus* account = nullptr;
        LidStateMonitor* lid = nullptr;
        RecorderShell shell;
        // How the window list reads windows and thumbnails.
        WindowPickerServices windowList;
        // The screens' names; the real ones when empty.
        std::function<QList<RecordingBarModel::ScreenName>()> screens;
    };

    static constexpr int kCornerRadius = 16;

    explicit RecordingBarView(Context context, QWidget* parent = nullptr);
    ~RecordingBarView() override;

    // The bar's view state.
    QString captureSourceLabel() const { return m_captureSourceLabel; }
    bool showSourcePopover() const { return m_showSourcePopover; }
    bool showCameraPopover() const { return m_showCameraPopover; }
    bool showMicPopover() const { return m_showMicPopover; }
    bool showGearPopover() const { return m_showGearPopover; }
    AreaSelectionPicker* areaSelectionPicker() const { return m_areaSelectionPicker.get(); }
    WindowClickPicker* windowClickPicker() const { return m_windowClickPicker.get(); }
    void setShowSourcePopover(bool show);
    void setShowCameraPopover(bool show);
    void setShowMicPopover(bool show);
    void setShowGearPopover(bool show);
    void setShowingWindowPicker(bool show);

    // The recorder's values as the tiles and menus read them.
    RecordingBarModel::RecorderValues recorderValues() const;
    QString displayLabel() const;
    QString displayName(const DisplayInfo& display) const;

    // Actions of the bar and its menus.
    void closeRecorder();
    void applyPickedWindow(const WindowInfo& window);
    void windowPickerDismissed();
    void startRecording();
    void openPreviousSession();
    // Capture-target menu.
    void requestScreenPermission();
    void selectDisplay(const DisplayInfo& display);
    void closeSourcePopoverThen(std::function<void()> action);
    void startWindowClickPicker();
    void showWindowList();
    void startAreaSelection();
    void switchToFullScreen();
    void windowClickPickerFinished(const std::optional<WindowInfo>& window);
    void areaSelectionFinished(const std::optional<DisplayInfo>& display, const QRectF& rect);
    // Camera and microphone menus.
    void setCameraEnabled(bool enabled);
    void setMicrophoneEnabled(bool enabled);
    void selectCamera(const CameraDevice& camera);
    void selectMicrophone(const AudioInputDevice& microphone);
    void requestCameraPermission();
    void requestMicrophonePermission();
    // Settings menu.
    void openAccount();
    void openMyVideos();
    void requestSignOut();
    void showKeyboardShortcuts();
    void requestUpdateCheck();
    void restoreDefaults();

    // The controls, for tests and screenshots.
    InputButton* sourceButton() const { return m_sourceButton; }
    InputButton* cameraButton() const { return m_cameraButton; }
    InputButton* microphoneButton() const { return m_micButton; }
    InputButton* systemAudioButton() const { return m_audioButton; }
    InputButton* keystrokesButton() const { return m_keystrokesButton; }
    QAbstractButton* closeButton() const { return m_closeButton; }
    QAbstractButton* folderButton() const { return m_folderButton; }
    QAbstractButton* recordButton() const { return m_recordButton; }
    QAbstractButton* settingsButton() const { return m_settingsButton; }
    // The open popover, if any.
    BarPopover* popover() const;
    QDialog* windowListSheet() const;

    // Redraws every control from the recorder's current values.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildLayout();
    void observe();
    void openPopover(int which);
    void closePopover();
    void refreshPopover();
    RecordingBarModel::Menu currentMenu() const;
    QWidget* popoverAnchor() const;
    void popoverRow(const RecordingBarModel::MenuRow& row);
    void popoverToggle(const RecordingBarModel::MenuRow& row, bool on);
    QList<RecordingBarModel::ScreenName> screens() const;

    Context m_context;
    ScreenRecorder& m_recorder;

    QString m_captureSourceLabel;
    bool m_showSourcePopover = false;
    bool m_showCameraPopover = false;
    bool m_showMicPopover = false;
    bool m_showGearPopover = false;
    bool m_showingWindowPicker = false;
    std::unique_ptr<WindowClickPicker> m_windowClickPicker;
    std::unique_ptr<AreaSelectionPicker> m_areaSelectionPicker;

    QAbstractButton* m_closeButton = nullptr;
    InputButton* m_sourceButton = nullptr;
    InputButton* m_cameraButton = nullptr;
    InputButton* m_micButton = nullptr;
    InputButton* m_audioButton = nullptr;
    InputButton* m_keystrokesButton = nullptr;
    QAbstractButton* m_folderButton = nullptr;
    QAbstractButton* m_recordButton = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
    QPointer<BarPopover> m_popover;
    int m_popoverKind = -1;
    QPointer<QDialog> m_windowListSheet;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
