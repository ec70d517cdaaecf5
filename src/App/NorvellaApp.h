// The application: the process-wide objects of the user interface (recorder,
// updater, account, application delegate), the scenes (the recorder window
// "Norvella", one editor window "Timeline" per session folder, the "My Videos"
// window, the menu-bar extra), the window operations that hand a finished
// recording over to its editor, the menus, the appearance, launch arguments
// and every way of quitting. Main thread.
#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "App/AppDelegate.h"
#include "App/AppWindow.h"
#include "App/AppearancePreference.h"
#include "App/SceneContent.h"
#include "App/SheetDialog.h"
#include "App/WindowOpener.h"
#include "Cloud/ServiceOrigins.h"
#include "Platform/Ui/Theme.h"

class AccountControl;
class Analytics;
class AppWindow;
class Clock;
class CursorImageCache;
class DesktopPicture;
class DialogPresenter;
class MenuBarView;
class MenuCommands;
class QNetworkAccessManager;
class RecorderControl;
class SettingsStore;
class TimerHandle;
class TimerSource;
class UserAssets;
class UpdaterViewModel;

class NorvellaApp : public QObject, public WindowOpener {
    Q_OBJECT

public:
    // The services the application runs with. standard() gives the real ones;
    // tests pass fakes.
    struct Environment {
        SettingsStore* settings = nullptr;
        // The usage-analytics client every part reports to, made once here;
        // not owned, lives as long as the application object. None: nothing
        // is reported.
        Analytics* analytics = nullptr;
        // The user's presets and asset catalogs; the editor and recorder
        // scenes need them.
        std::shared_ptr<UserAssets> assets;
        // What previews and exports draw the recorded cursor with; the
        // cursor-pack catalog loads the active pack into it.
        std::shared_ptr<CursorImageCache> cursorImages;
        // The running desktop's pictures, for the styling of a user's first
        // session and the image picker's "Desktop" choice.
        std::shared_ptr<DesktopPicture> desktopPicture;
        TimerSource* timers = nullptr;
        // The clock of sign-in and export runs; required where editors open.
        const Clock* clock = nullptr;
        std::shared_ptr<DialogPresenter> dialogs;
        // The process-wide account manager; not owned.
        AccountControl* account = nullptr;
        // Makes the one recording controller, parented to the given object.
        std::function<RecorderControl*(QObject* parent)> makeRecorder;
        // The release feed; empty hides "Check for Updates...".
        QUrl updateFeed;
        // The main thread's one network manager; the release feed is read
        // with it. Not owned. None: there is no update check.
        QNetworkAccessManager* network = nullptr;
        // The service's API and web-site origins (the FAQ page is on the latter).
        ServiceOrigins origins = ServiceOrigins::production();
        // Opens a web page in the user's browser.
        std::function<void(const QUrl&)> openExternalUrl;
        // Ends the process's event loop.
        std::function<void()> terminate;
        SceneContent content;
        // Under the unit-test harness start-up sends no analytics, reads no
        // keychain and skips onboarding.
        bool underTestHarness = false;
        // Show the menu-bar extra in the desktop's tray when one exists.
        bool useSystemTray = true;

        // The real services over `settings` (the user's store; a test passes
        // its own), which must outlive the application.
        static Environment standard(SettingsStore& settings);
    };

    // Where a quit request comes from.
    enum class QuitSource { command, lastWindowClosed, terminationSignal };
    // Where launch arguments come from.
    enum class LaunchOrigin { thisProcess, laterLaunch };

    static constexpr double kHideRecorderDelaySeconds = 0.5;
    static inline const QString kHasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString kSessionTokenKey = QStringLiteral("session_token");

    // Sets up what runs before any window: the delegate, the stored settings,
    // analytics ("app_started") and the deferred sign-in restore. Creates no
    // recorder and no window.
    explicit NorvellaApp(Environment environment, QObject* parent = nullptr);
    ~NorvellaApp() override;

    // What start() shows. A launch that opens session folders shows their
    // editors (handleLaunchArguments) and makes the recorder window only when
    // it is asked for: the editor's first frame waits for none of the
    // recorder window's building, painting and device work, and that window
    // would be hidden as the editor appears anyway.
    enum class StartShowing { recorderWindow, launchFolders };

    // Builds the scenes: creates the recorder and the updater once, hands the
    // recorder to the delegate, builds the menus and the menu-bar extra and
    // shows the recorder window (unless `showing` says the launch's folders).
    void start(StartShowing showing = StartShowing::recorderWindow);

    // Restores the signed-in state from the stored session token: a token that
    // reads as UTF-8 text re-checks the user; anything else signs out quietly.
    // The keyring answers asynchronously; the state changes when it has.
    static QCoro::Task<> restoreSignIn(AccountControl& account);

    RecorderControl* recorder() const { return m_recorder; }
    AccountControl& account() const { return *m_env.account; }
    UpdaterViewModel* updater() const { return m_updater; }
    AppDelegate& delegate() const { return *m_delegate; }
    DialogPresenter& dialogs() const { return *m_env.dialogs; }
    MenuCommands* menuCommands() const { return m_menuCommands; }
    MenuBarView* menuBarView() const { return m_menuBarView; }
    SettingsStore& settings() const { return *m_env.settings; }

    // The application's windows in the order they were opened.
    QList<AppWindow*> windows() const;
    // The same windows front to back, as the application last raised them: a
    // window opened or brought forward goes in front of the rest.
    QList<AppWindow*> windowsFrontToBack() const;
    AppWindow* recorderWindow() const;
    QList<AppWindow*> editorWindows() const;
    AppWindow* myVideosWindow() const;
    AppWindow* editorWindowFor(const QUrl& sessionFolder) const;
    // The editor window that is the active window, if any.
    AppWindow* activeEditorWindow() const;

    bool hasCompletedOnboarding() const;
    bool recorderShowsOnboarding() const { return m_recorderShowsOnboarding; }

    // Sheet flags of the recorder window.
    bool showKeyboardShortcuts() const { return m_showKeyboardShortcuts; }
    void setShowKeyboardShortcuts(bool show);
    bool showBugReport() const { return m_showBugReport; }
    void setShowBugReport(bool show);
    // The sheets on screen; null when not shown.
    SheetDialog* keyboardShortcutsSheet() const { return shown(m_shortcutsSheet); }
    SheetDialog* bugReportSheet() const { return shown(m_bugReportSheet); }
    SheetDialog* accountSheet() const { return shown(m_accountSheet); }

    // Appearance.
    AppearancePreference appearance() const;
    void setAppearance(AppearancePreference preference);
    Appearance appearanceInEffect() const;
    QPalette desktopPalette() const { return m_desktopPalette; }

    // Window operations.
    void newRecording();
    void openCompletedSession(const QUrl& folder);
    // The recorder could not start, or stopped by itself: a warning saying why.
    void showRecordingFailure(const QString& headline, const QString& detail);
    void hideRecorderAndFrontEditor();
    void editorWindowAppeared(AppWindow* window);
    void frontEditorWindows();
    void showRecorderWindow();
    void frontRecorderWindow();
    void openAccount();
    void accountCommand();
    // Runs the open panel at once (openPreviousSession() defers to this).
    void presentOpenSessionPanel();
    // Opens the editor for `folder` when it holds "session.json"; otherwise
    // shows the "Invalid Session Folder" alert.
    void openSessionFolder(const QString& folder);

    // WindowOpener
    void openEditorWindow(const QUrl& sessionFolder) override;
    void openMyVideosWindow() override;
    void openPreviousSession() override;
    void presentKeyboardShortcuts() override { setShowKeyboardShortcuts(true); }

    // Commands.
    void postTimelineCommand(const QString& name);
    void restoreDefaultSettings();
    void signOut();
    void checkForUpdates();
    void openFaq();
    void showAbout();
    void closeActiveWindow();

    // Launches and URLs.
    void handleLaunchArguments(const QStringList& arguments, LaunchOrigin origin);
    void handleOpenUrl(const QUrl& url);
    // A later launch without anything to open: the desktop's "open" of a
    // running application.
    void reopen();

    // Quitting.
    void requestQuit(QuitSource source);
    void lastWindowClosed();
    bool isTerminating() const { return m_terminating; }

signals:
    void appearanceChanged();
    void windowsChanged();

private:
    static SheetDialog* shown(const QPointer<SheetDialog>& sheet)
    {
        return sheet && !sheet->isDismissed() ? sheet.data() : nullptr;
    }
    AppWindow* ensureRecorderWindow();
    // bringToFront() that also records the window as the frontmost.
    void front(AppWindow* window);
    // Records `window`, just brought forward, as the frontmost.
    void markFrontmost(AppWindow* window);
    AppWindow* createWindow(WindowRole role, const QString& title, const QUrl& folder);
    void updateRecorderContent();
    // Sizes a window to its content and centres it on the screen that holds
    // the pointer.
    void placeCentred(AppWindow* window);
    void applyAppearance();
    void presentSheetsFromFlags();
    SheetDialog* presentSheet(const QString& title,
        const std::function<QWidget*(std::function<void()>, QWidget*)>& makeContent,
        const std::function<void()>& onDismissed);
    void terminateNow();
    void installSessionManagement();

    Environment m_env;
    AppDelegate* m_delegate = nullptr;
    // Whether the constructor installed the analytics client for captured errors.
    bool m_errorCaptureInstalled = false;
    RecorderControl* m_recorder = nullptr;
    UpdaterViewModel* m_updater = nullptr;
    MenuCommands* m_menuCommands = nullptr;
    MenuBarView* m_menuBarView = nullptr;
    // AppWindows, held as QObject: a widget announces its destruction from
    // ~QWidget, before its guards clear, and is then no longer an AppWindow.
    QList<QPointer<QObject>> m_windows;
    // The same windows, the one last brought forward first (held as QObject
    // for the same reason).
    QList<QPointer<QObject>> m_stacking;
    std::unique_ptr<TimerHandle> m_hideRecorderTimer;
    // The folder of the last take saved, until the next one starts: an alert
    // about that take goes over its editor.
    QUrl m_lastTakeFolder;
    bool m_started = false;
    bool m_recorderShowsOnboarding = false;
    // Started for a launch's folders, and no recorder window made since.
    bool m_recorderWindowDeferred = false;
    bool m_showKeyboardShortcuts = false;
    bool m_showBugReport = false;
    QPointer<SheetDialog> m_shortcutsSheet;
    QPointer<SheetDialog> m_bugReportSheet;
    QPointer<SheetDialog> m_accountSheet;
    Appearance m_desktopAppearance = Appearance::light;
    QPalette m_desktopPalette;
    bool m_quitRequested = false;
    bool m_terminating = false;
};
