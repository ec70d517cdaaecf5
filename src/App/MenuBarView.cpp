/*
 * Keeps one list of actions and offers it as the context menu of a tray icon. The constructor
 * creates the actions, fills the menu and connects the recorder's and the account's signals to
 * refresh(), which works out the changing texts, states and icon again from the application's
 * current state. The label methods ask the recorder each time and store nothing, so they can be
 * called at any moment. showInSystemTray() is a separate step: the menu and its actions exist
 * without it, and refresh() skips the icon until it has succeeded.
 */
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include "App/AccountControl.h"
#include "App/AppIcon.h"
#include "App/MenuBarView.h"
#include "App/NorvellaApp.h"
#include "App/RecorderControl.h"
#include "App/UpdaterViewModel.h"
#include "Editor/AppShortcuts.h"
#include "Platform/Ui/Icons.h"
#include "Platform/Ui/Theme.h"

MenuBarView::MenuBarView(NorvellaApp& app, const QPalette& desktopPalette)
    : QObject(&app)
    , m_app(app)
    , m_desktopPalette(desktopPalette)
    , m_menu(std::make_unique<QMenu>())
{
    // Every role set explicitly, so the application's appearance does not
    // reach this menu.
    QPalette palette = m_desktopPalette;
    palette.setResolveMask(~QPalette::ResolveMask(0));
    m_menu->setPalette(palette);

    QAction* status = add("status", QStringLiteral("Norvella"));
    status->setEnabled(false);
    // A null entry stands for a separator; the loop that fills the menu turns it into one, and
    // code that walks the list must expect it.
    m_items.append(nullptr);
    QAction* startStop = add("startStop", QStringLiteral("Start Recording"));
    connect(startStop, &QAction::triggered, this, [this] {
        // The recorder reports its own failures; the menu only starts the task.
        QPointer<RecorderControl> recorder = m_app.recorder();
        if (!recorder)
            return;
        // The state is read at the click, not taken from the item's text, so the choice between
        // stop and start rests on what the recorder says now.
        if (recorder->isRecording()) {
            // The lambda captures nothing and takes the pointer as a parameter. Parameters are
            // copied into the coroutine's frame, whereas captures would live in this temporary
            // closure, which is gone by the time the coroutine resumes. The dropped task keeps
            // running to its end.
            [](QPointer<RecorderControl> r) -> QCoro::Task<> {
                if (r)
                    co_await r->stopRecording();
            }(recorder);
        } else {
            [](QPointer<RecorderControl> r) -> QCoro::Task<> {
                if (r)
                    co_await r->startRecording();
            }(recorder);
        }
    });
    m_items.append(nullptr);
    connect(add("openSession", QStringLiteral("Open Session...")), &QAction::triggered, this,
        [this] { m_app.openPreviousSession(); });
    action("openSession")->setShortcut(AppShortcuts::openSession());
    connect(add("showNorvella", QStringLiteral("Show Norvella")), &QAction::triggered, this,
        [this] { m_app.showRecorderWindow(); });
    action("showNorvella")->setShortcut(AppShortcuts::showRecorder());
    connect(add("myVideos", QStringLiteral("My Videos...")), &QAction::triggered, this,
        [this] { m_app.openMyVideosWindow(); });
    connect(add("checkForUpdates", QStringLiteral("Check for Updates...")), &QAction::triggered, this,
        [this] { m_app.checkForUpdates(); });
    connect(add("account", QStringLiteral("Sign In...")), &QAction::triggered, this, [this] { m_app.openAccount(); });
    m_items.append(nullptr);
    connect(add("quit", QStringLiteral("Quit")), &QAction::triggered, this,
        [this] { m_app.requestQuit(NorvellaApp::QuitSource::command); });
    action("quit")->setShortcut(AppShortcuts::quit());

    // The keys are shown as in the menu; they act only while the menu is open,
    // so they never compete with the application menu's own.
    for (QAction* item : std::as_const(m_items)) {
        if (item)
            item->setShortcutContext(Qt::WidgetShortcut);
    }
    for (QAction* item : std::as_const(m_items)) {
        if (item)
            m_menu->addAction(item);
        else
            m_menu->addSeparator();
    }

    // Connected only here, so a recorder has to exist before this object is built for its changes
    // to reach the menu. Without one the menu stays in its idle state with the start item
    // disabled.
    if (RecorderControl* recorder = m_app.recorder()) {
        connect(recorder, &RecorderControl::phaseChanged, this, &MenuBarView::refresh);
        connect(recorder, &RecorderControl::elapsedTimeStringChanged, this, &MenuBarView::refresh);
        connect(recorder, &RecorderControl::hasPermissionChanged, this, &MenuBarView::refresh);
    }
    connect(&m_app.account(), &AccountControl::isAuthenticatedChanged, this, &MenuBarView::refresh);
    refresh();
}

MenuBarView::~MenuBarView()
{
    // The tray icon is a child and is deleted by the QObject base, after the member m_menu is
    // already gone. Hiding it here takes it off the desktop while its menu still exists.
    if (m_tray)
        m_tray->hide();
}

// The order of the calls is the order in the menu. The id becomes the object name, which action()
// searches for.
QAction* MenuBarView::add(const QString& id, const QString& title)
{
    auto* item = new QAction(title, this);
    item->setObjectName(id);
    m_items.append(item);
    return item;
}

QList<QAction*> MenuBarView::items() const
{
    return m_items;
}

// Gives nullptr for an unknown id. refresh() uses the results unchecked, so an id it names must be
// renamed in both places.
QAction* MenuBarView::action(const QString& id) const
{
    for (QAction* item : m_items) {
        if (item && item->objectName() == id)
            return item;
    }
    return nullptr;
}

bool MenuBarView::showInSystemTray()
{
    // A second call leaves the existing icon in place. After a false result m_tray is still null,
    // so the call can be repeated once a tray has appeared.
    if (m_tray)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu.get());
    // Sets icon and tooltip before show(), since a tray icon needs an icon to be visible.
    refresh();
    m_tray->show();
    return true;
}

// A missing recorder counts as not recording. labelToolTip() and refresh() rely on this: after a
// true result they use the recorder without another null check.
bool MenuBarView::labelShowsRecording() const
{
    const RecorderControl* recorder = m_app.recorder();
    return recorder && recorder->isRecording();
}

QString MenuBarView::labelSymbol() const
{
    return labelShowsRecording() ? QStringLiteral("record.circle.fill") : QStringLiteral("record.circle");
}

QIcon MenuBarView::labelIcon() const
{
    // The icon sits in the desktop's panel, so neither colour follows the application's
    // appearance: the red is fixed to the light variant and the idle tint comes from the desktop's
    // palette.
    const QColor tint = labelShowsRecording() ? Theme::color(QStringLiteral("systemRed"), Appearance::light)
                                              : m_desktopPalette.color(QPalette::WindowText);
    return Icons::symbol(labelSymbol(), tint);
}

QString MenuBarView::labelToolTip() const
{
    if (!labelShowsRecording())
        return QStringLiteral("Norvella");
    return QStringLiteral("Recording: ") + m_app.recorder()->elapsedTimeString();
}

void MenuBarView::refresh()
{
    const RecorderControl* recorder = m_app.recorder();
    const bool recording = labelShowsRecording();
    action("status")->setText(
        recording ? QStringLiteral("Recording: ") + recorder->elapsedTimeString() : QStringLiteral("Norvella"));
    QAction* startStop = action("startStop");
    startStop->setText(recording ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording"));
    // A running recording can be stopped even if the permission has gone meanwhile; starting one
    // needs both a recorder and its permission.
    startStop->setEnabled(recording || (recorder && recorder->hasPermission()));
    const UpdaterViewModel* updater = m_app.updater();
    action("checkForUpdates")->setVisible(updater && updater->isAvailable());
    action("account")->setText(
        m_app.account().isAuthenticated() ? QStringLiteral("Account...") : QStringLiteral("Sign In..."));
    if (m_tray) {
        // The application's icon stands in when the label's symbol cannot be drawn.
        const QIcon icon = labelIcon();
        m_tray->setIcon(icon.isNull() ? AppIcon::icon() : icon);
        m_tray->setToolTip(labelToolTip());
    }
    // Sent on each refresh, even when nothing differs. During a recording that means at each
    // change of the elapsed time.
    emit labelChanged();
}
