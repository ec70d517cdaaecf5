/*
 * Runs the built command-line program as a separate process against a local fake catalog service
 * and judges it by exit status, printed text, downloaded files and the settings file. The fixture
 * first fills the service with one item of each kind, and the asset links in its JSON point back
 * at that same service. A test may then replace single replies before it calls the tool.
 * Successive runs within a test share nothing in memory, so whatever one run knows of an earlier
 * one has come from the disk under the test home.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "AssetsTestSupport.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
// What one run of the tool left behind. Both texts are trimmed, so a message of one line holds no
// newline at all.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

class CatalogToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The origin is known only once the service object exists, so the JSON is assembled here
        // rather than kept as constants.
        const QByteArray o = m_service.origin().toUtf8();
        m_service.on("GET", "/api/backgrounds",
            FakeHttpService::json(200,
                "[{\"id\":3,\"name\":\"Dunes\",\"tags\":[],\"imageUrl\":\"" + o + "/img/3.png\",\"thumbUrl\":\"" + o
                    + "/thumb/3\",\"width\":1,\"height\":1}]"));
        m_service.on("GET", "/api/cursor-packs",
            FakeHttpService::json(200,
                "[{\"id\":4,\"name\":\"Neon\",\"cursors\":[{\"cursorType\":\"arrow\",\"imageUrl\":\"" + o
                    + "/c/arrow.png\",\"width\":1,\"height\":1,\"hotspotX\":0,\"hotspotY\":0}]}]"));
        m_service.on("GET", "/api/click-sound-packs",
            FakeHttpService::json(200, "[{\"id\":5,\"name\":\"Soft\",\"soundUrl\":\"" + o + "/s/click.wav\"}]"));
        m_service.on("GET", "/api/sound-packs",
            FakeHttpService::json(200,
                "[{\"id\":6,\"name\":\"Typewriter\",\"sounds\":[{\"soundType\":\"key\",\"soundUrl\":\"" + o
                    + "/s/key.wav\"}]}]"));
        // These replies carry real image bytes, and the next loop real sound bytes, because the
        // tool checks what it downloads: a later test serves a web page with status 200 and
        // expects a failure.
        for (const char* path : { "/img/3.png", "/thumb/3", "/c/arrow.png" })
            m_service.on("GET", path, FakeHttpService::Reply { 200, pngBytes() });
        for (const char* path : { "/s/click.wav", "/s/key.wav" })
            m_service.on("GET", path, FakeHttpService::Reply { 200, wavBytes() });
    }

    // Wraps the arguments so that { "cursor-packs", "list" } becomes "catalog cursor-packs list
    // --api-origin <origin>". The origin goes last, which lets the tests write just the part that
    // differs.
    ToolRun run(QStringList args)
    {
        args.prepend(QStringLiteral("catalog"));
        args << QStringLiteral("--api-origin") << m_service.origin();
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(QStringLiteral(NORVELLA_DEV_PATH), args);
        process.waitForFinished(60000);
        // A crash has no meaningful exit code, so it is turned into -1 and cannot pass for the
        // success value 0.
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed() };
    }
    QString data(const QString& relative) const { return m_home.filePath(".local/share/Norvella/" + relative); }
    // Reads the file afresh on each call, because the tool changes it from another process and a
    // kept copy would go stale between runs.
    QString settings() const
    {
        QFile file(m_home.filePath(".config/Norvella/Norvella.conf"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    TestHome m_home;
    FakeHttpService m_service;
};
} // namespace

TEST_F(CatalogToolTest, ListsActivatesAndDeactivatesEachKind)
{
    ToolRun list = run({ "cursor-packs", "list" });
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, R"([{"active":false,"id":4,"name":"Neon"}])");

    // A background prints the full path of its image, while the packs print their id. The files
    // are relative to the data folder; the thumbnail is expected under a .jpg name although the
    // service sends PNG bytes for it.
    const struct {
        const char* kind;
        const char* id;
        QString printed;
        QStringList files;
    } cases[] = {
        { "backgrounds", "3", data("backgrounds/3.png"), { "backgrounds/thumbs/3.jpg", "backgrounds/3.png" } },
        { "cursor-packs", "4", "4", { "cursor-packs/4/arrow.png", "cursor-packs/4/manifest.json" } },
        { "click-sound-packs", "5", "5", { "click-sound-packs/5/click.wav" } },
        { "sound-packs", "6", "6", { "sound-packs/6/key.wav", "sound-packs/6/manifest.json" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const ToolRun activated = run({ c.kind, "activate", c.id });
        // Stops at the first activation that fails, with the tool's own message, since the file
        // checks below would then say nothing useful.
        ASSERT_EQ(activated.status, 0) << activated.err.toStdString();
        EXPECT_EQ(activated.out, c.printed);
        for (const QString& file : c.files)
            EXPECT_TRUE(QFile::exists(data(file))) << file.toStdString();
    }
    // The sound packs were activated after the cursor pack, so this also shows that activating
    // another kind leaves the cursor choice in place.
    EXPECT_TRUE(settings().contains("cursorPackId=4"));
    EXPECT_EQ(run({ "cursor-packs", "list" }).out, R"([{"active":true,"id":4,"name":"Neon"}])");
    ASSERT_EQ(run({ "cursor-packs", "deactivate" }).status, 0);
    // Deactivation must remove the key itself. An entry left with an empty value would still
    // contain the name and fail here.
    EXPECT_FALSE(settings().contains("cursorPackId"));
}

TEST_F(CatalogToolTest, FailuresGiveOneLineAndANonZeroStatus)
{
    // Takes the place of the good reply from SetUp, so the first case fails on the service side
    // while the other catalogs still answer.
    m_service.on("GET", "/api/sound-packs", FakeHttpService::Reply { 500, "oops" });
    // In order: a catalog the service fails to give, an id absent from the catalog (it holds 5,
    // not 99), an action that backgrounds do not take, an unknown kind, and an id that is not a
    // number.
    const struct {
        QStringList args;
    } cases[] = { { { "sound-packs", "list" } }, { { "click-sound-packs", "activate", "99" } },
        { { "backgrounds", "deactivate" } }, { { "fonts", "list" } }, { { "cursor-packs", "activate", "x" } } };
    for (const auto& c : cases) {
        const ToolRun failed = run(c.args);
        EXPECT_NE(failed.status, 0) << c.args.join(' ').toStdString();
        // The text is already trimmed, so zero newlines together with the check for non-empty text
        // below means exactly one line.
        EXPECT_EQ(failed.err.count('\n'), 0) << failed.err.toStdString();
        EXPECT_FALSE(failed.err.isEmpty());
    }
}

TEST_F(CatalogToolTest, AFailedDownloadFailsAlsoForThePackAlreadyActive)
{
    // Each row ties an asset path on the service to the file the tool makes from it. The two must
    // belong together, or the test would remove one file and block the download of another.
    const struct {
        const char* kind;
        const char* id;
        const char* asset; // what the service stops serving
        QString cached; // the file it had given
    } cases[] = {
        { "click-sound-packs", "5", "/s/click.wav", data("click-sound-packs/5/click.wav") },
        { "sound-packs", "6", "/s/key.wav", data("sound-packs/6/key.wav") },
        { "cursor-packs", "4", "/c/arrow.png", data("cursor-packs/4/arrow.png") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // This first run must succeed before anything is taken away, because it is what stores the
        // pack as active and puts the file in place.
        const ToolRun first = run({ c.kind, "activate", c.id });
        ASSERT_EQ(first.status, 0) << first.err.toStdString();
        // The pack stays stored as active, but its files are gone and the
        // service fails them.
        ASSERT_TRUE(QFile::remove(c.cached));
        m_service.on("GET", c.asset, FakeHttpService::Reply { 503, "busy" });

        const ToolRun again = run({ c.kind, "activate", c.id });
        // The stored id alone must not count as success: the second run has to notice the missing
        // file, try the download again and report that it failed.
        EXPECT_NE(again.status, 0) << again.out.toStdString();
        // Standard output is where a successful run prints the id, so on failure it has to stay
        // empty and the message goes to the error stream.
        EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
        EXPECT_TRUE(again.err.contains(QStringLiteral("was not downloaded"))) << again.err.toStdString();
        EXPECT_EQ(again.err.count('\n'), 0) << again.err.toStdString();
    }
}

// A failure names the item being activated, never another one whose download
// also failed on the way, nor the temporary file a download was checked in.
TEST_F(CatalogToolTest, AFailureNamesOnlyTheItemBeingActivated)
{
    const QByteArray o = m_service.origin().toUtf8();
    // Two backgrounds are needed here: 16 is the one activated, and 15 is a bystander whose
    // thumbnail fails as well. For 16 the thumbnail arrives and the image itself fails, so the
    // message has to be about 16.
    m_service.on("GET", "/api/backgrounds",
        FakeHttpService::json(200,
            "[{\"id\":15,\"name\":\"Dunes\",\"tags\":[],\"imageUrl\":\"" + o + "/img/15.png\",\"thumbUrl\":\"" + o
                + "/thumb/15\",\"width\":1,\"height\":1},"
                  "{\"id\":16,\"name\":\"Sea\",\"tags\":[],\"imageUrl\":\""
                + o + "/img/16.png\",\"thumbUrl\":\"" + o + "/thumb/16\",\"width\":1,\"height\":1}]"));
    m_service.on("GET", "/thumb/15", FakeHttpService::Reply { 503, "busy" });
    m_service.on("GET", "/thumb/16", FakeHttpService::Reply { 200, pngBytes() });
    m_service.on("GET", "/img/16.png", FakeHttpService::Reply { 503, "busy" });
    // The download succeeds as far as HTTP goes, but the body is a page and not a sound. The
    // failure therefore comes from checking the content, which is the case where a temporary path
    // could slip into the message.
    m_service.on("GET", "/s/click.wav", FakeHttpService::Reply { 200, htmlPage() });

    const struct {
        QStringList args;
        QString names;
        // Text that must be absent from the message: the other background in the first case, and
        // the folder for temporary files in the second.
        QString notNamed;
    } cases[] = {
        { { "backgrounds", "activate", "16" }, "background 16", "background 15" },
        { { "click-sound-packs", "activate", "5" }, "pack 5", QDir::tempPath() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun failed = run(c.args);
        EXPECT_NE(failed.status, 0);
        EXPECT_TRUE(failed.err.contains(c.names)) << failed.err.toStdString();
        EXPECT_FALSE(failed.err.contains(c.notNamed)) << failed.err.toStdString();
    }
}
