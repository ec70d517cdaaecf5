#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <QApplication>
#include <QPointer>

#include "App/AccountControl.h"
#include "App/RecorderSceneContent.h"
#include "App/ScreenRecorderControl.h"
#include "App/UpdaterViewModel.h"
#include "App/WindowOpener.h"
#include "Assets/UserAssets.h"
#include "Platform/Capture/DisplayServer.h"
#include "Platform/System/SettingsStore.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/OnboardingView.h"
#include "RecorderUI/RecorderShell.h"
#include "RecorderUI/RecordingOverlays.h"
#include "RecorderUI/RecordingOverlaysPresenter.h"
#include "RecorderUI/RecordingView.h"
#include "Recording/Engine/LidStateMonitor.h"
#include "Recording/Engine/ScreenRecorder.h"
#include "Recording/Engine/ScreenRecorderServices.h"

namespace {

// The application's recorder, for the way out: Qt's X11 platform ends the
// process with exit(1) the moment the display goes away, from inside the
// event loop, and a recording running then is finished on the way out, kept
// as any stopped take (it is among the recordings at the next launch), and
// told on the error output, the one place left to tell it.
ScreenRecorder* g_applicationRecorder = nullptr;

void finishRecordingOnExit()
{
    ScreenRecorder* recorder = std::exchange(g_applicationRecorder, nullptr);
    if (!recorder || recorder->phase() == ScreenRecorder::Phase::idle || DisplayServer::reach())
        return;
    if (const std::optional<QString> sentence = recorder->finishAfterLostDisplay()) {
        std::fprintf(stderr, "norvella: %s\n", qUtf8Printable(*sentence));
        std::fflush(stderr);
        std::_Exit(1);
    }
}

// The shell's account as the recorder interface sees it: the account sheet is
// the shell's, shown through its flag.
class ShellAccountStatus final : public AccountStatus {
public:
    explicit ShellAccountStatus(AccountControl& account)
        : m_account(&account)
    {
        connect(&account, &AccountControl::isAuthenticatedChanged, this, &AccountStatus::isAuthenticatedChanged);
    }
    bool isAuthenticated() const override { return m_account && m_account->isAuthenticated(); }
    void showAccount() override
    {
        if (m_account)
            m_account->setShowingAccountModal(true);
    }
    void signOut() override
    {
        if (m_account)
            m_account->signOut();
    }

private:
    QPointer<AccountControl> m_account;
};

// The one recorder and everything it is made with, for the application's
// life. Members are destroyed in reverse order: the recorder goes before the
// overlays and the services it uses.
class RecorderHost final : public QObject {
public:
    RecorderHost(const RecorderSceneOptions& options, AccountControl* account, SettingsStore* settings,
        Analytics* analytics, std::shared_ptr<UserAssets> assets, QObject* parent)
        : QObject(parent)
        , m_system(SystemScreenRecorderServices::Options { options.fakeCamera })
    {
        ScreenRecorderServices services = m_system.services();
        services.overlays = &m_presenter;
        services.cameraBubble = &m_cameraBubble;
        services.analytics = analytics;
        services.recordingsFolder = options.recordingsFolder;
        services.settingsFolder = options.settingsFolder;
        if (options.setUpUnderTests)
            services.setUpAtConstruction = true;
        // "Restore Default Settings" also signs the user out.
        QPointer<AccountControl> signedIn(account);
        services.signOut = [signedIn] {
            if (signedIn)
                signedIn->signOut();
        };
        // ... shows onboarding again at the next launch ...
        services.forgetOnboarding = [settings] {
            if (settings)
                settings->remove(NorvellaApp::kHasCompletedOnboardingKey);
        };
        // ... and empties the cursor-pack and background caches (the sound
        // packs and their choices stay).
        if (assets) {
            services.clearCursorPackCache = [assets] { assets->cursorPacks().clearCache(); };
            services.clearBackgroundCache = [assets] { assets->backgrounds().clearCache(); };
        }
        // The window that holds the recorder's view, whichever view it is.
        services.orderOutRecorderWindow = [this] {
            if (m_view && m_view->window() != m_view)
                m_view->window()->hide();
        };
        m_content = services.captureContent;
        m_recorder = std::make_unique<ScreenRecorder>(services);
        m_control = std::make_unique<ScreenRecorderControl>(*m_recorder);
        static const bool finishingOnExit = std::atexit(finishRecordingOnExit) == 0;
        if (finishingOnExit)
            g_applicationRecorder = m_recorder.get();
    }

    ~RecorderHost() override
    {
        if (g_applicationRecorder == m_recorder.get())
            g_applicationRecorder = nullptr;
        m_control.reset();
        m_recorder.reset();
    }

    ScreenRecorder& recorder() { return *m_recorder; }
    RecorderControl& control() { return *m_control; }
    RecordingOverlays& overlays() { return m_overlays; }
    CaptureContent& content() { return *m_content; }
    LidStateMonitor& lid() { return *m_system.services().lidState; }
    // The view the recorder window shows now (onboarding or the bar).
    void setView(QWidget* view) { m_view = view; }

private:
    SystemScreenRecorderServices m_system;
    RecordingOverlays m_overlays;
    RecordingOverlaysPresenter m_presenter { m_overlays };
    CameraPiPOverlay m_cameraBubble;
    CaptureContent* m_content = nullptr;
    QPointer<QWidget> m_view;
    std::unique_ptr<ScreenRecorder> m_recorder;
    std::unique_ptr<ScreenRecorderControl> m_control;
};

} // namespace

void RecorderSceneContent::install(NorvellaApp::Environment& env, RecorderSceneOptions options)
{
    Q_ASSERT(env.account);
    // The factories below share the recorder that makeRecorder made.
    auto host = std::make_shared<QPointer<RecorderHost>>();
    AccountControl* account = env.account;
    SettingsStore* settings = env.settings;
    std::shared_ptr<UserAssets> assets = env.assets;
    Analytics* analytics = env.analytics;

    env.makeRecorder = [host, options, account, settings, analytics, assets](QObject* parent) -> RecorderControl* {
        *host = new RecorderHost(options, account, settings, analytics, assets, parent);
        return &(*host)->control();
    };

    env.content.onboarding = [host](RecorderControl&, AccountControl& account, WindowOpener&,
                                 std::function<void()> onComplete, QWidget* parent) -> QWidget* {
        Q_ASSERT(*host);
        auto* status = new ShellAccountStatus(account);
        auto* view = new OnboardingView((*host)->recorder(), *status, std::move(onComplete), parent);
        status->setParent(view);
        (*host)->setView(view);
        return view;
    };

    env.content.recording = [host](RecorderControl&, AccountControl& account, UpdaterViewModel* updater,
                                WindowOpener& windows, QWidget* parent) -> QWidget* {
        Q_ASSERT(*host);
        RecorderHost& recorder = **host;
        auto* status = new ShellAccountStatus(account);
        WindowOpener* shell = &windows;
        RecordingBarView::Context context;
        context.recorder = &recorder.recorder();
        context.overlays = &recorder.overlays();
        context.content = &recorder.content();
        context.account = status;
        context.lid = &recorder.lid();
        context.shell.openPreviousSession = [shell] { shell->openPreviousSession(); };
        context.shell.openMyVideos = [shell] { shell->openMyVideosWindow(); };
        context.shell.showKeyboardShortcuts = [shell] { shell->presentKeyboardShortcuts(); };
        if (updater && updater->isAvailable()) {
            QPointer<UpdaterViewModel> checker(updater);
            context.shell.checkForUpdates = [checker] {
                if (checker)
                    checker->checkForUpdates(QApplication::activeWindow());
            };
        }
        QPointer<ScreenRecorder> screen(&recorder.recorder());
        context.windowList
            = WindowPickerServices::system(recorder.content(), [screen] { return screen && screen->hasPermission(); });
        auto* view = new RecordingView(std::move(context), parent);
        status->setParent(view);
        recorder.setView(view);
        return view;
    };
}
