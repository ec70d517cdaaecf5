// The user's desktop picture (wallpaper), per screen, as the running desktop
// shows it: GNOME's background setting (its dark picture while the desktop's
// style is dark), KDE Plasma's desktop configuration, or XFCE's backdrop.
// Other desktops, and none at all (Xvfb), have no picture.
//
// Threads: main thread. A lookup reads a small configuration file or asks
// `gsettings`, so it may block for a few milliseconds; results are not cached
// (the user may change the picture at any time).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QSizeF>
#include <QString>

// A screen as the caller's window system reports it.
struct DesktopScreen {
    QString name; // the output's name, e.g. "HDMI-1" (QScreen::name())
    QSizeF pixelSize; // geometry size × device pixel ratio
    bool primary = false;
};

class DesktopPicture {
public:
    virtual ~DesktopPicture() = default;

    // The readable image file shown on the screen named `screenName`; none
    // when the desktop shows no picture there or the file cannot be read.
    virtual std::optional<QString> picturePath(const QString& screenName) const = 0;

    // The reader for the desktop this process runs on, told by the session's
    // XDG_CURRENT_DESKTOP (read once, here): GNOME (and GNOME-based), KDE or
    // XFCE; a reader that finds nothing for any other desktop.
    static std::unique_ptr<DesktopPicture> standard();
};

// The screen whose pixel size equals `pixelSize` exactly; else the primary
// screen, else the first; null when there are no screens.
const DesktopScreen* screenForPixelSize(const std::vector<DesktopScreen>& screens, QSizeF pixelSize);

// GNOME: org.gnome.desktop.background "picture-uri", or "picture-uri-dark"
// when org.gnome.desktop.interface "color-scheme" is 'prefer-dark'. One
// picture for every screen.
class GnomeDesktopPicture final : public DesktopPicture {
public:
    // Reads one GSettings value in GVariant text form ("'file:///a.jpg'");
    // none when it cannot. The standard one runs `gsettings get`.
    using SettingsReader = std::function<std::optional<QString>(const QString& schema, const QString& key)>;
    explicit GnomeDesktopPicture(SettingsReader reader = {});
    std::optional<QString> picturePath(const QString& screenName) const override;

private:
    SettingsReader m_reader;
};

// KDE Plasma: the image wallpaper of the desktop containment on that screen in
// "plasma-org.kde.plasma.desktop-appletsrc", screens named through
// "plasmashellrc" [ScreenConnectors]. A wallpaper package (a folder) gives its
// largest image.
class KdeDesktopPicture final : public DesktopPicture {
public:
    // `configFolder`: the user's configuration folder (~/.config).
    explicit KdeDesktopPicture(QString configFolder);
    std::optional<QString> picturePath(const QString& screenName) const override;

private:
    QString m_configFolder;
};

// XFCE: "/backdrop/screen0/monitor<name>/workspace0/last-image" of the
// xfce4-desktop channel in "xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml";
// the first monitor's when none is named after the screen.
class XfceDesktopPicture final : public DesktopPicture {
public:
    explicit XfceDesktopPicture(QString configFolder);
    std::optional<QString> picturePath(const QString& screenName) const override;

private:
    QString m_configFolder;
};
