/*
 * Builds a lookup table from desktop entries once, then answers icon queries from memory. The
 * constructor walks the folders, parses each entry and keeps those that name an icon;
 * iconNameFor() then compares a window's class and process with that table and yields an icon
 * name. iconFromName() turns the name into a QIcon, first through the theme and then by probing
 * files. Matching relies on ids and classes having been lowered when the table was filled, since
 * the queries lower only their own side.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include "RecorderUI/Pickers/WindowListPickerIcons.h"

namespace {

// The keys of the [Desktop Entry] group that matter here.
QHash<QString, QString> readDesktopEntry(const QString& path)
{
    // A file that cannot be opened gives an empty hash, which the constructor then drops for
    // having no icon.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Each group header switches collection on or off, so an Icon or Exec line in a
            // "[Desktop Action ...]" group cannot overwrite the main one.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=" (-1) and lines with an empty key (0).
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Exact comparison leaves out localized keys such as "Icon[de]". A key that occurs twice
        // keeps its last value.
        if (key == QLatin1String("Icon") || key == QLatin1String("StartupWMClass") || key == QLatin1String("Exec")
            || key == QLatin1String("Hidden") || key == QLatin1String("Type"))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

// "env LANG=C /usr/bin/foo %U" loses "env" and "LANG=C" and gives "foo". An empty Exec gives an
// empty string.
QString programOf(const QString& exec)
{
    // The first word, without quotes or an "env VAR=value" prefix.
    QStringList words = exec.split(u' ', Qt::SkipEmptyParts);
    while (!words.isEmpty() && (words.first() == QLatin1String("env") || words.first().contains(u'=')))
        words.removeFirst();
    if (words.isEmpty())
        return {};
    QString program = words.first();
    program.remove(u'"');
    return QFileInfo(program).fileName();
}

// The exe link gives the full file name but cannot be read for processes of other users. The
// fallback, comm, is readable more widely, but Linux cuts it to 15 characters.
QString executableOf(int64_t processId)
{
    if (processId <= 0)
        return {};
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(processId)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(processId));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

} // namespace

DesktopEntryIcons::DesktopEntryIcons(const QStringList& applicationFolders)
{
    QSet<QString> seen;
    for (const QString& folder : applicationFolders) {
        QDir dir(folder);
        if (!dir.exists())
            continue;
        const QStringList files = dir.entryList({ QStringLiteral("*.desktop") }, QDir::Files, QDir::Name);
        for (const QString& fileName : files) {
            // ".desktop" has 8 characters: "org.kde.Konsole.desktop" becomes "org.kde.konsole".
            const QString id = fileName.chopped(8).toLower();
            if (seen.contains(id))
                continue;
            // The id is recorded before the entry is read, so an entry marked Hidden, or one
            // without an icon, still masks the same id in later folders.
            seen.insert(id);
            const QHash<QString, QString> values = readDesktopEntry(dir.filePath(fileName));
            if (values.value(QStringLiteral("Hidden")) == QLatin1String("true"))
                continue;
            const QString icon = values.value(QStringLiteral("Icon"));
            if (icon.isEmpty())
                continue;
            m_entries.append({ id, icon, values.value(QStringLiteral("StartupWMClass")).toLower(),
                programOf(values.value(QStringLiteral("Exec"))) });
        }
    }
}

DesktopEntryIcons& DesktopEntryIcons::shared()
{
    static DesktopEntryIcons icons(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
    return icons;
}

// Three passes from the most to the least specific evidence; a whole pass ends before the next
// begins, so a StartupWMClass match in a late entry beats a file name match in an early one. The
// empty checks matter because entries without StartupWMClass or Exec hold empty strings, which an
// empty class or executable would match.
QString DesktopEntryIcons::iconNameFor(const QString& windowClass, int64_t processId) const
{
    const QString wmClass = windowClass.toLower();
    if (!wmClass.isEmpty()) {
        for (const Entry& entry : m_entries)
            if (entry.wmClass == wmClass)
                return entry.icon;
        // The dot makes "konsole" match "org.kde.konsole" while "sole" does not.
        for (const Entry& entry : m_entries)
            if (entry.id == wmClass || entry.id.endsWith(u'.' + wmClass))
                return entry.icon;
    }
    const QString executable = executableOf(processId);
    if (!executable.isEmpty()) {
        for (const Entry& entry : m_entries)
            if (entry.program == executable)
                return entry.icon;
    }
    return {};
}

QIcon DesktopEntryIcons::iconFor(const WindowInfo& window) const
{
    return iconFromName(iconNameFor(window.applicationName, window.processId));
}

QIcon DesktopEntryIcons::iconFromName(const QString& name)
{
    if (name.isEmpty())
        return {};
    // An absolute path is final: if the file is gone the result is a null icon, with no search by
    // theme.
    if (QFileInfo(name).isAbsolute())
        return QFileInfo::exists(name) ? QIcon(name) : QIcon();
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        return themed;
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        folders << data + QStringLiteral("/pixmaps");
        // The order is the preference, as the first existing file wins: within one data folder,
        // pixmaps come before 48x48, and that before the larger and smaller sizes.
        for (const char* size : { "48x48", "64x64", "128x128", "32x32", "256x256", "scalable" })
            folders << data + QStringLiteral("/icons/hicolor/%1/apps").arg(QLatin1String(size));
    }
    for (const QString& folder : folders)
        for (const char* suffix : { ".png", ".svg", ".xpm" }) {
            const QString path = folder + u'/' + name + QLatin1String(suffix);
            if (QFileInfo::exists(path))
                return QIcon(path);
        }
    return {};
}
