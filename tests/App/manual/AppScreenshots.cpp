// Renders the shell's windows to PNG files for review: the recorder window and
// the keyboard-shortcuts sheet, in the light and the dark appearance.
// Usage: app_screenshots <output folder>   (any Qt platform; offscreen works)
#include "App/KeyboardShortcutsView.h"
#include "App/NorvellaApp.h"
#include "App/PlaceholderAccount.h"
#include "App/RecorderSceneContent.h"
#include "App/SheetDialog.h"
#include "App/WidgetDialogPresenter.h"
#include "Platform/System/Clock.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/System/TestHarness.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}
} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_screenshots <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir scratch;
    SettingsStore settings(scratch.filePath("settings.conf"));
    settings.setValue("hasCompletedOnboarding", true);
    PlaceholderAccount account;

    NorvellaApp::Environment env;
    env.settings = &settings;
    env.timers = &TimerSource::system();
    env.dialogs = std::make_shared<WidgetDialogPresenter>();
    env.account = &account;
    env.openExternalUrl = [](const QUrl&) {};
    env.terminate = [] {};
    env.content = SceneContent::placeholders();
    RecorderSceneOptions options;
    options.fakeCamera = true;
    RecorderSceneContent::install(env, options);
    env.underTestHarness = true;
    env.useSystemTray = false;
    NorvellaApp app(std::move(env));
    app.start();

    for (const char* appearance : { "light", "dark" }) {
        settings.setValue("appearancePreference", appearance);
        settle();
        app.recorderWindow()->grab().save(out.filePath(QString("main-window-%1.png").arg(appearance)));
        app.setShowKeyboardShortcuts(true);
        settle();
        app.keyboardShortcutsSheet()->grab().save(out.filePath(QString("shortcuts-sheet-%1.png").arg(appearance)));
        app.keyboardShortcutsSheet()->dismiss();
        settle();
        for (QAction* entry : app.recorderWindow()->menuBar()->actions()) {
            QMenu* menu = entry->menu();
            menu->popup(QPoint(0, 0));
            settle();
            menu->grab().save(out.filePath(QString("menu-%1-%2.png").arg(entry->text(), appearance)));
            menu->hide();
        }
    }
    std::printf("saved to %s\n", qPrintable(out.absolutePath()));
    return 0;
}
