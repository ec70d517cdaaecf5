#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QSessionManager>
#include <QStringDecoder>

#include "App/AccountControl.h"
#include "App/AppIcon.h"
#include "App/CloudSceneContent.h"
#include "App/EditorSceneContent.h"
#include "App/KeyboardShortcutsView.h"
#include "App/LaunchArguments.h"
#include "App/MenuBarView.h"
#include "App/MenuCommands.h"
#include "App/NorvellaApp.h"
#include "App/RecorderControl.h"
#include "App/RecorderSceneContent.h"
#include "App/SheetDialog.h"
#include "App/UpdaterViewModel.h"
#include "App/WidgetDialogPresenter.h"
#include "App/WindowCascade.h"
#include "Assets/UserAssets.h"
#include "Auth/AuthManager.h"
#include "Compositor/CursorImageCache.h"
#include "Platform/Capture/XcursorTheme.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/DesktopPicture.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/MainThread.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SecretStore.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/System/TestHarness.h"
#include "Platform/Ui/DialogPresenter.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/WindowPlacement.h"

namespace {

QUrl normalizedFolder(const QUrl& folder)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QUrl::fromLocalFile(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical);
}

} // namespace

NorvellaApp::Environment NorvellaApp::Environment::standard(SettingsStore& settings)
{
    Environment env;
    env.settings = &settings;
    env.underTestHarness = TestHarness::isRunningUnderTests();
    // The sender belongs to the application object: nothing reports while
    // that object's children are deleted.
    static NullAnalytics silent;
    env.analytics = env.underTestHarness ? &silent : Analytics::makeConfigured(QCoreApplication::instance());
    env.timers = &TimerSource::system();
    env.clock = &Clock::system();
    env.dialogs = std::make_shared<WidgetDialogPresenter>();
    env.origins = ServiceOrigins::fromSettings(*env.settings);
    env.updateFeed = UpdaterViewModel::configuredFeed();
    env.openExternalUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    env.terminate = [] { QCoreApplication::exit(0); };
    // The process-wide account and the one network manager of the main
    // thread live as long as the application object.
    static KeychainSecretStore secrets;
    auto* network = new QNetworkAccessManager(QCoreApplication::instance());
    env.network = network;
    // Previews and exports draw the recorded cursor with the desktop's cursor theme.
    env.cursorImages = std::make_shared<CursorImageCache>(XcursorTheme::fromDesktop());
    env.desktopPicture = DesktopPicture::standard();
    env.assets
        = std::make_shared<UserAssets>(AssetCatalogServices::forUser(*env.settings, network, env.cursorImages.get()));
    AuthManager::Services auth;
    auth.secrets = &secrets;
    auth.network = network;
    auth.origins = env.origins;
    auth.openUrl = env.openExternalUrl;
    auth.clock = env.clock;
    auth.analytics = env.analytics;
    env.account = new AuthManager(std::move(auth), QCoreApplication::instance());
    env.content = SceneContent::placeholders();
    CloudSceneContent::install(env, *network);
    RecorderSceneContent::install(env);
    EditorSceneContent::install(env, EditorSceneContent::standardSlots(env));
    return env;
}

NorvellaApp::NorvellaApp(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    Q_ASSERT(m_env.settings && m_env.timers && m_env.dialogs && m_env.account && m_env.makeRecorder);
    QCoreApplication::setOrganizationName(QStringLiteral("Norvella"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvella"));
    QCoreApplication::setApplicationVersion(UpdaterViewModel::currentVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("norvella"));
    // Every window, dialog and panel created from here on shows the icon.
    QGuiApplication::setWindowIcon(AppIcon::icon());

    m_delegate = new AppDelegate(*m_env.dialogs, this);
    connect(m_delegate, &AppDelegate::terminationMayProceed, this, [this] {
        if (m_quitRequested)
            terminateNow();
    });

    // The desktop's own look, before any appearance of ours replaces it.
    m_desktopPalette = QGuiApplication::palette();
    m_desktopAppearance = Theme::systemAppearance();

    connect(m_env.settings, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == AppearancePreferences::kSettingsKey) {
            applyAppearance();
            emit appearanceChanged();
        } else if (key == kHasCompletedOnboardingKey) {
            updateRecorderContent();
        }
    });

    if (m_env.underTestHarness)
        return;
    if (m_env.analytics) {
        setErrorCaptureClient(m_env.analytics);
        m_errorCaptureInstalled = true;
        m_env.analytics->capture(QStringLiteral("app_started"));
    }
    postToMain(this, [this] { restoreSignIn(*m_env.account); });
}

NorvellaApp::~NorvellaApp()
{
    m_hideRecorderTimer.reset();
    // Each deletion updates m_windows: delete from a copy.
    const QList<QPointer<QObject>> windows = std::exchange(m_windows, {});
    for (const QPointer<QObject>& window : windows)
        delete window.data();
    delete m_menuBarView;
    m_menuBarView = nullptr;
    if (m_errorCaptureInstalled)
        setErrorCaptureClient(nullptr);
}

QCoro::Task<> NorvellaApp::restoreSignIn(AccountControl& account)
{
    QPointer<AccountControl> guarded(&account);
    const std::optional<QByteArray> token = co_await account.loadFromKeychain(kSessionTokenKey);
    if (!guarded)
        co_return;
    if (token) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        [[maybe_unused]] const QString text = decoder.decode(*token);
        if (!decoder.hasError()) {
            account.checkAuth();
            co_return;
        }
    }
    account.setIsAuthenticated(false);
}

void NorvellaApp::start(StartShowing showing)
{
    if (m_started)
        return;
    m_started = true;
    Fonts::registerBundledFonts();
    // The interface is laid out in logical pixels: the system font at 13 px.
    QFont font = Fonts::systemFont(13);
    font.setPixelSize(13);
    QApplication::setFont(font);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Closing the last window is the delegate's decision, not Qt's.
        app->setQuitOnLastWindowClosed(false);
        connect(app, &QGuiApplication::lastWindowClosed, this, &NorvellaApp::lastWindowClosed);
    }
    installSessionManagement();

    m_recorder = m_env.makeRecorder(this);
    m_delegate->setRecorder(m_recorder);
    // A saved recording opens its editor whichever view the recorder window
    // shows, and even when that window has been closed.
    connect(m_recorder, &RecorderControl::completedSessionFolderChanged, this, &NorvellaApp::openCompletedSession);
    // A take that starts is the one any later alert is about.
    connect(m_recorder, &RecorderControl::phaseChanged, this, [this] {
        if (m_recorder->phase() == RecorderControl::Phase::countingDown)
            m_lastTakeFolder.clear();
    });
    // After the recorder's own work is done (queued): the alert waits for an
    // answer, and the recording that failed must not wait on it.
    connect(
        m_recorder, &RecorderControl::recordingFailed, this, &NorvellaApp::showRecordingFailure, Qt::QueuedConnection);

    if (m_env.network) {
        m_updater = new UpdaterViewModel(*m_env.network, m_env.updateFeed, UpdaterViewModel::currentVersion(),
            *m_env.dialogs, m_env.openExternalUrl, this);
    }

    connect(m_env.account, &AccountControl::showingAccountModalChanged, this, &NorvellaApp::presentSheetsFromFlags);

    applyAppearance();
    m_menuCommands = new MenuCommands(*this);
    m_menuBarView = new MenuBarView(*this, m_desktopPalette);
    if (!(m_env.useSystemTray && m_menuBarView->showInSystemTray()))
        m_menuCommands->setRecorderMenu(m_menuBarView);

    if (showing == StartShowing::recorderWindow)
        ensureRecorderWindow()->show();
    else
        m_recorderWindowDeferred = true;
    presentSheetsFromFlags();
}

// MARK: - Windows

QList<AppWindow*> NorvellaApp::windows() const
{
    QList<AppWindow*> result;
    for (const QPointer<QObject>& window : m_windows) {
        if (window)
            result.append(static_cast<AppWindow*>(window.data()));
    }
    return result;
}

QList<AppWindow*> NorvellaApp::windowsFrontToBack() const
{
    QList<AppWindow*> result;
    for (const QPointer<QObject>& window : m_stacking) {
        if (window)
            result.append(static_cast<AppWindow*>(window.data()));
    }
    return result;
}

void NorvellaApp::front(AppWindow* window)
{
    if (!window)
        return;
    bringToFront(window);
    markFrontmost(window);
}

void NorvellaApp::markFrontmost(AppWindow* window)
{
    const auto at = std::find_if(m_stacking.begin(), m_stacking.end(),
        [window](const QPointer<QObject>& each) { return each.data() == window; });
    if (at != m_stacking.end())
        m_stacking.move(std::distance(m_stacking.begin(), at), 0);
}

AppWindow* NorvellaApp::recorderWindow() const
{
    for (AppWindow* window : windows()) {
        if (window->role() == WindowRole::recorder)
            return window;
    }
    return nullptr;
}

QList<AppWindow*> NorvellaApp::editorWindows() const
{
    QList<AppWindow*> result;
    for (AppWindow* window : windows()) {
        if (window->role() == WindowRole::editor)
            result.append(window);
    }
    return result;
}

AppWindow* NorvellaApp::myVideosWindow() const
{
    for (AppWindow* window : windows()) {
        if (window->role() == WindowRole::myVideos)
            return window;
    }
    return nullptr;
}

AppWindow* NorvellaApp::editorWindowFor(const QUrl& sessionFolder) const
{
    const QUrl key = normalizedFolder(sessionFolder);
    for (AppWindow* window : editorWindows()) {
        if (window->sessionFolder() == key)
            return window;
    }
    return nullptr;
}

AppWindow* NorvellaApp::activeEditorWindow() const
{
    auto* window = qobject_cast<AppWindow*>(QApplication::activeWindow());
    return window && window->role() == WindowRole::editor ? window : nullptr;
}

AppWindow* NorvellaApp::createWindow(WindowRole role, const QString& title, const QUrl& folder)
{
    auto* window = new AppWindow(role, title, folder);
    if (m_menuCommands) {
        m_menuCommands->populate(window->menuBar());
        // Only an editor window has room for the menu bar; the recorder's
        // onboarding and bar and "My Videos" show none, and the menus' keys
        // keep working from them.
        if (role != WindowRole::editor) {
            window->menuWidget()->hide();
            for (const MenuCommands::Menu& menu : m_menuCommands->menus())
                for (QAction* item : menu.items)
                    if (item)
                        window->addAction(item);
        }
    }
    m_windows.append(window);
    // A window that is mapped goes on top of the others.
    m_stacking.prepend(window);
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        // Its guard is not cleared yet: take it out by address, so that no
        // listener of windowsChanged finds the half-destroyed window.
        const auto isGone = [gone](const QPointer<QObject>& w) { return !w || w.data() == gone; };
        m_windows.removeIf(isGone);
        m_stacking.removeIf(isGone);
        emit windowsChanged();
    });
    emit windowsChanged();
    return window;
}

AppWindow* NorvellaApp::ensureRecorderWindow()
{
    if (AppWindow* window = recorderWindow())
        return window;
    m_recorderWindowDeferred = false;
    AppWindow* window = createWindow(WindowRole::recorder, QStringLiteral("Norvella"), {});
    // The window takes its content's size, about its centre: the bar stays
    // centred as a device switched on or off changes its width.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->setKeepsCentreOnResize(true);
    m_recorderShowsOnboarding = !hasCompletedOnboarding() && !m_env.underTestHarness;
    updateRecorderContent();
    // Centred once it has its first size: the onboarding reads the devices
    // as it is shown and takes their rows' height then.
    connect(window, &AppWindow::appeared, this, [this, window] { placeCentred(window); });
    // Sheets belong to the recorder window: a window opened again takes over
    // any whose flag is still set.
    postToMain(this, [this] { presentSheetsFromFlags(); });
    return window;
}

bool NorvellaApp::hasCompletedOnboarding() const
{
    return m_env.settings->boolValue(kHasCompletedOnboardingKey, false);
}

void NorvellaApp::updateRecorderContent()
{
    AppWindow* window = recorderWindow();
    if (!window || !m_recorder)
        return;
    const bool onboarding = !hasCompletedOnboarding() && !m_env.underTestHarness;
    if (window->content() && onboarding == m_recorderShowsOnboarding)
        return;
    m_recorderShowsOnboarding = onboarding;
    QWidget* content = nullptr;
    if (onboarding) {
        content = m_env.content.onboarding(
            *m_recorder, *m_env.account, *this, [this] { m_env.settings->setValue(kHasCompletedOnboardingKey, true); },
            window);
    } else {
        content = m_env.content.recording(*m_recorder, *m_env.account, m_updater, *this, window);
    }
    const bool replacing = window->content() != nullptr;
    window->setContent(content);
    // The bar that follows the onboarding is a window of another size: it
    // opens centred as well, not at the onboarding's corner. The new content
    // is shown first (a shown window would show it a turn later), so that
    // the window takes its size.
    if (replacing) {
        content->show();
        placeCentred(window);
    }
}

void NorvellaApp::placeCentred(AppWindow* window)
{
    window->adjustSize();
    window->move(WindowPlacement::centredOnPointerScreen(window->size()));
}

void NorvellaApp::openEditorWindow(const QUrl& sessionFolder)
{
    if (!m_started || sessionFolder.isEmpty())
        return;
    if (AppWindow* existing = editorWindowFor(sessionFolder)) {
        front(existing);
        return;
    }
    const QUrl folder = normalizedFolder(sessionFolder);
    AppWindow* window = createWindow(WindowRole::editor, QStringLiteral("Timeline"), folder);
    connect(window, &AppWindow::appeared, this, [this, window] { editorWindowAppeared(window); });
    window->setContent(m_env.content.timeline(folder, *m_recorder, *this, window));
    QSize size = window->sizeHint().expandedTo(QSize(1200, 760));
    // On the screen that holds the pointer, stepping from the editor windows
    // already open there.
    if (const QScreen* screen = WindowPlacement::screenWithPointer()) {
        size = size.boundedTo(screen->availableSize());
        QList<QRect> open;
        for (AppWindow* other : editorWindows())
            if (other != window && other->isVisible() && !other->isMinimized()
                && screen->geometry().intersects(other->frameGeometry()))
                open.append(other->frameGeometry());
        window->move(WindowCascade::position(open, size, screen->availableGeometry()));
    }
    window->resize(size);
    front(window);
}

void NorvellaApp::openMyVideosWindow()
{
    if (!m_started)
        return;
    AppWindow* window = myVideosWindow();
    if (!window) {
        window = createWindow(WindowRole::myVideos, QStringLiteral("My Videos"), {});
        window->layout()->setSizeConstraint(QLayout::SetFixedSize);
        window->setContent(m_env.content.myVideos(*m_env.account, window));
        connect(window, &AppWindow::appeared, this, [this, window] { placeCentred(window); });
    }
    front(window);
}

void NorvellaApp::newRecording()
{
    if (!m_started)
        return;
    // While a recording starts, runs or is being saved, its capture target,
    // camera and microphone belong to it: only bring the window back.
    const bool busy = m_recorder->isBusy();
    if (!busy)
        m_recorder->resetCaptureMode();
    front(ensureRecorderWindow());
    if (busy)
        return;
    if (m_recorder->recordCamera())
        m_recorder->startCameraPreview();
    m_recorder->stopMicLevelMeter();
    m_recorder->startMicLevelMeter();
    [](QPointer<RecorderControl> recorder) -> QCoro::Task<> {
        if (recorder)
            co_await recorder->checkPermissions();
    }(m_recorder);
}

void NorvellaApp::showRecorderWindow()
{
    if (!m_started)
        return;
    front(ensureRecorderWindow());
    if (m_recorder->isBusy())
        return;
    if (m_recorder->recordCamera())
        m_recorder->startCameraPreview();
    m_recorder->stopMicLevelMeter();
    m_recorder->startMicLevelMeter();
}

void NorvellaApp::frontRecorderWindow()
{
    if (m_started)
        front(ensureRecorderWindow());
}

void NorvellaApp::openAccount()
{
    frontRecorderWindow();
    m_env.account->setShowingAccountModal(true);
}

void NorvellaApp::accountCommand()
{
    newRecording();
    m_env.account->setShowingAccountModal(true);
}

void NorvellaApp::openCompletedSession(const QUrl& folder)
{
    if (folder.isEmpty())
        return;
    m_lastTakeFolder = folder;
    openEditorWindow(folder);
    // One pending hide is enough: a later one does the same work.
    m_hideRecorderTimer
        = m_env.timers->start(kHideRecorderDelaySeconds, false, [this] { hideRecorderAndFrontEditor(); });
}

void NorvellaApp::hideRecorderAndFrontEditor()
{
    for (AppWindow* window : windows()) {
        if (window->role() == WindowRole::recorder && window->isVisible())
            window->hide();
    }
    // The editor brought forward last, the one the stop just opened, stays in
    // front: not the oldest one.
    for (AppWindow* window : windowsFrontToBack()) {
        if (window->role() == WindowRole::editor && window->isVisible()) {
            front(window);
            break;
        }
    }
}

void NorvellaApp::editorWindowAppeared(AppWindow* window)
{
    for (AppWindow* each : windows()) {
        if (each->role() == WindowRole::recorder)
            each->hide();
    }
    // The editor of the session just saved takes it over (the stop publishes
    // the folder before it returns). Any other editor opened while a recording
    // starts, runs or is being saved leaves the recording's camera bubble and
    // the hand-over fields alone.
    const QUrl completed = m_recorder ? m_recorder->completedSessionFolder() : QUrl();
    const bool takesOver = !completed.isEmpty() && normalizedFolder(completed) == window->sessionFolder();
    if (m_recorder && (takesOver || !m_recorder->isBusy())) {
        m_recorder->stopCameraPreview();
        m_recorder->clearCompletedSession();
    }
    postToMain(this, [this] { frontEditorWindows(); });
}

void NorvellaApp::frontEditorWindows()
{
    // Back to front, so that they keep their order among themselves and the
    // frontmost one ends frontmost and key.
    QList<AppWindow*> editors;
    for (AppWindow* window : windowsFrontToBack())
        if (window->role() == WindowRole::editor)
            editors.prepend(window);
    for (AppWindow* window : editors)
        front(window);
}

void NorvellaApp::openPreviousSession()
{
    postToMain(this, [this] { presentOpenSessionPanel(); });
}

void NorvellaApp::presentOpenSessionPanel()
{
    const std::optional<QString> folder = m_env.dialogs->chooseFolder(
        QStringLiteral("Select a Norvella session folder"), Paths::recordingsFolder(), QApplication::activeWindow());
    if (!folder || folder->isEmpty())
        return;
    openSessionFolder(*folder);
}

void NorvellaApp::openSessionFolder(const QString& folder)
{
    const std::optional<QString> invalid = LaunchArguments::whyNotASessionFolder(folder);
    if (!invalid) {
        openEditorWindow(QUrl::fromLocalFile(folder));
        return;
    }
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = QStringLiteral("Invalid Session Folder");
    alert.informativeText = *invalid;
    // Over the recorder window, which stays above other windows, when none
    // is active (a launch's own folder, a later launch's).
    QWidget* parent = QApplication::activeWindow();
    if (AppWindow* recorder = recorderWindow(); !parent && recorder && recorder->isVisible())
        parent = recorder;
    m_env.dialogs->runAlert(alert, parent);
}

// MARK: - Sheets

void NorvellaApp::setShowKeyboardShortcuts(bool show)
{
    if (m_showKeyboardShortcuts == show)
        return;
    m_showKeyboardShortcuts = show;
    presentSheetsFromFlags();
}

void NorvellaApp::setShowBugReport(bool show)
{
    if (m_showBugReport == show)
        return;
    m_showBugReport = show;
    presentSheetsFromFlags();
}

SheetDialog* NorvellaApp::presentSheet(const QString& title,
    const std::function<QWidget*(std::function<void()>, QWidget*)>& makeContent,
    const std::function<void()>& onDismissed)
{
    // The sheets belong to the recorder window, even while it is hidden.
    AppWindow* window = ensureRecorderWindow();
    auto* sheet = new SheetDialog(window, title, makeContent);
    connect(sheet, &SheetDialog::dismissed, this, onDismissed);
    sheet->open();
    return sheet;
}

void NorvellaApp::presentSheetsFromFlags()
{
    if (!m_started)
        return;
    auto sync = [this](bool wanted, QPointer<SheetDialog>& sheet, auto&& present) {
        // A dismissed sheet waits for deletion: it no longer counts.
        const bool showing = sheet && !sheet->isDismissed();
        if (wanted && !showing)
            sheet = present();
        else if (!wanted && showing)
            sheet->dismiss();
    };
    sync(m_env.account->showingAccountModal(), m_accountSheet, [this] {
        return presentSheet(
            QStringLiteral("Account"),
            [this](std::function<void()> dismiss, QWidget* parent) {
                return m_env.content.accountSheet(*m_env.account, std::move(dismiss), parent);
            },
            [this] { m_env.account->setShowingAccountModal(false); });
    });
    sync(m_showKeyboardShortcuts, m_shortcutsSheet, [this] {
        return presentSheet(
            QStringLiteral("Keyboard Shortcuts"),
            [](std::function<void()> dismiss, QWidget* parent) {
                return new KeyboardShortcutsView(std::move(dismiss), parent);
            },
            [this] { setShowKeyboardShortcuts(false); });
    });
    sync(m_showBugReport, m_bugReportSheet, [this] {
        return presentSheet(
            QStringLiteral("Report Bug"),
            [this](std::function<void()> dismiss, QWidget* parent) {
                return m_env.content.bugReportSheet(*m_env.account, std::move(dismiss), parent);
            },
            [this] { setShowBugReport(false); });
    });
}

// MARK: - Appearance

AppearancePreference NorvellaApp::appearance() const
{
    return AppearancePreferences::fromStored(
        m_env.settings->stringValue(AppearancePreferences::kSettingsKey, QStringLiteral("system")));
}

void NorvellaApp::setAppearance(AppearancePreference preference)
{
    m_env.settings->setValue(AppearancePreferences::kSettingsKey, AppearancePreferences::rawValue(preference));
}

Appearance NorvellaApp::appearanceInEffect() const
{
    switch (appearance()) {
    case AppearancePreference::light:
        return Appearance::light;
    case AppearancePreference::dark:
        return Appearance::dark;
    case AppearancePreference::system:
        break;
    }
    return m_desktopAppearance;
}

void NorvellaApp::applyAppearance()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    Theme::apply(appearanceInEffect());
}

// MARK: - Commands

void NorvellaApp::postTimelineCommand(const QString& name)
{
    // Only the editor the user is working in acts on the command; observers
    // compare the "window" entry with their own top-level window.
    AppWindow* target = activeEditorWindow();
    if (!target)
        return;
    NotificationCenter::defaultCenter().post(
        name, { { QStringLiteral("window"), QVariant::fromValue<QObject*>(target) } });
}

void NorvellaApp::restoreDefaultSettings()
{
    // Resetting the sources while a recording starts, runs or is being saved
    // would change what the stop writes into "session.json".
    if (!m_recorder || m_recorder->isBusy())
        return;
    m_recorder->restoreDefaultSettings();
}

void NorvellaApp::signOut()
{
    m_env.account->signOut();
}

void NorvellaApp::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates(QApplication::activeWindow());
}

void NorvellaApp::openFaq()
{
    if (m_env.openExternalUrl)
        m_env.openExternalUrl(m_env.origins.faqUrl());
}

void NorvellaApp::showRecordingFailure(const QString& headline, const QString& detail)
{
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = headline;
    alert.informativeText = detail;
    // An alert about a saved take belongs to that take's editor: brought
    // forward first, so that the alert maps above it, and made its parent, so
    // that whatever brings the editor forward later (the recorder's hiding,
    // a click, a window manager keeping transients over their parent) brings
    // the alert above it and gives it the keyboard. Over the hidden recorder
    // window it would end under the editor, which then ignores every key.
    QWidget* over = QApplication::activeWindow();
    if (AppWindow* editor = m_lastTakeFolder.isEmpty() ? nullptr : editorWindowFor(m_lastTakeFolder)) {
        front(editor);
        over = editor;
    }
    m_env.dialogs->runAlert(alert, over);
}

void NorvellaApp::showAbout()
{
    AlertRequest alert;
    alert.message = QStringLiteral("Norvella");
    alert.informativeText = QStringLiteral("Version %1").arg(UpdaterViewModel::currentVersion());
    m_env.dialogs->runAlert(alert, QApplication::activeWindow());
}

void NorvellaApp::closeActiveWindow()
{
    if (QWidget* window = QApplication::activeWindow())
        window->close();
}

// MARK: - Launches

void NorvellaApp::handleLaunchArguments(const QStringList& arguments, LaunchOrigin origin)
{
    const LaunchRequest request = LaunchArguments::parse(arguments);
    if (request.isEmpty()) {
        if (origin == LaunchOrigin::laterLaunch)
            reopen();
        return;
    }
    for (const QUrl& url : request.callbackUrls)
        handleOpenUrl(url);
    for (const QString& path : request.paths)
        openSessionFolder(path);
}

void NorvellaApp::handleOpenUrl(const QUrl& url)
{
    // The URL carries the sign-in token: it is handed on, never logged.
    if (url.scheme() != QLatin1String("norvella"))
        return;
    m_env.account->handleCallback(url);
}

void NorvellaApp::reopen()
{
    if (!m_started)
        return;
    // A launch that opened folders made no recorder window: it is made now
    // and comes forward, as the one made at the start would have.
    if (m_recorderWindowDeferred) {
        front(ensureRecorderWindow());
        return;
    }
    // In the order the windows were made, the recorder window first, not
    // front to back: a launch while editors are open brings the recording bar
    // back, which the open editors hid.
    const QList<AppWindow*> made = windows();
    QList<QWidget*> candidates;
    for (AppWindow* window : made)
        candidates.append(window);
    if (m_delegate->applicationShouldHandleReopen(candidates))
        front(ensureRecorderWindow());
    else
        markFrontmost(made.first());
}

// MARK: - Quitting

void NorvellaApp::requestQuit(QuitSource source)
{
    if (m_terminating)
        return;
    const auto interaction = source == QuitSource::terminationSignal ? AppDelegate::Interaction::notAllowed
                                                                     : AppDelegate::Interaction::allowed;
    switch (m_delegate->applicationShouldTerminate(interaction, recorderWindow())) {
    case AppDelegate::TerminateReply::terminateNow:
        terminateNow();
        break;
    case AppDelegate::TerminateReply::cancel:
        break;
    case AppDelegate::TerminateReply::terminateLater:
        m_quitRequested = true;
        if (!m_delegate->isTerminationPending())
            terminateNow();
        break;
    }
}

void NorvellaApp::lastWindowClosed()
{
    if (m_delegate->applicationShouldTerminateAfterLastWindowClosed())
        requestQuit(QuitSource::lastWindowClosed);
}

void NorvellaApp::terminateNow()
{
    if (m_terminating)
        return;
    m_terminating = true;
    if (m_env.terminate)
        m_env.terminate();
}

void NorvellaApp::installSessionManagement()
{
#ifndef QT_NO_SESSIONMANAGER
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Logging out goes through the same quit decision. The session manager
    // waits while this handler runs, so a recording is stopped and saved
    // before the session ends; "Cancel" cancels the logout.
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        const bool interactive = manager.allowsInteraction();
        const auto reply = m_delegate->applicationShouldTerminate(
            interactive ? AppDelegate::Interaction::allowed : AppDelegate::Interaction::notAllowed, recorderWindow());
        if (interactive)
            manager.release();
        if (reply == AppDelegate::TerminateReply::cancel) {
            manager.cancel();
            return;
        }
        if (reply == AppDelegate::TerminateReply::terminateLater && m_delegate->isTerminationPending()) {
            QEventLoop loop;
            connect(m_delegate, &AppDelegate::terminationMayProceed, &loop, &QEventLoop::quit);
            loop.exec();
        }
    });
#endif
}
