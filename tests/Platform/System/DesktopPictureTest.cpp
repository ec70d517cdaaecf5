/*
 * Checks how a screen is picked by pixel size and how the wallpaper path is read from the settings
 * of GNOME, KDE and Xfce. Each fixture test writes its pictures into its own temporary folder; the
 * KDE and Xfce tests add configuration files there, while GNOME settings come from a lookup
 * function. A reader is then asked by connector name and must answer with the expected path, or
 * with nothing.
 */
#include <fstream>
#include <map>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/System/DesktopPicture.h"

namespace {
class DesktopPictureTest : public ::testing::Test {
protected:
    // Parent folders are made first because ofstream does not create them. The stream is a
    // temporary, so the text is flushed and closed before the path is returned. The default text
    // is no real image: the tests compare paths only.
    QString write(const QString& relative, const std::string& text = "image")
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        std::ofstream(path.toStdString()) << text;
        return path;
    }
    QString config() const { return m_dir.filePath("config"); }
    QTemporaryDir m_dir;
};
} // namespace

TEST(DesktopScreens, ThePixelSizeMatchesExactlyElseThePrimaryElseTheFirst)
{
    const std::vector<DesktopScreen> screens = {
        { "eDP-1", QSizeF(1512, 982) * 2.0, false },
        { "HDMI-1", QSizeF(1920, 1080), true },
    };
    EXPECT_EQ(screenForPixelSize(screens, QSizeF(3024, 1964))->name, "eDP-1");
    // This is the first screen's size before doubling; its pixel size is 3024x1964, so nothing
    // matches and the primary wins.
    EXPECT_EQ(screenForPixelSize(screens, QSizeF(1512, 982))->name, "HDMI-1");
    EXPECT_EQ(screenForPixelSize({ screens[0] }, QSizeF(1, 1))->name, "eDP-1");
    EXPECT_EQ(screenForPixelSize({}, QSizeF(1, 1)), nullptr);
}

TEST_F(DesktopPictureTest, GnomeTakesTheDarkPictureInTheDarkStyleAndOnlyReadableFiles)
{
    const QString light = write("light.jpg");
    const QString dark = write("dark it's.jpg");
    std::map<QString, QString> values;
    // The map is captured by reference, so settings changed below reach the same reader on its
    // next call.
    GnomeDesktopPicture gnome([&](const QString& schema, const QString& key) -> std::optional<QString> {
        auto it = values.find(schema + " " + key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    });
    EXPECT_FALSE(gnome.picturePath("any"));
    values["org.gnome.desktop.background picture-uri"] = "'file://" + light + "'";
    // The value is quoted, so the apostrophe in the file name is escaped and the reader has to
    // undo that.
    values["org.gnome.desktop.background picture-uri-dark"] = "'" + QString(dark).replace("'", "\\'") + "'";
    EXPECT_EQ(gnome.picturePath("any"), light);
    values["org.gnome.desktop.interface color-scheme"] = "'prefer-dark'";
    EXPECT_EQ(gnome.picturePath("any"), dark);
    // An empty dark entry falls back to the light picture, even in the dark style.
    values["org.gnome.desktop.background picture-uri-dark"] = "''";
    EXPECT_EQ(gnome.picturePath("any"), light);
    values["org.gnome.desktop.background picture-uri"] = "'file:///no/such/picture.jpg'";
    EXPECT_FALSE(gnome.picturePath("any"));
}

TEST_F(DesktopPictureTest, KdeFindsEachScreensDesktopThroughItsConnector)
{
    const QString first = write("walls/first.png");
    const QString second = write("walls/second.jpg");
    write("walls/Package/contents/images/1920x1080.png");
    const QString largest = write("walls/Package/contents/images/3840x2160.png");
    // Links connector to screen number: HDMI-1 is 1, which leads to the containment with
    // lastScreen=1.
    write("config/plasmashellrc", "[ScreenConnectors]\n0=eDP-1\n1=HDMI-1\n2=DP-3\n");
    // The image is given as a file URL, a plain path and a package folder with a trailing slash.
    // Containment 9 is a panel that shares screen 1 and has no wallpaper, so it must not hide the
    // desktop of HDMI-1.
    write("config/plasma-org.kde.plasma.desktop-appletsrc",
        "[Containments][1]\nlastScreen=0\nplugin=org.kde.plasma.folder\nwallpaperplugin=org.kde.image\n\n"
        "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file://"
            + first.toStdString()
            + "\n\n"
              "[Containments][2]\nlastScreen=1\nwallpaperplugin=org.kde.image\n\n"
              "[Containments][2][Wallpaper][org.kde.image][General]\nImage="
            + second.toStdString()
            + "\n\n"
              "[Containments][3]\nlastScreen=2\nwallpaperplugin=org.kde.image\n\n"
              "[Containments][3][Wallpaper][org.kde.image][General]\nImage=file://"
            + m_dir.filePath("walls/Package").toStdString()
            + "/\n\n[Containments][9]\nlastScreen=1\nplugin=org.kde.panel\n");
    KdeDesktopPicture kde(config());
    EXPECT_EQ(kde.picturePath("eDP-1"), first);
    EXPECT_EQ(kde.picturePath("HDMI-1"), second);
    EXPECT_EQ(kde.picturePath("DP-3"), largest);
    EXPECT_EQ(kde.picturePath("VGA-9"), first);
    EXPECT_FALSE(KdeDesktopPicture(m_dir.filePath("nothing")).picturePath("eDP-1"));
}

TEST_F(DesktopPictureTest, XfceTakesTheMonitorsBackdropElseTheFirst)
{
    const QString first = write("first.png");
    const QString second = write("second.png");
    // The monitor property is the word monitor followed by the connector name, and the path sits
    // in last-image one level down, under the workspace.
    write("config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
        " <property name=\"backdrop\" type=\"empty\"><property name=\"screen0\" type=\"empty\">\n"
        "  <property name=\"monitoreDP-1\" type=\"empty\"><property name=\"workspace0\" type=\"empty\">\n"
        "   <property name=\"color-style\" type=\"int\" value=\"0\"/>\n"
        "   <property name=\"last-image\" type=\"string\" value=\""
            + first.toStdString()
            + "\"/></property></property>\n"
              "  <property name=\"monitorHDMI-1\" type=\"empty\"><property name=\"workspace0\" type=\"empty\">\n"
              "   <property name=\"last-image\" type=\"string\" value=\""
            + second.toStdString() + "\"/></property></property>\n </property></property>\n</channel>\n");
    XfceDesktopPicture xfce(config());
    EXPECT_EQ(xfce.picturePath("HDMI-1"), second);
    EXPECT_EQ(xfce.picturePath("eDP-1"), first);
    EXPECT_EQ(xfce.picturePath("DP-7"), first);
}

TEST(DesktopPictureStandard, AnUnknownDesktopHasNoPicture)
{
    const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("XDG_CURRENT_DESKTOP");
    const auto picture = DesktopPicture::standard();
    // A null array means the variable was unset, which differs from empty, so an empty value is
    // put back and an unset one stays unset.
    if (!saved.isNull())
        qputenv("XDG_CURRENT_DESKTOP", saved);
    EXPECT_FALSE(picture->picturePath("screen"));
}
