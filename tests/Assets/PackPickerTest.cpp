/*
 * Drives the pack pickers with simulated clicks and keys against a loopback HTTP service. Showing
 * a picker makes its catalog fetch the pack list, tiles appear when the reply arrives, and a tap
 * goes through the catalog before the ring moves and the callback runs. Replies arrive through the
 * event loop, so tests pump it with processEventsUntil before looking at the result.
 */
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/CursorPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "AssetsTestSupport.h"
#include "Compositor/CursorImageCache.h"
#include "Inspector/PackPicker.h"
#include "Platform/System/SettingsStore.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
class PackPickerTest : public ::testing::Test {
protected:
    // Each call builds a new fetcher, but settings, network manager and cursor cache are the
    // fixture's own, so catalogs made in one test see the same stored ids.
    AssetCatalogServices services()
    {
        return { &m_settings, m_home.filePath("data/Norvella"),
            AssetFetcher(&m_network, { m_service.origin(), m_service.origin() }), &m_cursors };
    }
    QByteArray url(const QByteArray& path) const { return m_service.origin().toUtf8() + path; }
    // Call this before the picker is shown, because showing it sends the request for the list.
    void clickPacks(const QByteArray& list)
    {
        m_service.on("GET", "/api/click-sound-packs", FakeHttpService::json(200, list));
    }

    // Members are destroyed in reverse order: the network manager goes before the service it talks
    // to, and the home folder, which holds the settings file, goes last.
    TestHome m_home;
    FakeHttpService m_service;
    QNetworkAccessManager m_network;
    SettingsStore m_settings { m_home.filePath("config/Norvella.conf") };
    CursorImageCache m_cursors { nullptr };
};

QStringList captions(const PackPicker& picker)
{
    QStringList list;
    // A caption on two lines comes out as "first|second", so counting bars gives the number of
    // lines less one.
    for (PackTile* tile : picker.tiles())
        list << tile->captionLines().join('|');
    return list;
}
} // namespace

TEST_F(PackPickerTest, ShowingFetchesOnceAndTheRingFollowsTheCatalog)
{
    m_service.on("GET", "/api/sound-packs",
        FakeHttpService::json(200,
            "[{\"id\":1,\"name\":\"Typewriter\",\"sounds\":[]},"
            "{\"id\":2,\"name\":\"Mechanical keyboard with very long switches\",\"sounds\":[]}]"));
    m_settings.setValue("soundPackId", 7); // not in the list: no tile carries the ring
    SoundPackCatalog catalog(services());
    std::vector<std::optional<qint64>> changes;
    std::unique_ptr<PackPicker> picker(
        makeSoundPackPicker(catalog, [&](std::optional<qint64> id) { changes.push_back(id); }));
    // Before the list arrives there is just the "None" tile, and even that has no ring because id
    // 7 is stored.
    ASSERT_EQ(picker->tiles().size(), 1);
    EXPECT_FALSE(picker->tiles()[0]->isSelected());
    picker->show();
    std::unique_ptr<PackPicker> second(makeSoundPackPicker(catalog, {}));
    second->show();
    // Three tiles are the "None" tile plus the two listed packs, so pack 1 sits at index 1.
    ASSERT_TRUE(processEventsUntil([&] { return picker->tiles().size() == 3; }));
    EXPECT_EQ(m_service.requests("GET", "/api/sound-packs").size(), 1u);
    EXPECT_EQ(second->tiles().size(), 3);
    for (PackTile* tile : picker->tiles())
        EXPECT_FALSE(tile->isSelected());
    const QStringList names = captions(*picker);
    EXPECT_EQ(names[0], "None");
    EXPECT_EQ(names[1], "Typewriter");
    EXPECT_EQ(names[2].count('|'), 1) << "two lines at most: " << names[2].toStdString();
    EXPECT_TRUE(names[2].endsWith(QChar(0x2026))) << names[2].toStdString();

    // The keyboard picks too: Space on a focused tile.
    picker->tiles()[1]->setFocus();
    QTest::keyClick(picker->tiles()[1], Qt::Key_Space);
    ASSERT_TRUE(processEventsUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (std::vector<std::optional<qint64>> { 1 }));
    EXPECT_TRUE(picker->tiles()[1]->isSelected());
    // Only the first picker got the key press; the second one's ring moves because both share the
    // catalog.
    EXPECT_TRUE(second->tiles()[1]->isSelected());

    QTest::mouseClick(picker->tiles()[0], Qt::LeftButton);
    // No wait is needed here: picking "None" reports before mouseClick returns.
    EXPECT_EQ(changes.back(), std::nullopt);
    EXPECT_TRUE(picker->tiles()[0]->isSelected());
    EXPECT_FALSE(m_settings.contains("soundPackId"));
}

TEST_F(PackPickerTest, OnlyTheLatestTapReportsAndAFailedClickPackIsNotRecorded)
{
    // A's sound has its own server so that it can be held back while the list and B's sound are
    // still answered by m_service.
    FakeHttpService slow;
    slow.on("GET", "/a.wav", FakeHttpService::Reply { 200, wavBytes(440) });
    clickPacks("[{\"id\":1,\"name\":\"A\",\"soundUrl\":\"" + slow.origin().toUtf8() + "/a.wav\"},"
        + "{\"id\":2,\"name\":\"B\",\"soundUrl\":\"" + url("/b.wav") + "\"},"
        + "{\"id\":3,\"name\":\"Broken\",\"soundUrl\":\"" + url("/missing.wav") + "\"}]");
    m_service.on("GET", "/b.wav", FakeHttpService::Reply { 200, wavBytes(880) });
    ClickSoundPackCatalog catalog(services());
    std::vector<std::optional<qint64>> changes;
    std::unique_ptr<PackPicker> picker(
        makeClickSoundPackPicker(catalog, [&](std::optional<qint64> id) { changes.push_back(id); }));
    picker->show();
    ASSERT_TRUE(processEventsUntil([&] { return picker->tiles().size() == 4; }));

    slow.hold();
    QTest::mouseClick(picker->tiles()[1], Qt::LeftButton);
    // Makes sure A's download is really under way before B is tapped; otherwise the two installs
    // might not overlap.
    ASSERT_TRUE(slow.waitForRequests(1));
    EXPECT_TRUE(picker->tiles()[1]->isBusy());
    EXPECT_FALSE(picker->tiles()[2]->isBusy());
    EXPECT_TRUE(picker->tiles()[0]->isSelected()) << "the ring stays until the catalog decides";
    QTest::mouseClick(picker->tiles()[2], Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (std::vector<std::optional<qint64>> { 2 }));
    slow.release();
    // Waits until A's file has reached the cache although B won. Checking the callback list
    // earlier would prove nothing about A's late end.
    ASSERT_TRUE(processEventsUntil(
        [&] { return !catalog.activatingPackId() && QFile::exists(catalog.packFolder(1) + "/click.wav"); }));
    EXPECT_EQ(changes, (std::vector<std::optional<qint64>> { 2 })) << "A's late end reports nothing";
    EXPECT_TRUE(picker->tiles()[2]->isSelected());

    QTest::mouseClick(picker->tiles()[3], Qt::LeftButton);
    // The failed tap does report, but with the id that is still active: the list goes from {2} to
    // {2, 2}.
    ASSERT_TRUE(processEventsUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back(), 2) << "a click pack that failed is not recorded";
    EXPECT_TRUE(picker->tiles()[2]->isSelected());
}

TEST_F(PackPickerTest, TheCursorPickerShowsPreviewsAndItsNoPackTileResetsTheCursors)
{
    m_service.on("GET", "/api/cursor-packs", FakeHttpService::json(200, "[]"));
    CursorPackCatalog catalog(services());
    // The list is empty, so the tile count stays at 1 before and after the reply. This signal is
    // what shows that the reply has come.
    QSignalSpy listed(&catalog, &PackCatalog::packsChanged);
    int changes = 0;
    std::unique_ptr<PackPicker> picker(makeCursorPackPicker(catalog, [&] { ++changes; }));
    picker->show();
    ASSERT_TRUE(processEventsUntil([&] { return listed.count() == 1; }));
    ASSERT_EQ(picker->tiles().size(), 1);
    EXPECT_EQ(captions(*picker), QStringList { "System" });
    EXPECT_TRUE(picker->tiles()[0]->isSelected());
    QTest::mouseClick(picker->tiles()[0], Qt::LeftButton);
    // The tile already has the ring, yet a second tap must report again, which gives two changes.
    QTest::mouseClick(picker->tiles()[0], Qt::LeftButton);
    EXPECT_EQ(changes, 2);
}
