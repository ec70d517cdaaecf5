// The application's menus, in every window's menu bar: "Norvella" (the
// application menu), "File", "Edit", "View", "Appearance", "Timeline" and
// "Help". The commands act on the whole application, whichever window is in
// front, and their keys work from every window.
//
// The seven editor commands ("Undo", "Redo", "Export...", "Share...", "Zoom
// In", "Zoom Out", "Fit All") post the notifications timelineUndo,
// timelineRedo, timelineExport, timelineShare, timelineZoomIn,
// timelineZoomOut and timelineFitAll on NotificationCenter::defaultCenter()
// with the user info {"window": the target editor's top-level window as
// QObject*}. The target is the active editor window; with none active nothing
// is posted. An editor observing these names must act only when
// userInfo["window"] is its own window(), so that one command never reaches
// two editors. Main thread.
#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class MenuBarView;
class NorvellaApp;
class QAction;
class QMenuBar;

class MenuCommands : public QObject {
    Q_OBJECT
public:
    struct Menu {
        QString title;
        QList<QAction*> items; // nullptr is a separator
    };

    explicit MenuCommands(NorvellaApp& app);

    // Adds the application's menus to `bar`; the actions are shared by all bars.
    void populate(QMenuBar* bar);

    // Without a desktop tray the menu-bar extra's menu becomes a "Recording"
    // menu of every window's menu bar.
    void setRecorderMenu(MenuBarView* view);

    QList<Menu> menus() const;
    // The action named `id` (its object name, e.g. "newRecording").
    QAction* action(const QString& id) const;

    // Re-reads the state the menus show (sign-in, recorder, appearance).
    void refresh();

private:
    QAction* add(const QString& id, const QString& title, std::function<void()> trigger);

    NorvellaApp& m_app;
    QList<QAction*> m_actions;
    QPointer<MenuBarView> m_recorderMenu;
    QList<QPointer<QMenuBar>> m_bars;
};
