// Renders the editor window to PNG files for review, in light and dark: while
// loading, loaded with the slots' stand-ins, a load error, the "Saved" and
// "Not saved" badges, the five dialogs, and the strips of a session open in
// another window and of a folder deleted while open (each also after the
// appearance switched at run time). The player runs on fakes, the dialogs
// are the real ones.
// Not a test: run it by hand, e.g.
//   HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen build/tests/Editor/editor_screenshots /tmp/shots
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include "App/WidgetDialogPresenter.h"
#include "Editor/SaveIndicator.h"
#include "Editor/SessionNoticeBar.h"
#include "Editor/TimelineView.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FolderMover.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/SessionLock.h"
#include "Platform/System/TestHarness.h"
#include "Platform/Ui/Theme.h"
#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// Each pass of run() opens a series of windows through Shots, brings each one into a given state
// and hands it to save(), which writes into g_out. main() sets g_out first, then runs one pass per
// appearance with its own root folder and file name suffix. Both passes share one Shots, so a fake
// that is told to stall or fail is set back before the pass goes on. The order inside a pass
// matters: the same session folder is reopened, then its edits are broken, then it is locked, and
// at the end it is deleted.
QDir g_out;

void save(QWidget* widget, const QString& name)
{
    const QString path = g_out.filePath(name + ".png");
    widget->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Grabs the next modal dialog once it is up, then closes it.
void grabNextDialog(const QString& name)
{
    // Armed before the call that raises the dialog, because a modal dialog may run its own event
    // loop and not return until closed. If no modal is up when the timer fires, nothing is saved.
    QTimer::singleShot(300, [name] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            save(modal, name);
            // A message box can ignore close() when it has no escape button; done() ends it
            // whatever buttons it has.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->done(-1);
            else
                modal->close();
        }
    });
}

struct Shots {
    TestServices player;
    WidgetDialogPresenter dialogs;
    ManualClock clock;
    FakeFolderMover folders;
    NotificationCenter center;

    // Hands out pointers to this object's members, so Shots must outlive every window it opens.
    EditorServices services()
    {
        EditorServices services;
        services.player = player.services();
        services.dialogs = &dialogs;
        services.timers = &clock;
        services.folders = &folders;
        services.notifications = &center;
        return services;
    }

    // The caller deletes the returned window, and the view goes with it as its child. The wait
    // ends on a load error too, so a folder that can't load doesn't use up the time limit. Pass
    // false when the load is meant to stay unfinished.
    QMainWindow* open(const fs::path& folder, bool wait = true)
    {
        auto* window = new QMainWindow;
        auto* view = new TimelineView(folder, services(), EditorSlots::standIns(), window);
        window->setCentralWidget(view);
        window->resize(1200, 760);
        window->show();
        if (wait)
            processEventsUntil([view] { return view->player().isLoaded() || view->loadError(); });
        return window;
    }
};

void run(Shots& shots, const fs::path& root, const QString& suffix)
{
    const fs::path session = writeSession(root / "2026-03-01_10-15-30", {});
    {
        // Set before the window opens so that the load can't finish ahead of the grab, and
        // released only once that window is gone.
        shots.player.builder->hold = true;
        QMainWindow* window = shots.open(session, false);
        // A condition that is never true makes this a plain wait that keeps handling events until
        // the time limit.
        processEventsUntil([] { return false; }, 200);
        save(window, "loading" + suffix);
        delete window;
        shots.player.builder->hold = false;
    }
    {
        const fs::path empty = root / "Broken";
        fs::create_directories(empty);
        QMainWindow* window = shots.open(empty);
        processEventsUntil([] { return false; }, 100);
        save(window, "load-error" + suffix);
        delete window;
    }
    QMainWindow* window = shots.open(session);
    auto* view = qobject_cast<TimelineView*>(window->centralWidget());
    save(window, "loaded" + suffix);
    // Raises the signal by hand, with no edit or save behind it. The view's timers come from the
    // ManualClock, so that has to be advanced as well as letting real time pass.
    emit view->player().lastSavedAtChanged();
    shots.clock.advance(0.3);
    processEventsUntil([] { return false; }, 300);
    save(window, "saved" + suffix);
    view->saveIndicator()->setSaveError(QStringLiteral("Could not save \u201Cedits.json\u201D: Read-only file system"));
    processEventsUntil([] { return false; }, 300);
    save(window, "not-saved" + suffix);

    // The five dialogs, each grabbed while it is up.
    grabNextDialog("dialog-save-preset" + suffix);
    view->requestSaveGlobalPreset();
    // The flag drops once the dialog has been grabbed and closed; the later waits on dialogs work
    // the same way.
    processEventsUntil([view] { return !view->showSaveGlobalPreset(); }, 3000);
    grabNextDialog("dialog-collision" + suffix);
    // A folder of this name beside the session makes the rename to "Demo" collide.
    fs::create_directories(root / "Demo");
    view->titleField()->setText(QStringLiteral("Demo"));
    // setText() doesn't emit textEdited, so the signal is sent by hand to pass the text off as
    // typed.
    emit view->titleField()->textEdited(QStringLiteral("Demo"));
    view->commitTitleDraft();
    processEventsUntil([view] { return !view->pendingRenameCollision() && !view->renameInFlight(); }, 3000);
    grabNextDialog("dialog-rename-failed" + suffix);
    // No folder is called "Other", so this rename gets past the collision check and reaches the
    // mover, which fails.
    shots.folders.failWith = "Permission denied";
    view->titleField()->setText(QStringLiteral("Other"));
    emit view->titleField()->textEdited(QStringLiteral("Other"));
    view->commitTitleDraft();
    processEventsUntil([view] { return !view->renameError() && !view->renameInFlight(); }, 3000);
    shots.folders.failWith.clear();
    delete window;

    // Written while no window has the session open; the next open reads the broken JSON and raises
    // the dialog.
    std::ofstream(session / "edits.json") << "{ broken";
    grabNextDialog("dialog-edit-history" + suffix);
    window = shots.open(session);
    processEventsUntil([] { return false; }, 800);
    view = qobject_cast<TimelineView*>(window->centralWidget());
    grabNextDialog("dialog-trim-warning" + suffix);
    view->player().enterTrimMode();
    view->player().updateTrimRegion(1, 28);
    view->applyTrimFromKeyboard();
    processEventsUntil([view] { return !view->showTrimWarning(); }, 3000);
    delete window;

    // The two strips, then each again once the appearance has switched.
    const Appearance appearance = suffix.isEmpty() ? Appearance::light : Appearance::dark;
    const Appearance other = suffix.isEmpty() ? Appearance::dark : Appearance::light;
    // Takes over the window and deletes it. The pass's own appearance is put back before the next
    // strip, so "-switched" means the opposite of the suffix: "open-elsewhere-dark-switched.png"
    // is drawn in light.
    const auto strip = [&](QMainWindow* window, const QString& name) {
        auto* view = qobject_cast<TimelineView*>(window->centralWidget());
        processEventsUntil([view] { return !view->sessionNotice()->isHidden(); }, 3000);
        processEventsUntil([] { return false; }, 200);
        save(window, name + suffix);
        Theme::apply(other);
        processEventsUntil([] { return false; }, 300);
        save(window, name + suffix + "-switched");
        Theme::apply(appearance);
        delete window;
    };
    {
        // Taken before the window opens and kept to the end of the block, so the view finds the
        // session locked.
        auto held = SessionLock::acquire(session);
        strip(shots.open(session), "open-elsewhere");
    }
    {
        // Held by a program rather than a window: the strip names it.
        QProcess holder;
        // With -o, flock closes the lock's descriptor before it starts sleep, so only the flock
        // process holds the lock and killing it is enough to release it.
        holder.start(QStringLiteral("flock"), { "-o", QString::fromStdString(session.string()), "sleep", "60" });
        // Polls until our own attempt fails, which shows that flock has the lock. An attempt that
        // succeeds lets go at once, as its result is a temporary.
        processEventsUntil([&] { return !SessionLock::acquire(session).has_value(); }, 5000);
        strip(shots.open(session), "in-use-by-a-program");
        holder.kill();
        holder.waitForFinished(5000);
    }
    window = shots.open(session);
    // Deleted only after the load has finished, and last in the pass because nothing can open the
    // session afterwards.
    fs::remove_all(session);
    strip(window, "folder-deleted");
}

} // namespace

int main(int argc, char** argv)
{
    TestHarness::markRunningUnderTests();
    QApplication app(argc, argv);
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("editor-shots"));
    // Creates the output folder itself, with any missing parents.
    g_out.mkpath(QStringLiteral("."));
    TestHome home;
    Shots shots;
    // Must agree with the suffix given to run(), which works out from it which appearance to
    // switch to and which to restore.
    Theme::apply(Appearance::light);
    run(shots, fs::path(home.path().toStdString()) / "light", QString());
    Theme::apply(Appearance::dark);
    run(shots, fs::path(home.path().toStdString()) / "dark", QStringLiteral("-dark"));
    return 0;
}
