#include <memory>

#include "App/AppWindow.h"
#include "App/EditorSceneContent.h"
#include "App/SheetDialog.h"
#include "Assets/PresetManager.h"
#include "Editor/EditorToolbar.h"
#include "Editor/ExportSheet/ExportSheetSlot.h"
#include "Editor/InspectorColumn.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelineView.h"
#include "Editor/VideoPreviewView.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/FolderMover.h"
#include "Platform/System/Notifications.h"
#include "Recording/Engine/SessionManager.h"

void EditorSceneContent::install(NorvellaApp::Environment& env, EditorSlots editorSlots)
{
    std::shared_ptr<DialogPresenter> dialogs = env.dialogs;
    TimerSource* timers = env.timers;
    env.content.timeline = [dialogs, timers, editorSlots](const QUrl& sessionFolder, RecorderControl& recorder,
                               WindowOpener&, QWidget* parent) -> QWidget* {
        EditorServices services;
        services.player = TimelinePlayerServices::standard();
        services.dialogs = dialogs.get();
        services.timers = timers;
        services.folders = &FolderMover::system();
        services.notifications = &NotificationCenter::defaultCenter();
        services.saveGlobalPreset = EditorToolbar::presetSaver(PresetManager::shared());
        services.recorder = &recorder;
        services.presentSheet = [](QWidget* window, const QString& title,
                                    std::function<QWidget*(std::function<void()>, QWidget*)> makeContent,
                                    std::function<void()> onDismissed) -> QWidget* {
            auto* sheet = new SheetDialog(window, title, makeContent);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(sheet, &SheetDialog::dismissed, sheet, [onDismissed] { onDismissed(); });
            sheet->open();
            return sheet;
        };
        auto* view
            = new TimelineView(sessionFolder.toLocalFile().toStdString(), std::move(services), editorSlots, parent);
        // A renamed session keeps its window: opening the new folder fronts it.
        if (auto* window = qobject_cast<AppWindow*>(parent)) {
            QObject::connect(view, &TimelineView::sessionFolderChanged, window,
                [window](const QString& path) { window->setSessionFolder(QUrl::fromLocalFile(path)); });
        }
        return view;
    };
}

EditorSlots EditorSceneContent::standardSlots(NorvellaApp::Environment& env)
{
    EditorSlots editorSlots = EditorSlots::standIns();
    editorSlots.inspectorColumn = InspectorColumn::slot();
    editorSlots.toolbarItems = EditorToolbar::slot();
    editorSlots.preview
        = VideoPreviewView::slot([](const ScreenStyling& s) { PresetManager::shared().saveLastUsedScreenStyling(s); });
    editorSlots.timelinePanel = &TimelinePanel::makeForEditor;
    editorSlots.transportBar = &TimelinePanel::makeTransportForEditor;
    editorSlots.exportSheet = exportSheetSlot({ env.account, env.timers, &FreedesktopFileManager::system(),
        env.openExternalUrl, &SessionManager::writeSharedVideo });
    return editorSlots;
}
