// The root view of one editor window: it owns the window's TimelinePlayer,
// loads the session into it, holds the window's view state (layout switches,
// the project-name draft and its rename, the dialogs, the armed annotation
// tool, the export sheet), lays out the pieces other areas build (EditorSlots),
// answers the timeline menu commands aimed at its own window and the editor's
// own keys, and releases the player's preview when it goes away.
//
// It never changes the session itself: every edit goes through an operation of
// its player, and so does every save.
//
// Main thread. Asynchronous work (the load, a rename) stops after any wait
// that outlives the view.
#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QToolBar>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "Editor/EditorSlots.h"
#include "Export/ExportSettings.h"
#include "Export/ExportSheetInputs.h"
#include "Inspector/InspectorTab.h"
#include "Model/Annotation.h"
#include "Model/CameraStyling.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenStyling.h"
#include "Model/TimelineSelection.h"
#include "Model/Uuid.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Notifications.h"
#include "Timeline/TimelinePlayerServices.h"

class CursorGuard;
class DialogPresenter;
class FolderMover;
class InspectorIconSidebar;
class KeyboardShortcutHandler;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class SaveIndicator;
class SessionNoticeBar;
class TimelinePlayer;
class TimerSource;
class TitleField;

// What an editor window works with besides its session folder.
struct EditorServices {
    // For the window's player.
    TimelinePlayerServices player;
    DialogPresenter* dialogs = nullptr;
    TimerSource* timers = nullptr;
    FolderMover* folders = nullptr;
    NotificationCenter* notifications = nullptr;
    // The recording controller: the preview's frame-rate badge follows its
    // "showFPSPreview" property. May be null (no badge).
    QObject* recorder = nullptr;
    // Shows a window-modal sheet over `window` holding the widget `makeContent`
    // builds; `onDismissed` runs once when it closes however it closes. Returns
    // the sheet.
    std::function<QWidget*(QWidget* window, const QString& title,
        std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)> makeContent,
        std::function<void()> onDismissed)>
        presentSheet;
    // Stores a new global style preset; empty while there is no preset store.
    std::function<void(const QString& name, const ScreenStyling& screen, const CameraStyling& camera,
        const std::optional<KeystrokeOverlayStyling>& keystrokeOverlay)>
        saveGlobalPreset;
};

class TimelineView : public QWidget {
    Q_OBJECT
public:
    struct PendingRenameCollision {
        Uuid id;
        QString requested;
        QString suggested;
    };

    static constexpr double kInspectorWidth = 340;
    static constexpr double kSaveIndicatorSeconds = 1.5;

    TimelineView(std::filesystem::path sessionFolder, EditorServices services, EditorSlots editorSlots,
        QWidget* parent = nullptr);
    ~TimelineView() override;

    // ---- Naming (TimelineViewNaming.cpp) -----------------------------------
    // "Recording " and the date of a folder named by the recorder
    // ("yyyy-MM-dd_HH-mm-ss"), in `locale`'s medium date and short time; any
    // other name unchanged.
    static QString displayTitle(const QString& folderName, const QLocale& locale);
    // Letters, marks, digits and horizontal white space of `draft`, trimmed.
    static QString sanitizeFolderName(const QString& draft);
    // "base 2", "base 3", ...: the first for which nothing (not even a dangling
    // link) exists in `parent`.
    static QString suggestedName(const QString& base, const std::filesystem::path& parent);
    // The timeline panel's height for n tracks and the expanded lanes.
    static double timelinePanelHeight(int trackCount, int expandedLaneCount, double zoomLevel);

    // ---- State -------------------------------------------------------------
    TimelinePlayer& player() const { return *m_player; }
    const std::filesystem::path& sessionFolder() const { return m_sessionFolder; }
    QString folderName() const;
    const ScreenStyling& styling() const { return m_styling; }
    // The window's screen styling as being edited (not applied to the player).
    void setStyling(const ScreenStyling& styling);
    const CameraStyling& cameraStyling() const { return m_cameraStyling; }
    // The window's camera styling as being edited (not applied to the player).
    void setCameraStyling(const CameraStyling& styling);
    bool showTrimWarning() const { return m_showTrimWarning; }
    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool show);
    double inspectorWidth() const { return kInspectorWidth; }
    InspectorTab activeInspectorTab() const { return m_activeInspectorTab; }
    void setActiveInspectorTab(InspectorTab tab);
    bool showTimeline() const { return m_showTimeline; }
    void setShowTimeline(bool show);
    const QString& titleDraft() const { return m_titleDraft; }
    bool titleFieldFocused() const { return m_titleFieldFocused; }
    const std::optional<QString>& renameError() const { return m_renameError; }
    const std::optional<PendingRenameCollision>& pendingRenameCollision() const { return m_pendingRenameCollision; }
    bool renameInFlight() const { return m_renameInFlight; }
    bool showSaveGlobalPreset() const { return m_showSaveGlobalPreset; }
    const QString& globalPresetName() const { return m_globalPresetName; }
    const std::optional<AnnotationTool>& activeAnnotationTool() const { return m_activeAnnotationTool; }
    void setActiveAnnotationTool(std::optional<AnnotationTool> tool);
    bool showExportSheet() const { return m_showExportSheet; }
    ExportContext exportContext() const { return m_exportContext; }
    // The load ended without a session: the window says so instead of loading.
    const std::optional<QString>& loadError() const { return m_loadError; }
    bool isTrimCursorShown() const { return m_trimCursor != nullptr; }
    QLineEdit* titleField() const;
    QToolBar* toolbar() const { return m_toolbar; }
    SaveIndicator* saveIndicator() const { return m_saveIndicator; }
    // Says why the session cannot be edited here (hidden when it can).
    SessionNoticeBar* sessionNotice() const { return m_sessionNotice; }
    const EditorServices& services() const { return m_services; }

    // ---- Actions -------------------------------------------------------------
    // The load task: loads the folder and takes the session's stylings and name.
    QCoro::Task<> load();
    // Loads the session folder into the player; with a session, takes its
    // stylings and name. Whether a session was loaded.
    QCoro::Task<bool> reloadSession();
    // Reloads the session once this window's player, read-only while another
    // writer had it, has become its writer.
    QCoro::Task<> takeOverSession();
    // Selects the track of the current selection (the screen track when none).
    void selectTrackOfSelection();
    // The menu commands (acting on this window's player only).
    void handleCommand(const QString& name);
    void handleExportCommand();
    void handleShareCommand();
    // Keys.
    void toggleTrimMode();
    void applyTrimFromKeyboard();
    void cancelTrimFromKeyboard();
    void deleteSelectedItem();
    void seekToStart();
    // The project-name field.
    void commitTitleDraft();
    void revertTitleDraft();
    QCoro::Task<> attemptRename();
    QCoro::Task<> renameSessionFolder(std::filesystem::path target);
    void confirmRenameToSuggested();
    void cancelRename();
    // A left press at `point` (the window's top-left coordinates) in this
    // window, judged after the press has been delivered.
    void handleClickOutside(QPointF point);
    // The preset dialog.
    void requestSaveGlobalPreset();
    void saveGlobalPreset();
    // The trim warning's "Delete".
    void confirmTrimDeletion();
    // The export sheet's inputs now (none while nothing is loaded).
    std::optional<ExportSheetInputs> exportSheetInputs() const;

signals:
    // The session folder moved (its new canonical path).
    void sessionFolderChanged(const QString& path);
    void stylingChanged();
    void cameraStylingChanged();
    void activeInspectorTabChanged();
    void activeAnnotationToolChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildShell();
    void buildToolbar();
    void installKeyboardShortcuts();
    void showLoadedContent();
    void showLoadError();
    void updateTimelineHeight();
    void updateWindowTitle();
    void layoutOverlays();
    void onSelectionChanged();
    void updateTabStrip();
    void onTrimModeChanged();
    void onLastSavedAtChanged();
    void onSaveErrorChanged();
    // The notice and what may be edited, from the player's read-only state
    // and whether its folder is still there.
    void updateSessionNotice();
    void setTitleDraft(const QString& draft);
    void setSessionFolder(std::filesystem::path folder);
    void setTitleFieldFocused(bool focused);
    // Presents the first dialog whose state asks for it, later on the main
    // thread (never inside the change that raised it).
    void scheduleDialogs();
    void presentNextDialog();
    void presentExportSheet();
    bool isOwnWindow(const QVariantMap& userInfo) const;

    std::filesystem::path m_sessionFolder;
    EditorServices m_services;
    EditorSlots m_slots;
    TimelinePlayer* m_player = nullptr;

    ScreenStyling m_styling;
    CameraStyling m_cameraStyling;
    bool m_showTrimWarning = false;
    bool m_showInspector = true;
    InspectorTab m_activeInspectorTab = InspectorTab::screen;
    bool m_showTimeline = true;
    QString m_titleDraft;
    bool m_titleFieldFocused = false;
    std::optional<QString> m_renameError;
    std::optional<PendingRenameCollision> m_pendingRenameCollision;
    bool m_renameInFlight = false;
    // One hiding timer per save; each leaves the list once it has fired.
    std::list<std::unique_ptr<TimerHandle>> m_saveIndicatorHides;
    bool m_showSaveGlobalPreset = false;
    QString m_globalPresetName;
    std::optional<AnnotationTool> m_activeAnnotationTool;
    bool m_showExportSheet = false;
    ExportContext m_exportContext = ExportContext::localExport;
    std::optional<QString> m_loadError;

    std::unique_ptr<CursorGuard> m_trimCursor;
    std::vector<std::unique_ptr<KeyboardShortcutHandler>> m_shortcuts;
    std::vector<NotificationCenter::Token> m_observers;
    QPointer<QToolBar> m_toolbar;
    QPointer<TitleField> m_titleField;
    QPointer<QWidget> m_exportSheet;
    SaveIndicator* m_saveIndicator = nullptr;
    SessionNoticeBar* m_sessionNotice = nullptr;
    QStackedLayout* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QWidget* m_editorPage = nullptr;
    QWidget* m_previewArea = nullptr;
    QWidget* m_preview = nullptr;
    QWidget* m_inspectorColumn = nullptr;
    InspectorIconSidebar* m_inspectorTabStrip = nullptr;
    QWidget* m_timelineRegion = nullptr;
    QWidget* m_timelinePanel = nullptr;
    QWidget* m_transportBar = nullptr;
    QWidget* m_transportBarShadow = nullptr; // painted behind the bar, blurred once per size
    bool m_dialogsScheduled = false;
    bool m_presentingDialog = false;
    bool m_appeared = false;
};
