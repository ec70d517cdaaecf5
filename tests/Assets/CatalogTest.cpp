/*
 * Checks the catalogs of backgrounds, click sounds, sound packs and cursor packs against a fake
 * HTTP service, with the settings and the cache inside a test home. A test sets the service's
 * answers, builds a catalog from services(), drives it, then compares the catalog's state, the
 * files in the cache and the requests the service has seen. Catalogs built in one test share
 * settings, network and cache folder, so a second one stands for a new start of the application.
 * Calls that return a task are awaited with QCoro::waitFor(); the others need a polled condition,
 * because their replies arrive through the event loop.
 */
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include "Assets/BackgroundCatalog.h"
#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/CursorPackCatalog.h"
#include "Assets/SoundPackCatalog.h"
#include "AssetsTestSupport.h"
#include "Compositor/CursorImageCache.h"
#include "Platform/System/SettingsStore.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {

QByteArray png(QColor color = Qt::red)
{
    return pngBytes(color);
}

// A file that cannot be opened reads as empty, so comparing the result with a body that has bytes
// also proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Every file under `root`, relative to it.
QStringList filesUnder(const QString& root)
{
    // Hidden is part of the filter so that a file written into a dot folder is found too. Folders
    // without files leave no trace in the result.
    QStringList files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, and the tests compare the whole list with a fixed one.
    files.sort();
    return files;
}

// The member order matters: m_settings takes its path from m_home while it is constructed, and
// m_network is destroyed before the service it talks to. Catalogs are locals of the tests, so they
// are gone before the members their services point to.
class CatalogTest : public ::testing::Test {
protected:
    // Each call returns a fresh bundle that points to the same settings, network and cursor cache.
    // Tests of the size and time limits pass their own; the others take the defaults of
    // AssetFetchLimits.
    AssetCatalogServices services(AssetFetchLimits limits = {})
    {
        return { &m_settings, cacheRoot(), AssetFetcher(&m_network, { m_service.origin(), m_service.origin() }, limits),
            &m_cursors };
    }
    QString cacheRoot() const { return m_home.filePath("data/Norvella"); }
    QString cached(const QString& relative) const { return cacheRoot() + "/" + relative; }
    // Makes the absolute address that a catalog expects inside a JSON list; `path` must begin with
    // a slash.
    QByteArray url(const QByteArray& path) const { return m_service.origin().toUtf8() + path; }
    void serve(const QByteArray& path, const QByteArray& body)
    {
        m_service.on("GET", path, FakeHttpService::Reply { 200, body });
    }
    void serveJson(const QByteArray& path, const QByteArray& body)
    {
        m_service.on("GET", path, FakeHttpService::json(200, body));
    }
    // The path is compared without its query: an image listed as "/img/1.png?size=full" is served
    // and counted as "/img/1.png".
    std::size_t requests(const QByteArray& path) const { return m_service.requests("GET", path).size(); }

    TestHome m_home;
    FakeHttpService m_service;
    QNetworkAccessManager m_network;
    SettingsStore m_settings { m_home.filePath("config/Norvella.conf") };
    CursorImageCache m_cursors { nullptr };
};

} // namespace

// The first catalog fills the cache and goes away with its block; the second starts on the same
// folder. The list carries an unknown field ("extra") that must not spoil the parsing, and
// "/img/2" has no answer set, so it gives a 404.
TEST_F(CatalogTest, BackgroundsAreListedOnceWithTheirThumbnailsCached)
{
    serveJson("/api/backgrounds",
        "[{\"id\":1,\"name\":\"Dunes\",\"tags\":[],\"imageUrl\":\"" + url("/img/1.png?size=full") + "\",\"thumbUrl\":\""
            + url("/thumb/1") + "\",\"width\":10,\"height\":10,\"extra\":true},"
            + "{\"id\":2,\"name\":\"Sea\",\"tags\":[\"blue\"],\"imageUrl\":\"" + url("/img/2") + "\",\"thumbUrl\":\""
            + url("/thumb/2") + "\",\"width\":10,\"height\":10}]");
    serve("/thumb/1", png());
    serve("/thumb/2", png(Qt::blue));
    const QByteArray fullImage = png(Qt::green);
    serve("/img/1.png", fullImage);
    {
        BackgroundCatalog catalog(services());
        catalog.fetchIfNeeded();
        // The second call comes before the first reply can have been handled, and must not send a
        // second request for the list.
        catalog.fetchIfNeeded();
        ASSERT_TRUE(processEventsUntil([&] { return catalog.thumbnails().size() == 2; }));
        EXPECT_EQ(requests("/api/backgrounds"), 1u);
        ASSERT_EQ(catalog.backgrounds().size(), 2u);
        EXPECT_EQ(catalog.backgrounds()[1].tags, std::vector<std::string> { "blue" });
        // The thumbnail's file name comes from the id with a fixed "jpg" ending, although the
        // bytes served here are PNG.
        EXPECT_EQ(filesUnder(cached("backgrounds")), (QStringList { "thumbs/1.jpg", "thumbs/2.jpg" }));

        const RemoteBackground first = catalog.backgrounds()[0];
        QSignalSpy downloading(&catalog, &BackgroundCatalog::downloadingChanged);
        const auto path = QCoro::waitFor(catalog.downloadImage(first));
        ASSERT_TRUE(path.has_value()) << path.error.toStdString();
        EXPECT_EQ(*path, cached("backgrounds/1.png"));
        EXPECT_EQ(readFile(*path), fullImage);
        // Two signals make one download: the id enters the set of downloads and leaves it again.
        EXPECT_EQ(downloading.count(), 2);
        EXPECT_TRUE(catalog.downloading().empty());
        // Cached: no traffic, `downloading` untouched.
        EXPECT_EQ(QCoro::waitFor(catalog.downloadImage(first)).value, *path);
        EXPECT_EQ(requests("/img/1.png"), 1u);
        EXPECT_EQ(downloading.count(), 2);

        // A 404 image is not stored and is asked for again at the next pick.
        const RemoteBackground second = catalog.backgrounds()[1];
        EXPECT_FALSE(QCoro::waitFor(catalog.downloadImage(second)).has_value());
        EXPECT_FALSE(QFileInfo::exists(catalog.localImageURL(second)));
        EXPECT_FALSE(QCoro::waitFor(catalog.downloadImage(second)).has_value());
        EXPECT_EQ(requests("/img/2"), 2u);
    }
    // Sets the count back to zero, so that the numbers below belong to the second catalog alone.
    m_service.clearRequests();
    BackgroundCatalog later(services());
    later.fetchIfNeeded();
    ASSERT_TRUE(processEventsUntil([&] { return later.thumbnails().size() == 2; }));
    EXPECT_EQ(m_service.requestCount(), 1u) << "the list only: thumbnails come from the cache";

    later.clearCache();
    EXPECT_TRUE(later.backgrounds().empty());
    EXPECT_TRUE(later.thumbnails().empty());
    EXPECT_TRUE(filesUnder(cached("backgrounds")).isEmpty());
    // filesUnder() cannot see an empty folder, so this asks for it directly: the folder must
    // outlive the clearing, ready for the thumbnails fetched next.
    EXPECT_TRUE(QFileInfo(cached("backgrounds/thumbs")).isDir());
    later.fetchIfNeeded();
    // One request was the list before the clearing, so the second shows that clearCache() also
    // made fetchIfNeeded() willing to ask again.
    ASSERT_TRUE(m_service.waitForRequests(2));
    // Let the fetch and its thumbnail downloads finish, so that none is left
    // suspended on a reply when the network goes away with the fixture.
    ASSERT_TRUE(processEventsUntil([&] { return later.thumbnails().size() == 2; }));
}

// The name is the id, a dot and the extension taken from the address. Query and fragment are cut
// off first, so "b.png?x=1#f" gives "7.png", and a path without a dot gives "7." with nothing
// after it. An extension with a hyphen, encoded slashes or 17 letters falls back to "jpg", as does
// text that is no address.
TEST_F(CatalogTest, TheCachedImageNameTakesOnlyAPlainExtension)
{
    BackgroundCatalog catalog(services());
    const struct {
        const char* imageUrl;
        const char* name;
    } cases[] = {
        { "https://cdn.example/a/b.png?x=1#f", "7.png" },
        { "https://cdn.example/a/noextension", "7." },
        { "not a url", "7.jpg" },
        { "https://cdn.example/a/b.tar-gz", "7.jpg" },
        { "https://cdn.example/a/b.png%2F..%2F..%2Fx", "7.jpg" },
        { "https://cdn.example/a/b.abcdefghijklmnopq", "7.jpg" },
    };
    for (const auto& c : cases) {
        RemoteBackground background;
        background.id = 7;
        background.imageUrl = c.imageUrl;
        EXPECT_EQ(catalog.localImageURL(background), cached(QStringLiteral("backgrounds/") + c.name)) << c.imageUrl;
    }
}

TEST_F(CatalogTest, AFailedListIsLoggedAndAskedForAgainAtTheNextShowing)
{
    // Queued answers are used up in order before the standing one from serveJson() applies.
    // Attempt 1 gets a 500, attempt 2 a 200 whose pack lacks its name and sound, and attempt 3 the
    // good list.
    m_service.queue("GET", "/api/click-sound-packs", FakeHttpService::json(500, "[]"));
    m_service.queue("GET", "/api/click-sound-packs", FakeHttpService::json(200, "[{\"id\":1}]"));
    serveJson("/api/click-sound-packs", "[{\"id\":1,\"name\":\"Soft\",\"soundUrl\":\"" + url("/s/1.wav") + "\"}]");
    LogCapture log;
    ClickSoundPackCatalog catalog(services());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        catalog.fetchIfNeeded();
        // The request count alone would be reached before the reply is handled. The second half
        // waits for the outcome: after a failure hasFetched() is false again, and after the good
        // third reply there are packs.
        ASSERT_TRUE(processEventsUntil([&] {
            return requests("/api/click-sound-packs") == size_t(attempt)
                && (!catalog.hasFetched() || !catalog.packs().empty());
        }));
    }
    EXPECT_EQ(catalog.packs().size(), 1u);
    const auto lines = exportErrors(log);
    ASSERT_EQ(lines.size(), 2u);
    // rfind() with position 0 tests for a prefix; the rest of the line holds the reason, which
    // differs between the status 500 and the incomplete pack.
    EXPECT_EQ(lines[0].rfind("Failed to fetch click sound packs: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Failed to fetch click sound packs: ", 0), 0u) << lines[1];
}

TEST_F(CatalogTest, AClickPackBecomesActiveOnlyWithItsSound)
{
    const QByteArray sound = wavBytes();
    serve("/s/good.wav", sound);
    // An earlier choice, so that the failed activation below has something to leave in place.
    m_settings.setValue("clickSoundPackId", 3);
    ClickSoundPackCatalog catalog(services());
    RemoteClickSoundPack good { 5, "Good", std::nullopt, url("/s/good.wav").toStdString() };
    RemoteClickSoundPack broken { 6, "Broken", std::nullopt, url("/s/missing.wav").toStdString() };

    LogCapture log;
    QCoro::waitFor(catalog.activate(broken));
    EXPECT_EQ(catalog.activePackId(), 3);
    EXPECT_FALSE(catalog.activatingPackId());
    EXPECT_FALSE(QFileInfo::exists(cached("click-sound-packs/6"))) << "a failed activation leaves no folder";
    ASSERT_EQ(exportErrors(log).size(), 1u);
    EXPECT_EQ(exportErrors(log)[0].rfind("Failed to download click sound for pack 6: ", 0), 0u);

    QCoro::waitFor(catalog.activate(good));
    EXPECT_EQ(catalog.activePackId(), 5);
    EXPECT_EQ(m_settings.value("clickSoundPackId").toLongLong(), 5);
    EXPECT_EQ(catalog.activeClickSoundURL(), cached("click-sound-packs/5/click.wav"));
    // Cached: active at once, no traffic, the file untouched.
    QCoro::waitFor(catalog.activate(good));
    // Still the one request of the first activation: the second found the file in the cache.
    EXPECT_EQ(requests("/s/good.wav"), 1u);
    EXPECT_EQ(readFile(cached("click-sound-packs/5/click.wav")), sound);
}

// Of the five sounds two can be fetched. "enter" gives a 404, one type is a path that climbs out
// of the pack's folder, and "delete" lies on a remote host over plain http. The pack becomes
// active all the same.
TEST_F(CatalogTest, ASoundPackIsActiveWithWhatItCouldFetchAndListsItsPlainSounds)
{
    serve("/s/key.wav", wavBytes(440));
    serve("/s/space.wav", wavBytes(660));
    const QByteArray list = "[{\"id\":9,\"name\":\"Typewriter\",\"previewUrl\":null,\"sounds\":["
                            "{\"soundType\":\"key\",\"soundUrl\":\""
        + url("/s/key.wav") + "\"}," + "{\"soundType\":\"enter\",\"soundUrl\":\"" + url("/s/missing.wav") + "\"},"
        + "{\"soundType\":\"space\",\"soundUrl\":\"" + url("/s/space.wav") + "\"},"
        + "{\"soundType\":\"../../../.config/autostart/x\",\"soundUrl\":\"" + url("/s/key.wav") + "\"},"
        + "{\"soundType\":\"delete\",\"soundUrl\":\"http://192.0.2.1/delete.wav\"}]}]";
    serveJson("/api/sound-packs", list);
    m_settings.setValue("soundPackId", 9); // stored, not yet cached: fetched with the list
    LogCapture log;
    SoundPackCatalog catalog(services());
    // The stored id counts as active from construction on, even while nothing of the pack is in
    // the cache.
    EXPECT_EQ(catalog.activePackId(), 9);
    EXPECT_TRUE(QCoro::waitFor(catalog.fetchPacks()));
    EXPECT_EQ(filesUnder(cached("sound-packs/9")), (QStringList { "key.wav", "manifest.json", "space.wav" }));
    const Json manifest = Json::parse(readFile(cached("sound-packs/9/manifest.json")).toStdString());
    // The four are key, enter, space and delete. A sound that could not be fetched stays in the
    // manifest with its address, which lets a later activation try it again; the entry with the
    // path as its type is left out.
    ASSERT_EQ(manifest["sounds"].size(), 4u);
    EXPECT_EQ(manifest["sounds"][1]["soundType"], "enter");
    EXPECT_EQ(manifest["sounds"][1]["soundUrl"], url("/s/missing.wav").toStdString());
    EXPECT_EQ(catalog.activePackId(), 9);
    EXPECT_FALSE(catalog.activatingPackId());
    EXPECT_EQ(exportErrors(log).size(), 3u); // the failed sound, the hostile name, the remote http URL
    // Two entries name this address, so a single request shows that the one with the hostile type
    // was dropped before any download.
    EXPECT_EQ(m_service.requests("GET", "/s/key.wav").size(), 1u);

    // Again, fully cached but for the failed one: only that one is asked for.
    m_service.clearRequests();
    QCoro::waitFor(catalog.activate(catalog.packs()[0]));
    EXPECT_EQ(m_service.requestCount(), 1u);
    // Three steps up from data/Norvella/sound-packs/9 is data, so the hostile type would have
    // ended in data/.config/autostart. The pattern keeps the paths outside the cache and the
    // settings folder, and there must be none.
    EXPECT_EQ(filesUnder(m_home.path()).filter(QRegularExpression("^(?!data/Norvella/|config/)")), QStringList {});
}

TEST_F(CatalogTest, ACursorPackIsDownloadedListedAndInstalledWithoutHostileNames)
{
    serve("/c/arrow.png", png());
    serve("/c/hand.png", png(Qt::green));
    serveJson("/api/cursor-packs",
        "[{\"id\":4,\"name\":\"Neon\",\"cursors\":["
        "{\"cursorType\":\"arrow\",\"imageUrl\":\""
            + url("/c/arrow.png") + "\",\"width\":8,\"height\":8,\"hotspotX\":1,\"hotspotY\":2},"
            + "{\"cursorType\":\"pointingHand\",\"imageUrl\":\"" + url("/c/hand.png")
            + "\",\"width\":8,\"height\":8,\"hotspotX\":3.5,\"hotspotY\":4},"
            + "{\"cursorType\":\"../../escape\",\"imageUrl\":\"" + url("/c/hand.png")
            + "\",\"width\":8,\"height\":8,\"hotspotX\":0,\"hotspotY\":0}]}]");
    CursorPackCatalog catalog(services());
    EXPECT_TRUE(QCoro::waitFor(catalog.fetchPacks()));
    // fetchPacks() ends with the list; the previews are still loading then and have their own
    // counter.
    ASSERT_TRUE(processEventsUntil([&] { return catalog.pendingPreviews() == 0; }));
    EXPECT_EQ(catalog.previews().size(), 1u);
    // A preview needs the arrow alone. The other images and the manifest come with the activation.
    EXPECT_EQ(filesUnder(cached("cursor-packs/4")), QStringList { "arrow.png" });

    QCoro::waitFor(catalog.activate(catalog.packs()[0]));
    EXPECT_EQ(filesUnder(cached("cursor-packs/4")), (QStringList { "arrow.png", "manifest.json", "pointingHand.png" }));
    EXPECT_EQ(requests("/c/arrow.png"), 1u) << "a previewed pack downloads every image but its arrow";
    const Json manifest = Json::parse(readFile(cached("cursor-packs/4/manifest.json")).toStdString());
    // Three cursors were listed; the one whose type is a path is missing here.
    ASSERT_EQ(manifest["cursors"].size(), 2u);
    EXPECT_EQ(manifest["cursors"][1]["hotspotX"], 3.5);
    EXPECT_EQ(catalog.activePackId(), 4);
    EXPECT_EQ(m_settings.value("cursorPackId").toLongLong(), 4);
    // The catalog installed the pack in the shared cursor cache, and green is the colour served
    // for the hand, where the arrow is red.
    EXPECT_EQ(m_cursors.image("pointingHand").pixelColor(1, 1), QColor(Qt::green));

    // A new start installs the cached pack; deactivate() goes back to the system cursors.
    CursorImageCache restored(nullptr);
    AssetCatalogServices again = services();
    // An empty cache of its own, because m_cursors already holds the pack's images from the first
    // catalog. What turns up in `restored` must have come from the disk when `next` was
    // constructed.
    again.cursorImages = &restored;
    CursorPackCatalog next(again);
    EXPECT_EQ(next.activePackId(), 4);
    EXPECT_FALSE(restored.image("pointingHand").isNull());
    next.deactivate();
    EXPECT_TRUE(restored.image("pointingHand").isNull());
    // The choice is removed, not set to some neutral id, so the next start finds no pack to
    // restore.
    EXPECT_FALSE(m_settings.contains("cursorPackId"));

    next.clearCache();
    EXPECT_TRUE(filesUnder(cached("cursor-packs")).isEmpty());
    EXPECT_TRUE(next.packs().empty());
    EXPECT_FALSE(next.hasFetched());
    EXPECT_EQ(filesUnder(m_home.path()).filter(QRegularExpression("^(?!data/Norvella/|config/)")), QStringList {});
}

TEST_F(CatalogTest, OverCapBodiesAreDroppedAndStallsTimeOut)
{
    serve("/s/big.wav", QByteArray(4096, 'x'));
    // A time limit of 400 ms and a cap of 1024 bytes, which the 4096 bytes of the first sound
    // exceed.
    ClickSoundPackCatalog catalog(services({ std::chrono::milliseconds(400), 1024 }));
    LogCapture log;
    QCoro::waitFor(catalog.activate({ 1, "Big", std::nullopt, url("/s/big.wav").toStdString() }));
    EXPECT_FALSE(catalog.activePackId());
    EXPECT_FALSE(QFileInfo::exists(cached("click-sound-packs/1/click.wav")));

    m_service.hold();
    QCoro::waitFor(catalog.activate({ 2, "Stalled", std::nullopt, url("/s/stall.wav").toStdString() }));
    // Without this the held service would keep back the next answer too, and its timeout would say
    // nothing about a slow but steady transfer.
    m_service.release();
    EXPECT_FALSE(catalog.activePackId());
    EXPECT_FALSE(catalog.activatingPackId());

    // A byte every 20 ms never lets the transfer stall, yet the whole download ends.
    m_service.on(
        "GET", "/s/drip.wav", FakeHttpService::Reply::dripping(QByteArray(400, 'x'), std::chrono::milliseconds(20)));
    // 400 bytes at 20 ms each would take 8 s. The body is below the cap of 1024, so it is time,
    // not size, that ends this one.
    QCoro::waitFor(catalog.activate({ 3, "Dripping", std::nullopt, url("/s/drip.wav").toStdString() }));
    EXPECT_FALSE(catalog.activePackId());
    ASSERT_EQ(exportErrors(log).size(), 3u);
    for (const std::size_t line : { 1u, 2u })
        EXPECT_NE(exportErrors(log)[line].find("timed out"), std::string::npos) << exportErrors(log)[line];
}

TEST_F(CatalogTest, TheLatestChoiceWinsWhenAnEarlierActivationEndsLater)
{
    // A service of its own for the slow pack: hold() stops one service's answers, and pack B must
    // get through while A waits.
    FakeHttpService slow;
    slow.on("GET", "/a.wav", FakeHttpService::Reply { 200, wavBytes(440) });
    serve("/b.wav", wavBytes(880));
    ClickSoundPackCatalog catalog(services());
    slow.hold();
    auto first = catalog.activate({ 1, "A", std::nullopt, (slow.origin() + "/a.wav").toStdString() });
    // Makes sure that A's download is really under way before B is chosen; otherwise there would
    // be nothing to overtake.
    ASSERT_TRUE(slow.waitForRequests(1));
    EXPECT_EQ(catalog.activatingPackId(), 1);
    QCoro::waitFor(catalog.activate({ 2, "B", std::nullopt, url("/b.wav").toStdString() }));
    EXPECT_EQ(catalog.activePackId(), 2);
    slow.release();
    // Lets A run to its end, since the check that follows means something only once A has had its
    // chance to replace B.
    QCoro::waitFor(first);
    EXPECT_EQ(catalog.activePackId(), 2);
    EXPECT_EQ(m_settings.value("clickSoundPackId").toLongLong(), 2);
    EXPECT_TRUE(QFileInfo::exists(cached("click-sound-packs/1/click.wav"))) << "the overtaken pack keeps its file";
    EXPECT_FALSE(catalog.activatingPackId());
}

TEST_F(CatalogTest, AStoredPackMissingFromTheCacheIsFetchedAgainWithTheList)
{
    serveJson("/api/click-sound-packs", "[{\"id\":8,\"name\":\"Pop\",\"soundUrl\":\"" + url("/s/pop.wav") + "\"}]");
    serve("/s/pop.wav", wavBytes());
    serveJson("/api/cursor-packs", "[{\"id\":2,\"name\":\"Empty\",\"cursors\":[]}]");
    m_settings.setValue("clickSoundPackId", 8);
    m_settings.setValue("cursorPackId", 2);

    ClickSoundPackCatalog clicks(services());
    EXPECT_EQ(clicks.activePackId(), 8);
    // Active by its stored id, yet without a file to play, until fetchPacks() finds the pack in
    // the list and downloads its sound.
    EXPECT_FALSE(clicks.activeClickSoundURL());
    EXPECT_TRUE(QCoro::waitFor(clicks.fetchPacks()));
    EXPECT_EQ(clicks.activeClickSoundURL(), cached("click-sound-packs/8/click.wav"));

    // An empty cursor pack is active with an empty manifest; nothing is installed from it.
    CursorPackCatalog cursors(services());
    EXPECT_TRUE(QCoro::waitFor(cursors.fetchPacks()));
    EXPECT_EQ(cursors.activePackId(), 2);
    EXPECT_EQ(readFile(cached("cursor-packs/2/manifest.json")), R"({"cursors":[]})");
}

TEST_F(CatalogTest, AThumbnailThatIsNoImageIsDownloadedAgainEachTime)
{
    serve("/thumb/5", "not an image");
    BackgroundCatalog catalog(services());
    RemoteBackground background;
    background.id = 5;
    background.thumbUrl = url("/thumb/5").toStdString();
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        catalog.loadThumbnail(background);
        // The count shows that this attempt asked the service instead of remembering the earlier
        // failure, and the pending counter that its reply has been dealt with.
        ASSERT_TRUE(
            processEventsUntil([&] { return catalog.pendingThumbnails() == 0 && requests("/thumb/5") == attempt; }));
    }
    EXPECT_TRUE(catalog.thumbnails().empty());
    EXPECT_FALSE(QFileInfo::exists(cached("backgrounds/thumbs/5.jpg"))) << "only an image is cached";
}

// A service that answers with an error page (or anything else) in place of an
// asset: nothing of it is stored, nothing becomes active, and the reason is
// logged or returned. A sound longer than the players take counts the same.
TEST_F(CatalogTest, AnAssetThatDoesNotDecodeAsWhatItClaimsIsNeitherStoredNorActivated)
{
    QByteArray longSound = wavBytes();
    {
        // 6 s of silence: over the sound limit of the players and the export.
        const int frames = 6 * 44100;
        // Keeps the 44 header bytes of the short tone and drops its samples. The two sizes in the
        // header are then rewritten in little-endian order: the RIFF size at offset 4 and the data
        // size at offset 40. With 264600 frames of 2 bytes they become 529236 and 529200, so the
        // file is a well-formed WAV that fails by its length alone.
        longSound.resize(44);
        for (int i = 0; i < 4; ++i) {
            longSound[4 + i] = char(((36 + frames * 2) >> (8 * i)) & 0xff);
            longSound[40 + i] = char(((frames * 2) >> (8 * i)) & 0xff);
        }
        longSound.append(QByteArray(frames * 2, '\0'));
    }
    serve("/page", htmlPage());
    serve("/long.wav", longSound);
    serve("/s/key.wav", wavBytes());
    serve("/c/arrow.png", png());
    // Each kind of pack gets an earlier choice with the id 3, and each failed activation below
    // must leave it standing.
    m_settings.setValue("clickSoundPackId", 3);
    m_settings.setValue("soundPackId", 3);
    m_settings.setValue("cursorPackId", 3);
    LogCapture log;

    ClickSoundPackCatalog clicks(services());
    for (const char* path : { "/page", "/long.wav" }) {
        SCOPED_TRACE(path);
        QCoro::waitFor(clicks.activate({ 6, "Page", std::nullopt, url(path).toStdString() }));
        EXPECT_EQ(clicks.activePackId(), 3);
        EXPECT_FALSE(clicks.activatingPackId());
        EXPECT_FALSE(QFileInfo::exists(cached("click-sound-packs/6")));
    }

    SoundPackCatalog sounds(services());
    // Unlike a sound that gives a 404, which is passed over, one that arrives but does not decode
    // fails the whole pack, including the good "key" sound listed before it.
    RemoteSoundPack keys { 7, "Keys", std::nullopt, std::nullopt,
        { { "key", url("/s/key.wav").toStdString() }, { "enter", url("/page").toStdString() } } };
    QCoro::waitFor(sounds.activate(keys));
    EXPECT_EQ(sounds.activePackId(), 3);
    EXPECT_FALSE(QFileInfo::exists(cached("sound-packs/7"))) << "not even the sound that was one";

    CursorPackCatalog cursors(services());
    // The arrow is a real image and comes first, so this also shows that a later failure leaves no
    // half-filled folder behind.
    RemoteCursorPack pack { 8, "Neon", std::nullopt, std::nullopt,
        { { "arrow", url("/c/arrow.png").toStdString(), 8, 8, 0, 0 },
            { "pointingHand", url("/page").toStdString(), 8, 8, 0, 0 } } };
    QCoro::waitFor(cursors.activate(pack));
    EXPECT_EQ(cursors.activePackId(), 3);
    EXPECT_FALSE(QFileInfo::exists(cached("cursor-packs/8")));

    BackgroundCatalog backgrounds(services());
    RemoteBackground background;
    background.id = 15;
    background.imageUrl = url("/page").toStdString();
    const auto image = QCoro::waitFor(backgrounds.downloadImage(background));
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(image.error.contains("not an image")) << image.error.toStdString();
    EXPECT_TRUE(filesUnder(cached("backgrounds")).isEmpty());
    EXPECT_TRUE(backgrounds.downloading().empty());

    const auto lines = exportErrors(log);
    // Two lines from the click sounds and one each from the sound pack and the cursor pack. The
    // background adds none, since its reason went back to the caller in `image.error`.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("not a usable sound"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("longer than 5 seconds"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("Failed to activate sound pack 7: sound enter is not a usable sound", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Failed to activate cursor pack 8: cursor pointingHand is not an image", 0), 0u)
        << lines[3];
}
