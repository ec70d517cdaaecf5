/*
 * Connects the editor to the shell: install() sets the factory that builds a timeline view for a
 * session folder, and standardSlots() assembles the parts that view is made of. The slots are
 * passed to install(), so they are prepared first. Both functions read the environment when they
 * are called, so its services must be in place by then. The factory keeps shared ownership of the
 * dialogs, assets, cursor images and desktop picture for the editors it makes later.
 */
#include <memory>

#include "App/AppWindow.h"
#include "App/EditorSceneContent.h"
#include "App/SheetDialog.h"
#include "Assets/UserAssets.h"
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
    std::shared_ptr<UserAssets> assets = env.assets;
    Analytics* analytics = env.analytics;
    std::shared_ptr<CursorImageCache> cursorImages = env.cursorImages;
    std::shared_ptr<DesktopPicture> desktopPicture = env.desktopPicture;
    // The factory dereferences assets, so they are a precondition. Q_ASSERT checks this in debug
    // builds only.
    Q_ASSERT(assets);
    env.content.timeline
        = [dialogs, timers, assets, analytics, cursorImages, desktopPicture, editorSlots](
              const QUrl& sessionFolder, RecorderControl& recorder, WindowOpener&, QWidget* parent) -> QWidget* {
        EditorServices services;
        services.player = TimelinePlayerServices::system(*assets);
        services.player.prepareCanvasRenderer = &PreparedCanvasRenderer::start;
        services.player.analytics = analytics;
        // The player gets a raw pointer here, as it does for the dialogs below. The shared
        // pointers captured by this factory keep both objects alive, so the factory has to outlast
        // the editors it made.
        services.player.cursorImages = cursorImages.get();
        services.player.desktopPicture = desktopPicture;
        // The stored cursor pack goes into the cursor images before the first frame.
        assets->cursorPacks();
        services.dialogs = dialogs.get();
        services.timers = timers;
        services.folders = &FolderMover::system();
        services.notifications = &NotificationCenter::defaultCenter();
        services.saveGlobalPreset = EditorToolbar::presetSaver(assets->presets());
        services.recorder = &recorder;
        // Lets the editor open a sheet without knowing the dialog class. The content is built by
        // the caller's function, which is passed on to SheetDialog.
        services.presentSheet = [](QWidget* window, const QString& title,
                                    std::function<QWidget*(std::function<void()>, QWidget*)> makeContent,
                                    std::function<void()> onDismissed) -> QWidget* {
            auto* sheet = new SheetDialog(window, title, makeContent);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            // onDismissed is called without a test for emptiness, so callers must supply a
            // function. Using the sheet as context ends the connection with the sheet.
            QObject::connect(sheet, &SheetDialog::dismissed, sheet, [onDismissed] { onDismissed(); });
            // open() returns at once, so the caller has the sheet's pointer while it is still
            // showing. The sheet deletes itself on closing, and that pointer must not be used
            // afterwards.
            sheet->open();
            return sheet;
        };
        auto* view
            = new TimelineView(sessionFolder.toLocalFile().toStdString(), std::move(services), editorSlots, parent);
        // A renamed session keeps its window: opening the new folder fronts it.
        if (auto* window = qobject_cast<AppWindow*>(parent)) {
            // Made only when the parent is an AppWindow; under another parent the view works
            // without this link. The window is the connection's context, so the lambda cannot run
            // after the window is gone.
            QObject::connect(view, &TimelineView::sessionFolderChanged, window,
                [window](const QString& path) { window->setSessionFolder(QUrl::fromLocalFile(path)); });
        }
        return view;
    };
}

EditorSlots EditorSceneContent::standardSlots(NorvellaApp::Environment& env)
{
    Q_ASSERT(env.assets);
    std::shared_ptr<UserAssets> assets = env.assets;
    EditorSlots editorSlots = EditorSlots::standIns();
    // This slot is given a reference and a raw pointer, whereas the lambdas below hold their own
    // share of the assets.
    editorSlots.inspectorColumn = InspectorColumn::slot(*assets, env.desktopPicture.get());
    // The presets are made when the first editor opens, not at start-up.
    editorSlots.toolbarItems = [assets](TimelineView& view, QWidget* parent) {
        return EditorToolbar::slot(assets->presets())(view, parent);
    };
    // The callback stores the screen styling it is given as the last one used, and reaches the
    // presets only when it is called.
    editorSlots.preview
        = VideoPreviewView::slot([assets](const ScreenStyling& s) { assets->presets().saveLastUsedScreenStyling(s); });
    editorSlots.timelinePanel = &TimelinePanel::makeForEditor;
    editorSlots.transportBar = &TimelinePanel::makeTransportForEditor;
    // The account, timers, clock and cursor images are read from env now, so a later change to
    // those fields does not reach the export sheet through this call.
    editorSlots.exportSheet = exportSheetSlot({ env.account, env.timers, env.clock, &FreedesktopFileManager::system(),
        env.openExternalUrl, &SessionManager::writeSharedVideo, env.cursorImages.get() });
    return editorSlots;
}
