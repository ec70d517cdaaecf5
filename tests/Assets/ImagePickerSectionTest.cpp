/*
 * Drives the image picker with simulated clicks and keys and checks what it writes into a plain
 * styling value and how often it reports a change. The catalog is a real one that talks to a local
 * fake service, while the desktop picture, the screen list and the file dialog are replaced by
 * fixture members. Local choices take effect within the click, but catalog images arrive through
 * the event loop, so tests wait for a condition before they check. The section works on the
 * fixture's own objects and must be destroyed before them, which holds because each test keeps it
 * in its own body.
 */
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Assets/BackgroundCatalog.h"
#include "AssetsTestSupport.h"
#include "Inspector/ImagePickerSection.h"
#include "Inspector/LabeledSlider.h"
#include "Inspector/PackPicker.h"
#include "Platform/System/FakeDesktopPicture.h"
#include "Platform/System/SettingsStore.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
// The size agrees with the 16 by 10 that the catalog entries announce.
QByteArray png(QColor color)
{
    return pngBytes(color, QSize(16, 10));
}

class ImagePickerSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray o = m_service.origin().toUtf8();
        // The second entry borrows the working thumbnail of the first, so both tiles get a
        // picture, but its full image has no reply set up. It can be clicked and will then fail to
        // download.
        m_service.on("GET", "/api/backgrounds",
            FakeHttpService::json(200,
                "[{\"id\":12,\"name\":\"Dunes\",\"tags\":[],\"imageUrl\":\"" + o + "/img/12.png\",\"thumbUrl\":\"" + o
                    + "/thumb/12\",\"width\":16,\"height\":10},"
                    + "{\"id\":13,\"name\":\"Broken\",\"tags\":[],\"imageUrl\":\"" + o
                    + "/img/missing.png\",\"thumbUrl\":\"" + o + "/thumb/12\",\"width\":16,\"height\":10}]"));
        m_service.on("GET", "/thumb/12", FakeHttpService::Reply { 200, png(Qt::blue) });
        m_service.on("GET", "/img/12.png", FakeHttpService::Reply { 200, png(Qt::green) });
        m_wallpaper = m_home.filePath("wallpaper.png");
        QFile file(m_wallpaper);
        file.open(QIODevice::WriteOnly);
        file.write(png(Qt::red));
        // Closing flushes the bytes, so the picture is complete on disk before the desktop names
        // it.
        file.close();
        m_desktop.setPicture("HDMI-1", m_wallpaper);
    }

    // Builds a section around the fixture's state. The callbacks read the members when they are
    // called, so a test can change the screens or the chosen file after the section exists.
    std::unique_ptr<ImagePickerSection> make(std::optional<QSizeF> recorded = std::nullopt)
    {
        ImagePickerSection::Services services;
        services.catalog = &m_catalog;
        services.desktopPicture = &m_desktop;
        services.screens = [this] { return m_screens; };
        services.chooseImageFile = [this](QWidget*) { return m_chosenFile; };
        // The section edits m_styling through the binding, and the callback counts applied
        // changes. That count lets tests tell "applied again" from "left alone" even when the
        // value looks the same.
        auto section = std::make_unique<ImagePickerSection>(
            Binding<ScreenStyling>::over(m_styling), recorded, [this] { ++m_applied; }, services);
        section->resize(300, 400);
        return section;
    }

    TestHome m_home;
    FakeHttpService m_service;
    QNetworkAccessManager m_network;
    // Members are initialised in the order they are declared: the settings need the home folder,
    // and the catalog below needs the settings, the network manager and the service. Keep that
    // order when adding members.
    SettingsStore m_settings { m_home.filePath("Norvella.conf") };
    BackgroundCatalog m_catalog { AssetCatalogServices { &m_settings, m_home.filePath("data/Norvella"),
        AssetFetcher(&m_network, { m_service.origin(), m_service.origin() }), nullptr } };
    FakeDesktopPicture m_desktop;
    // The main screen, marked true, stands second on purpose for the checks: code that just took
    // the first screen would give eDP-1 and fail.
    std::vector<DesktopScreen> m_screens { { "eDP-1", QSizeF(3024, 1964), false },
        { "HDMI-1", QSizeF(1920, 1080), true } };
    QString m_wallpaper;
    std::optional<QString> m_chosenFile;
    ScreenStyling m_styling;
    int m_applied = 0;
};
} // namespace

TEST_F(ImagePickerSectionTest, TheTargetScreenIsTheRecordedOneElseTheMainScreen)
{
    // The recorded size must match a screen exactly. 1512 by 982 is half of 3024 by 1964 in both
    // directions, yet it counts as no match and falls back to the main screen.
    const struct {
        std::optional<QSizeF> recorded;
        QString screen;
    } cases[] = { { QSizeF(3024, 1964), "eDP-1" }, { std::nullopt, "HDMI-1" }, { QSizeF(1512, 982), "HDMI-1" } };
    for (const auto& c : cases)
        EXPECT_EQ(make(c.recorded)->targetScreen()->name, c.screen);
    m_screens.clear();
    EXPECT_FALSE(make()->targetScreen());
}

TEST_F(ImagePickerSectionTest, TilesMarksAndNamesFollowTheChoices)
{
    auto section = make();
    section->show();
    // Three tiles are the wallpaper plus the two catalog entries. Waiting for both thumbnails as
    // well keeps later clicks from running while the first loading is still going on.
    ASSERT_TRUE(processEventsUntil([&] { return section->tiles().size() == 3 && m_catalog.thumbnails().size() == 2; }));
    EXPECT_EQ(section->tiles()[0]->objectName(), "wallpaper");
    EXPECT_EQ(section->tiles()[1]->objectName(), "remote-12");
    EXPECT_TRUE(section->clearButton()->isHidden());
    EXPECT_TRUE(section->blurSlider()->isHidden());

    QTest::mouseClick(section->tiles()[0], Qt::LeftButton);
    EXPECT_EQ(m_styling.fillImagePath, m_wallpaper.toStdString());
    EXPECT_TRUE(section->tiles()[0]->isSelected());
    EXPECT_EQ(section->currentImageName(), "Wallpaper");
    // No waiting is needed here, since the wallpaper is a local file and is applied during the
    // click.
    EXPECT_EQ(m_applied, 1);

    QTest::mouseClick(section->tiles()[1], Qt::LeftButton);
    // The image has to be fetched first, so the count reaches 2 only once the download has
    // finished.
    ASSERT_TRUE(processEventsUntil([&] { return m_applied == 2; }));
    EXPECT_TRUE(section->tiles()[1]->isSelected());
    EXPECT_FALSE(section->tiles()[0]->isSelected());
    EXPECT_EQ(section->currentImageName(), "Dunes");
    EXPECT_TRUE(section->showsPreviewRow());

    // A failed download changes nothing.
    QTest::mouseClick(section->tiles()[2], Qt::LeftButton);
    // An empty download set is also what one sees before the request starts. Asking for the
    // recorded request too makes sure that the attempt was really made and is over.
    ASSERT_TRUE(processEventsUntil(
        [&] { return m_catalog.downloading().empty() && m_service.requests("GET", "/img/missing.png").size() == 1; }));
    EXPECT_EQ(m_applied, 2);
    EXPECT_TRUE(section->tiles()[1]->isSelected());

    // The inner dot checks that only the last suffix is dropped from the shown name:
    // "Sunset.final.png" becomes "Sunset.final".
    m_chosenFile = m_home.filePath("Sunset.final.png");
    QFile::copy(m_wallpaper, *m_chosenFile);
    QTest::mouseClick(section->fromFileButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return m_applied == 3; }));
    // A file from outside the catalog belongs to no tile, so the earlier mark has to go without a
    // new one appearing.
    for (PackTile* tile : section->tiles())
        EXPECT_FALSE(tile->isSelected());
    EXPECT_EQ(section->currentImageName(), "Sunset.final");

    // The value is changed behind the section's back, so refresh() is called to make it read the
    // styling again. Starting from 40 gives the reset to 0 below something to prove.
    m_styling.imageBlurRadius = 40;
    section->refresh();
    section->clearButton()->setFocus();
    // Space works the focused button, so this covers clearing by keyboard. Clearing counts as one
    // more applied change, the fourth.
    QTest::keyClick(section->clearButton(), Qt::Key_Space);
    EXPECT_FALSE(m_styling.fillImagePath);
    EXPECT_EQ(m_styling.imageBlurRadius, 0);
    EXPECT_EQ(m_applied, 4);
    EXPECT_TRUE(section->clearButton()->isHidden());
    EXPECT_FALSE(section->showsPreviewRow());
    EXPECT_TRUE(section->blurSlider()->isHidden());
}

TEST_F(ImagePickerSectionTest, ADownloadOvertakenByALaterChoiceAppliesNothing)
{
    auto section = make();
    section->show();
    ASSERT_TRUE(processEventsUntil([&] { return section->tiles().size() == 3; }));
    // Holding the replies keeps the download of 12 in flight, which gives the test a certain
    // moment at which to make the later choice.
    m_service.hold();
    QTest::mouseClick(section->tiles()[1], Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return m_catalog.downloading().contains(12); }));
    EXPECT_TRUE(section->tiles()[1]->isBusy());
    QTest::mouseClick(section->tiles()[0], Qt::LeftButton);
    m_service.release();
    // The overtaken download must have ended before the checks, otherwise they would pass merely
    // because it had not yet had its chance to apply.
    ASSERT_TRUE(processEventsUntil([&] { return m_catalog.downloading().empty(); }));
    EXPECT_EQ(m_styling.fillImagePath, m_wallpaper.toStdString());
    // The one change is the wallpaper click. A second would mean the late download had applied
    // itself too.
    EXPECT_EQ(m_applied, 1);
}
