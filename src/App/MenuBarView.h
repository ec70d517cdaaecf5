// The menu-bar extra: the application's icon in the desktop's tray with a
// pull-down menu that starts and stops a recording without any window in
// front, opens a previous session, brings back the recorder window, opens
// "My Videos", checks for updates, opens the account sheet and quits.
//
// It shows two states only, chosen by whether a recording is being written:
// idle (icon "record.circle", tooltip "Norvella") and recording (a red
// "record.circle.fill", tooltip "Recording: " and the elapsed time; a tray
// cannot show text beside its icon). The menu follows the desktop's
// appearance, not the application's. Main thread.
#pragma once

#include <memory>

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>

class NorvellaApp;
class QAction;
class QMenu;
class QSystemTrayIcon;

class MenuBarView : public QObject {
    Q_OBJECT
public:
    MenuBarView(NorvellaApp& app, const QPalette& desktopPalette);
    ~MenuBarView() override;

    // Shows the icon in the desktop's tray when one exists; false otherwise.
    bool showInSystemTray();

    QMenu* menu() const { return m_menu.get(); }
    // The menu's items in order; nullptr is a separator.
    QList<QAction*> items() const;
    QAction* action(const QString& id) const;

    // The label.
    bool labelShowsRecording() const;
    QString labelSymbol() const;
    QIcon labelIcon() const;
    QString labelToolTip() const;

    void refresh();

signals:
    void labelChanged();

private:
    QAction* add(const QString& id, const QString& title);

    NorvellaApp& m_app;
    QPalette m_desktopPalette;
    std::unique_ptr<QMenu> m_menu; // the tray takes a menu without a parent window
    QList<QAction*> m_items;
    QSystemTrayIcon* m_tray = nullptr;
};
