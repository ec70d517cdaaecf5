/*
 * Creates the application's commands as single QAction objects and shares them among the menu bars
 * it fills. The constructor connects them to the application object, the recorder or a timeline
 * notification; menus() describes the layout by looking the actions up by id, and populate() turns
 * that description into real menus. Since the bars share the actions, refresh() changes an action
 * once and each bar follows. The bars are remembered so that setRecorderMenu() can fill them again
 * when the layout changes.
 */
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>

#include "App/AccountControl.h"
#include "App/MenuBarView.h"
#include "App/MenuCommands.h"
#include "App/NorvellaApp.h"
#include "App/RecorderControl.h"
#include "App/UpdaterViewModel.h"
#include "Editor/AppShortcuts.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/Ui/Icons.h"

MenuCommands::MenuCommands(NorvellaApp& app)
    : QObject(&app)
    , m_app(app)
{
    // Application menu.
    add("about", QStringLiteral("About Norvella"), [this] { m_app.showAbout(); });
    add("checkForUpdates", QStringLiteral("Check for Updates..."), [this] { m_app.checkForUpdates(); });
    add("account", QStringLiteral("Account..."), [this] { m_app.accountCommand(); });
    add("myVideos", QStringLiteral("My Videos..."), [this] {
        m_app.openMyVideosWindow();
    })->setShortcut(AppShortcuts::myVideos());
    add("logout", QStringLiteral("Logout"), [this] { m_app.signOut(); });
    // Runs the same command as "account". refresh() shows one of the two, depending on whether the
    // user is signed in.
    add("login", QStringLiteral("Login..."), [this] { m_app.accountCommand(); });
    add("restoreDefaults", QStringLiteral("Restore Default Settings"), [this] { m_app.restoreDefaultSettings(); });
    add("reportBug", QStringLiteral("Report Bug..."), [this] { m_app.setShowBugReport(true); });
    add("quit", QStringLiteral("Quit Norvella"), [this] {
        m_app.requestQuit(NorvellaApp::QuitSource::command);
    })->setShortcut(AppShortcuts::quit());

    // File.
    add("newRecording", QStringLiteral("New Recording"), [this] {
        m_app.newRecording();
    })->setShortcut(AppShortcuts::newRecording());
    add("openPreviousSession", QStringLiteral("Open Previous Session..."), [this] {
        m_app.openPreviousSession();
    })->setShortcut(AppShortcuts::openSession());
    add("export", QStringLiteral("Export..."), [this] {
        // Timeline commands are posted as notifications, so this class needs no pointer to an
        // editor window.
        m_app.postTimelineCommand(NotificationName::timelineExport);
    })->setShortcut(AppShortcuts::exportVideo());
    add("share", QStringLiteral("Share..."), [this] {
        m_app.postTimelineCommand(NotificationName::timelineShare);
    })->setShortcut(AppShortcuts::share());
    add("closeWindow", QStringLiteral("Close Window"), [this] {
        m_app.closeActiveWindow();
    })->setShortcut(AppShortcuts::closeWindow());

    // Edit.
    add("undo", QStringLiteral("Undo"), [this] {
        m_app.postTimelineCommand(NotificationName::timelineUndo);
    })->setShortcut(AppShortcuts::undo());
    add("redo", QStringLiteral("Redo"), [this] {
        m_app.postTimelineCommand(NotificationName::timelineRedo);
    })->setShortcut(AppShortcuts::redo());

    // View.
    QAction* fps = add("showFPSPreview", QStringLiteral("Show FPS Preview"), {});
    // add() got an empty trigger for this action and made no connection, because the handler below
    // needs the checked state that a plain trigger does not receive.
    fps->setCheckable(true);
    fps->setShortcut(AppShortcuts::showFPSPreview());
    // Connected to triggered and not to toggled: setChecked() in refresh() emits toggled alone, so
    // taking over the recorder's value does not write it back to the recorder.
    connect(fps, &QAction::triggered, this, [this](bool checked) {
        if (RecorderControl* recorder = m_app.recorder())
            recorder->setShowFPSPreview(checked);
    });

    // Appearance.
    for (AppearancePreference preference : AppearancePreferences::allCases()) {
        // The id is put together from the raw value. menus() asks for "appearance.system",
        // "appearance.light" and "appearance.dark", so a changed raw value must be changed there
        // too.
        add(QStringLiteral("appearance.") + AppearancePreferences::rawValue(preference),
            AppearancePreferences::displayName(preference), [this, preference] { m_app.setAppearance(preference); });
    }

    // Timeline.
    add("zoomIn", QStringLiteral("Zoom In"), [this] {
        m_app.postTimelineCommand(NotificationName::timelineZoomIn);
    })->setShortcut(AppShortcuts::zoomIn());
    add("zoomOut", QStringLiteral("Zoom Out"), [this] {
        m_app.postTimelineCommand(NotificationName::timelineZoomOut);
    })->setShortcut(AppShortcuts::zoomOut());
    add("fitAll", QStringLiteral("Fit All"), [this] {
        m_app.postTimelineCommand(NotificationName::timelineFitAll);
    })->setShortcut(AppShortcuts::fitAll());

    // Help.
    add("keyboardShortcuts", QStringLiteral("Keyboard Shortcuts"), [this] {
        m_app.setShowKeyboardShortcuts(true);
    })->setShortcut(AppShortcuts::keyboardShortcuts());
    add("faq", QStringLiteral("FAQ"), [this] { m_app.openFaq(); });
    // Same effect as "reportBug", but an action of its own with its own id, placed in the Help
    // menu.
    add("reportBugHelp", QStringLiteral("Report Bug..."), [this] { m_app.setShowBugReport(true); });

    // Has to come after the last add(). The wider context lets a key work from whichever of the
    // application's windows is active, where the default would tie it to the windows that hold the
    // action.
    for (QAction* each : std::as_const(m_actions)) {
        if (!each->shortcut().isEmpty())
            each->setShortcutContext(Qt::ApplicationShortcut);
    }

    connect(&m_app.account(), &AccountControl::isAuthenticatedChanged, this, &MenuCommands::refresh);
    connect(&m_app, &NorvellaApp::appearanceChanged, this, &MenuCommands::refresh);
    if (RecorderControl* recorder = m_app.recorder()) {
        connect(recorder, &RecorderControl::phaseChanged, this, &MenuCommands::refresh);
        connect(recorder, &RecorderControl::showFPSPreviewChanged, this, &MenuCommands::refresh);
    }
    // Needed once at the end: until it runs, both "login" and "logout" are visible and no
    // appearance is marked.
    refresh();
}

// Returns the action so that the caller can chain setShortcut(). An empty `trigger` is allowed and
// leaves the action unconnected.
QAction* MenuCommands::add(const QString& id, const QString& title, std::function<void()> trigger)
{
    auto* action = new QAction(title, this);
    action->setObjectName(id);
    // The wrapper holds its own copy of `trigger` for as long as the connection lasts and drops
    // the checked flag that the signal carries.
    if (trigger)
        connect(action, &QAction::triggered, this, [trigger] { trigger(); });
    m_actions.append(action);
    return action;
}

// Ids must be unique, as the first match wins. An unknown id gives nullptr, which menus() would
// show as a separator and refresh() would dereference, so a renamed id must be changed in each
// place that asks for it.
QAction* MenuCommands::action(const QString& id) const
{
    for (QAction* each : m_actions) {
        if (each->objectName() == id)
            return each;
    }
    return nullptr;
}

QList<MenuCommands::Menu> MenuCommands::menus() const
{
    auto a = [this](const char* id) { return action(QString::fromLatin1(id)); };
    QList<Menu> result {
        { QStringLiteral("Norvella"),
            { a("about"), a("checkForUpdates"), nullptr, a("account"), a("myVideos"), a("logout"), a("login"), nullptr,
                a("restoreDefaults"), nullptr, a("reportBug"), nullptr, a("quit") } },
        { QStringLiteral("File"),
            { a("newRecording"), a("openPreviousSession"), nullptr, a("export"), a("share"), nullptr,
                a("closeWindow") } },
        { QStringLiteral("Edit"), { a("undo"), a("redo") } },
        { QStringLiteral("View"), { a("showFPSPreview") } },
        { QStringLiteral("Appearance"), { a("appearance.system"), a("appearance.light"), a("appearance.dark") } },
        { QStringLiteral("Timeline"), { a("zoomIn"), a("zoomOut"), a("fitAll") } },
    };
    // These are the tray menu's own actions, not copies, so a text or state that
    // MenuBarView::refresh() sets shows here too. The menu comes just before Help: eight menus
    // with it, seven without.
    if (m_recorderMenu)
        result.append({ QStringLiteral("Recording"), m_recorderMenu->items() });
    result.append({ QStringLiteral("Help"), { a("keyboardShortcuts"), a("faq"), nullptr, a("reportBugHelp") } });
    return result;
}

// May be called again for the same bar: clear() empties it first, so menus do not appear twice.
// The actions belong to this object and to the recorder menu, and they survive the clearing.
void MenuCommands::populate(QMenuBar* bar)
{
    bar->clear();
    for (const Menu& spec : menus()) {
        QMenu* menu = bar->addMenu(spec.title);
        for (QAction* item : spec.items) {
            if (item)
                menu->addAction(item);
            else
                menu->addSeparator();
        }
    }
    // Besides avoiding duplicates, this check keeps the list unchanged while setRecorderMenu()
    // loops over it and calls populate() for bars already in it.
    if (!m_bars.contains(bar))
        m_bars.append(bar);
}

void MenuCommands::setRecorderMenu(MenuBarView* view)
{
    m_recorderMenu = view;
    // A bar that has been destroyed leaves a null QPointer behind. These must go before the loop,
    // because populate() uses the bar without a check.
    m_bars.removeAll(nullptr);
    for (const QPointer<QMenuBar>& bar : std::as_const(m_bars))
        populate(bar);
}

// Reads the whole state anew whichever signal called it, so the order in which signals arrive does
// not matter.
void MenuCommands::refresh()
{
    const bool signedIn = m_app.account().isAuthenticated();
    action("account")->setVisible(signedIn);
    action("myVideos")->setVisible(signedIn);
    action("logout")->setVisible(signedIn);
    action("login")->setVisible(!signedIn);

    UpdaterViewModel* updater = m_app.updater();
    action("checkForUpdates")->setVisible(updater && updater->isAvailable());

    RecorderControl* recorder = m_app.recorder();
    // Disabled without a recorder as well as while it is busy.
    action("restoreDefaults")->setEnabled(recorder && !recorder->isBusy());
    QAction* fps = action("showFPSPreview");
    fps->setChecked(recorder && recorder->showFPSPreview());

    const AppearancePreference current = m_app.appearance();
    for (AppearancePreference preference : AppearancePreferences::allCases()) {
        QAction* item = action(QStringLiteral("appearance.") + AppearancePreferences::rawValue(preference));
        // The mark is an icon, not a check state, so the previous choice has to be cleared with an
        // empty icon. The colour is read from the palette at each refresh, which lets the mark
        // follow a change of appearance.
        item->setIcon(preference == current
                ? Icons::symbol(QStringLiteral("checkmark"), QGuiApplication::palette().color(QPalette::WindowText))
                : QIcon());
        // Set per action because a platform or the application may hide icons in menus, and the
        // mark would vanish with them.
        item->setIconVisibleInMenu(true);
    }
}
