/*
 * Finds the wallpaper file by reading the desktop's own settings. The session's desktop name picks
 * one reader: GNOME goes through a replaceable settings function, KDE and XFCE parse files below a
 * configuration folder. Whatever text a reader finds ends in readableFile(), which turns it into
 * an absolute path or into nothing, so a missing tool, file or key gives an empty result rather
 * than an error. Only KDE and XFCE use the screen name, and both fall back to another screen's
 * picture when it has no match.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <QXmlStreamReader>

#include "Platform/System/DesktopPicture.h"

namespace {

class NoDesktopPicture final : public DesktopPicture {
public:
    std::optional<QString> picturePath(const QString&) const override { return std::nullopt; }
};

// A path or a file URL to a readable file; none otherwise.
std::optional<QString> readableFile(const QString& pathOrUrl)
{
    QString path = pathOrUrl.trimmed();
    if (path.isEmpty())
        return std::nullopt;
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        if (!url.isLocalFile())
            return std::nullopt;
        path = url.toLocalFile();
    }
    const QFileInfo info(path);
    // A relative path would be resolved against this process's working directory, which has
    // nothing to do with the desktop's setting, so it is refused.
    if (!info.isAbsolute() || !info.isFile() || !info.isReadable())
        return std::nullopt;
    return info.absoluteFilePath();
}

// GVariant text of a string ("'a\'b'") to the string; none for anything else.
std::optional<QString> gvariantString(const QString& text)
{
    QString value = text.trimmed();
    // GVariant text may carry a type annotation, as in "@s 'x'"; it is dropped before the quotes
    // are checked.
    if (value.startsWith(QLatin1String("@s ")))
        value = value.mid(3).trimmed();
    // A lone quote character would otherwise pass as both the opening and the closing quote.
    if (value.size() < 2)
        return std::nullopt;
    const QChar quote = value.front();
    if ((quote != '\'' && quote != '"') || value.back() != quote)
        return std::nullopt;
    QString out;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        // A backslash is skipped and the character after it is taken as it stands, so 'a\'b' gives
        // a'b. The bound keeps the closing quote from being taken as the escaped character.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        out += value[i];
    }
    return out;
}

std::optional<QString> runGsettings(const QString& schema, const QString& key)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("gsettings"), { QStringLiteral("get"), schema, key });
    // False both when the program could not start and when it is still running after two seconds.
    // The kill and short wait below then end it before the QProcess is destroyed.
    if (!process.waitForFinished(2000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(500);
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// KDE's configuration files: "[A][B]" group paths with key=value lines.
using KdeGroups = std::map<QStringList, std::map<QString, QString>>;

KdeGroups readKdeConfig(const QString& path)
{
    KdeGroups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    static const QRegularExpression part(QStringLiteral("\\[([^\\]]*)\\]"));
    QStringList current;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Each bracketed part becomes one element of the key: "[Containments][1][Wallpaper]" gives
        // a list of three. Lines ahead of the first header are filed under the empty list.
        if (line.startsWith('[')) {
            current.clear();
            for (auto it = part.globalMatch(line); it.hasNext();)
                current << it.next().captured(1);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Splits at the first '=', so a value may contain more of them; a line without a key is
        // dropped, and a repeated key keeps its last value.
        if (equals > 0)
            groups[current][line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return groups;
}

// The biggest image of a wallpaper package ("contents/images/3840x2160.png").
std::optional<QString> largestPackageImage(const QString& folder)
{
    const QDir images(QDir(folder).filePath(QStringLiteral("contents/images")));
    static const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)\\."));
    std::optional<QString> best;
    // Starts below zero so that a file whose name gives no size, counted as area 0, can still be
    // chosen when nothing better exists. On equal areas the first by name stays.
    qint64 bestArea = -1;
    for (const QFileInfo& info : images.entryInfoList(QDir::Files, QDir::Name)) {
        const auto match = size.match(info.fileName());
        const qint64 area = match.hasMatch() ? match.captured(1).toLongLong() * match.captured(2).toLongLong() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = info.absoluteFilePath();
        }
    }
    return best;
}

} // namespace

// The result points into `screens`, so it is valid only while that vector lives unchanged. Width
// and height are compared separately because QSizeF's own == is approximate.
const DesktopScreen* screenForPixelSize(const std::vector<DesktopScreen>& screens, QSizeF pixelSize)
{
    for (const DesktopScreen& screen : screens)
        if (screen.pixelSize.width() == pixelSize.width() && screen.pixelSize.height() == pixelSize.height())
            return &screen;
    for (const DesktopScreen& screen : screens)
        if (screen.primary)
            return &screen;
    return screens.empty() ? nullptr : &screens.front();
}

std::unique_ptr<DesktopPicture> DesktopPicture::standard()
{
    // The variable is a colon-separated list: "ubuntu:GNOME" becomes UBUNTU and GNOME, the first
    // is unknown and the second selects the reader. The earliest known name wins.
    const QStringList desktops
        = QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).toUpper().split(':', Qt::SkipEmptyParts);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString& desktop : desktops) {
        if (desktop == QLatin1String("GNOME") || desktop == QLatin1String("UNITY") || desktop == QLatin1String("BUDGIE")
            || desktop == QLatin1String("PANTHEON"))
            return std::make_unique<GnomeDesktopPicture>();
        if (desktop == QLatin1String("KDE"))
            return std::make_unique<KdeDesktopPicture>(config);
        if (desktop == QLatin1String("XFCE"))
            return std::make_unique<XfceDesktopPicture>(config);
    }
    return std::make_unique<NoDesktopPicture>();
}

GnomeDesktopPicture::GnomeDesktopPicture(SettingsReader reader)
    : m_reader(reader ? std::move(reader) : SettingsReader(&runGsettings))
{
}

std::optional<QString> GnomeDesktopPicture::picturePath(const QString&) const
{
    const auto stringSetting = [this](const QString& schema, const QString& key) -> std::optional<QString> {
        const std::optional<QString> text = m_reader(schema, key);
        return text ? gvariantString(*text) : std::nullopt;
    };
    const QString background = QStringLiteral("org.gnome.desktop.background");
    const std::optional<QString> scheme
        = stringSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"));
    if (scheme == QLatin1String("prefer-dark")) {
        // Only an unset or empty dark picture falls through to the light one. A dark picture that
        // is set but unreadable gives no picture at all.
        if (const auto dark = stringSetting(background, QStringLiteral("picture-uri-dark")); dark && !dark->isEmpty())
            return readableFile(*dark);
    }
    const auto light = stringSetting(background, QStringLiteral("picture-uri"));
    return light ? readableFile(*light) : std::nullopt;
}

KdeDesktopPicture::KdeDesktopPicture(QString configFolder)
    : m_configFolder(std::move(configFolder))
{
}

std::optional<QString> KdeDesktopPicture::picturePath(const QString& screenName) const
{
    const QDir config(m_configFolder);
    // Plasma numbers its screens; plasmashellrc says which output each is.
    std::optional<QString> screenId;
    const KdeGroups shell = readKdeConfig(config.filePath(QStringLiteral("plasmashellrc")));
    // Without a matching connector screenId stays empty, and the loop below can then only yield
    // its fallback.
    if (auto it = shell.find(QStringList { QStringLiteral("ScreenConnectors") }); it != shell.end())
        for (const auto& [id, connector] : it->second)
            if (connector == screenName)
                screenId = id;

    const KdeGroups applets = readKdeConfig(config.filePath(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc")));
    std::optional<QString> fallback;
    for (const auto& [group, keys] : applets) {
        // Exactly two parts means the containment itself; deeper groups such as its wallpaper
        // settings share the same prefix and are looked up by full key below.
        if (group.size() != 2 || group[0] != QLatin1String("Containments"))
            continue;
        const auto plugin = keys.find(QStringLiteral("wallpaperplugin"));
        if (plugin == keys.end() || plugin->second != QLatin1String("org.kde.image"))
            continue;
        // Panels carry no wallpaper; desktops do, one per screen and activity.
        const auto imageGroup = applets.find(QStringList { group[0], group[1], QStringLiteral("Wallpaper"),
            QStringLiteral("org.kde.image"), QStringLiteral("General") });
        if (imageGroup == applets.end())
            continue;
        const auto image = imageGroup->second.find(QStringLiteral("Image"));
        if (image == imageGroup->second.end())
            continue;
        QString path = image->second;
        if (path.startsWith(QLatin1String("file:")))
            path = QUrl(path).toLocalFile();
        // A folder is taken as a wallpaper package and an ordinary file is used directly; a
        // containment whose image cannot be found is passed over, so it never becomes the
        // fallback.
        std::optional<QString> file = QFileInfo(path).isDir() ? largestPackageImage(path) : readableFile(path);
        if (!file)
            continue;
        const auto last = keys.find(QStringLiteral("lastScreen"));
        const QString screen = last == keys.end() ? QString() : last->second;
        // A containment last shown on the wanted screen ends the search at once.
        if (screenId && screen == *screenId)
            return readableFile(*file);
        // The first usable picture is kept as the fallback until one from screen 0 replaces it.
        // Groups come in the map's text order, not file order, so "10" precedes "2".
        if (!fallback || screen == QLatin1String("0"))
            fallback = file;
    }
    return fallback ? readableFile(*fallback) : std::nullopt;
}

XfceDesktopPicture::XfceDesktopPicture(QString configFolder)
    : m_configFolder(std::move(configFolder))
{
}

std::optional<QString> XfceDesktopPicture::picturePath(const QString& screenName) const
{
    QFile file(QDir(m_configFolder).filePath(QStringLiteral("xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Property paths in document order, e.g. "/backdrop/screen0/monitorHDMI-1/workspace0/last-image".
    QXmlStreamReader xml(&file);
    // Works as a stack: each opening property pushes its name and each closing one pops it. A
    // property without a name pushes an empty string, which keeps the two in step.
    QStringList path;
    std::optional<QString> named;
    std::optional<QString> first;
    // A parse error also makes atEnd() true, so malformed XML ends the loop and whatever was found
    // before it still counts.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("property")) {
            path << xml.attributes().value(QLatin1String("name")).toString();
            const QString value = xml.attributes().value(QLatin1String("value")).toString();
            // Five names deep is the image setting itself: backdrop, screen, monitor, workspace0,
            // last-image. The screen part, path[1], is not checked.
            if (path.size() == 5 && path[0] == QLatin1String("backdrop") && path[2].startsWith(QLatin1String("monitor"))
                && path[3] == QLatin1String("workspace0") && path[4] == QLatin1String("last-image")
                && !value.isEmpty()) {
                // For "HDMI-1" this matches "monitorHDMI-1"; the first non-empty value wins.
                if (path[2] == QLatin1String("monitor") + screenName && !named)
                    named = value;
                if (!first)
                    first = value;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("property")) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    if (named)
        return readableFile(*named);
    return first ? readableFile(*first) : std::nullopt;
}
