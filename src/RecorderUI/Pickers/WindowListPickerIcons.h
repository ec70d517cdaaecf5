// Application icons for the window list, from the desktop entries (.desktop
// files) of the installed applications: the entry of a window's application is
// found by its StartupWMClass, by its file name, or by the program its Exec
// line starts, compared with the window's WM_CLASS and the executable of the
// window's process. Main thread.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include "Platform/Capture/CaptureTypes.h"

class DesktopEntryIcons {
public:
    // Reads the entries of `applicationFolders` (in priority order: an entry id
    // found in an earlier folder hides later ones).
    explicit DesktopEntryIcons(const QStringList& applicationFolders);
    // The folders of the XDG data directories, read once.
    static DesktopEntryIcons& shared();

    // The Icon= value of the entry for this window's application; empty when
    // no entry matches.
    QString iconNameFor(const QString& windowClass, int64_t processId) const;
    QIcon iconFor(const WindowInfo& window) const;

    // An icon by its desktop-entry name: an absolute file, a theme icon, or a
    // file in the pixmaps folders. Null when nothing is found.
    static QIcon iconFromName(const QString& name);

private:
    struct Entry {
        QString id; // file name without ".desktop", lower case
        QString icon;
        QString wmClass; // lower case
        QString program; // Exec's program, base name
    };
    QList<Entry> m_entries;
};
