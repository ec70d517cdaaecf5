/*
 * Checks how a session folder becomes a loaded session and how its edit document is saved. Most
 * tests write a session.json, often with an edits.json beside it, into a temporary folder, load
 * it, and compare the result with the analytics events and log lines it caused. An unusable
 * manifest gives no session, while an unreadable edit document gives one with default edits and a
 * recovery flag. That flagged load also affects the next save, which keeps the unreadable document
 * aside, so the order of loads and saves matters. Other tests cover the manifest's parsing helpers
 * and the read made ahead at launch.
 */
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Model/EditStateEncoding.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/FileStamp.h"
#include "Support/LogCapture.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/SessionPreload.h"

namespace fs = std::filesystem;

namespace {
// Rewrites the file in place, without a temporary file that would show up in a folder listing. The
// stream closes on return, so a load that follows sees all the bytes.
void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Sorted because a directory iterator gives no fixed order. Names starting with a dot are
// included, so a temporary file left by a save shows up in the comparisons.
std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for every test, so the folder, the recorded events and
// the captured log start empty each time.
class SessionLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The capture client is set through a free function and points into this fixture, so
        // TearDown must clear it before `m_analytics` is destroyed.
        setErrorCaptureClient(&m_analytics);
        m_folder = m_dir.path().toStdString();
    }
    void TearDown() override { setErrorCaptureClient(nullptr); }

    // Replaces the manifest and loads with a new SessionLoader, leaving edits.json as the test
    // wrote it. A test can therefore call it again after changing either document.
    std::optional<SessionLoadResult> load(const std::string& manifest)
    {
        writeFile(m_folder / "session.json", manifest);
        return SessionLoader(&m_analytics).loadSession(m_folder);
    }

    // The context of each captured exception, in recorded order. Comparing the whole vector also
    // shows that nothing else was captured.
    std::vector<QString> exceptionContexts() const
    {
        std::vector<QString> contexts;
        for (const auto& event : m_analytics.events("$exception"))
            contexts.push_back(event.properties.value("context").toString());
        return contexts;
    }

    // The errors of the "Timeline" category logged while the test runs.
    std::vector<std::string> loggedErrors() const
    {
        return m_log.textStrings(QStringLiteral("digital.zarne.norvella.Timeline"), QtCriticalMsg);
    }

    RecordingAnalytics m_analytics;
    LogCapture m_log;
    QTemporaryDir m_dir;
    // The path of `m_dir`, set in SetUp; the folder is deleted together with `m_dir`.
    fs::path m_folder;
};

// Uses `x` for both position values. The random id lets a test tell an entry passed through from
// one newly made.
TimelineCameraPiPEvent sample(double t, double x)
{
    return TimelineCameraPiPEvent { Uuid::random(), t, x, x, std::nullopt };
}

// Position does not matter to the drag tests, so only kind and time vary; the random id tells
// which events were kept.
TimelineCursorEvent cursor(const char* type, double t)
{
    return TimelineCursorEvent { Uuid::random(), type, t, 0, 0, std::nullopt, std::nullopt, true };
}
} // namespace

TEST_F(SessionLoaderTest, UnusableManifestsGiveNoSession)
{
    // With no session.json at all the read fails, and the captured value carries the errno of the
    // open.
    EXPECT_FALSE(SessionLoader(&m_analytics).loadSession(m_folder));
    EXPECT_EQ(exceptionContexts(), std::vector<QString> { "parse_session_manifest" });
    const auto exception = m_analytics.events("$exception")[0].properties["$exception_list"].toList()[0].toMap();
    EXPECT_EQ(exception["type"].toString(), "SessionFileError");
    EXPECT_EQ(exception["value"].toString(), QString("readFailed(%1)").arg(ENOENT));

    // Cleared before each step, so that the counts below belong to that step alone.
    m_analytics.clear();
    // Valid JSON whose top level is not an object is an event of its own with a reason, not a
    // captured exception.
    EXPECT_FALSE(load("[]"));
    EXPECT_TRUE(m_analytics.events("$exception").empty());
    ASSERT_EQ(m_analytics.events("session_parse_error").size(), 1u);
    EXPECT_EQ(
        m_analytics.events("session_parse_error")[0].properties, (QVariantMap { { "reason", "invalid_json_format" } }));

    // Cut-off JSON is captured under the same context as a missing manifest.
    m_analytics.clear();
    EXPECT_FALSE(load("{\"duration_seconds\": "));
    EXPECT_EQ(exceptionContexts(), std::vector<QString> { "parse_session_manifest" });
    EXPECT_FALSE(fs::exists(m_folder / "edits.json"));

    // The edit document is read beside the manifest, but without a session
    // an unreadable one is neither told nor kept aside at the next save.
    m_analytics.clear();
    writeFile(m_folder / "edits.json", "this is not json");
    EXPECT_FALSE(load("{\"duration_seconds\": "));
    // A single context, the manifest's: telling of the edit document too would add
    // "load_edit_state".
    EXPECT_EQ(exceptionContexts(), std::vector<QString> { "parse_session_manifest" });
    EXPECT_TRUE(loggedErrors().empty());
    ASSERT_TRUE(SessionLoader::saveEditState(EditState::defaultState(1), m_folder));
    // The save has replaced the unreadable text without a third file. After a load that does give
    // a session, the text is kept aside (see FirstSaveKeepsAnUnreadableDocumentAside).
    EXPECT_EQ(filesIn(m_folder), (std::vector<fs::path> { "edits.json", "session.json" }));
}

// An object with no keys is a usable manifest: the session loads, and a missing edits.json counts
// as no error.
TEST_F(SessionLoaderTest, EmptyManifestFallsBackEverywhere)
{
    const auto result = load("{}");
    ASSERT_TRUE(result);
    const SessionInfo& info = result->sessionInfo;
    EXPECT_EQ(info.folderURL, m_folder);
    EXPECT_EQ(info.duration, 0);
    EXPECT_FALSE(info.hasScreen || info.hasSystemAudio || info.hasMic || info.hasCamera || info.hasCameraMask);
    EXPECT_EQ(info.screenSize, (Size { 1920, 1080 }));
    EXPECT_EQ(info.cameraSize, (Size { 1920, 1080 }));
    EXPECT_EQ(info.cameraPiPCorner, CameraPiPCorner::bottomRight);
    EXPECT_TRUE(info.cursorEvents.empty() && info.keystrokeEvents.empty() && info.cameraPiPEvents.empty());
    EXPECT_EQ(info.styling, ScreenStyling {});
    EXPECT_EQ(info.cameraStyling, CameraStyling {});
    ASSERT_EQ(info.editState.regions.size(), 1u);
    EXPECT_EQ(info.editState.regions[0].sourceEnd, 0);
    // The region is copied over, since its id is made anew, and all else stays at its default; the
    // comparison then covers every other field of the edit state.
    EditState onlyRegions;
    onlyRegions.regions = info.editState.regions;
    EXPECT_EQ(info.editState, onlyRegions);
    EXPECT_FALSE(result->editStateRecoveryFailed);
    EXPECT_TRUE(result->tracks.empty());
    EXPECT_TRUE(m_analytics.events().empty());
    EXPECT_TRUE(loggedErrors().empty());
}

TEST_F(SessionLoaderTest, ManifestValuesOfTheWrongKindTakeTheirFallbacks)
{
    // `camera` is JSON text placed as the value of "camera" under "sources"; the other members are
    // what the load must make of it.
    struct Case {
        const char* camera;
        CameraPiPCorner corner;
        Size size;
    };
    // 1280.0 passes as a whole number, while 1280.5, a string, a boolean and 1e30, too large for
    // an int, give the 1920 by 1080 fallback. Corner names must have the manifest's spelling:
    // "top_left" is known, "topLeft" is not and becomes bottom right. The last case has a string
    // where an object belongs.
    const Case cases[] = {
        { R"({"pip_corner": "middle", "width": 1280.0, "height": 720})", CameraPiPCorner::bottomRight, { 1280, 720 } },
        { R"({"pip_corner": "top_left", "width": 1280.5, "height": "720"})", CameraPiPCorner::topLeft, { 1920, 1080 } },
        { R"({"pip_corner": "topLeft", "width": true, "height": 1e30})", CameraPiPCorner::bottomRight, { 1920, 1080 } },
        { R"("camera")", CameraPiPCorner::bottomRight, { 1920, 1080 } },
    };
    for (const Case& c : cases) {
        const auto result = load(std::string(R"({"duration_seconds": "12", "sources": {"camera": )") + c.camera + "}}");
        ASSERT_TRUE(result) << c.camera;
        EXPECT_EQ(result->sessionInfo.cameraPiPCorner, c.corner) << c.camera;
        EXPECT_EQ(result->sessionInfo.cameraSize, c.size) << c.camera;
        // The manifest gives the duration as the string "12", which is not converted to a number.
        EXPECT_EQ(result->sessionInfo.duration, 0);
    }
    // Only a real boolean enables a source here: the number 1 leaves the screen off.
    const auto flags = load(R"({"sources": {"screen": {"enabled": 1}, "mic": {"enabled": true}}})");
    EXPECT_FALSE(flags->sessionInfo.hasScreen);
    EXPECT_TRUE(flags->sessionInfo.hasMic);
    // A "sources" value that is not an object acts as if no source were enabled; the session still
    // loads.
    const auto notObject = load(R"({"sources": [1, 2]})");
    EXPECT_FALSE(notObject->sessionInfo.hasMic);
}

TEST_F(SessionLoaderTest, RecordedEventEntries)
{
    // Entries lacking fields or holding wrong kinds of value are kept with fallbacks, field by
    // field. Positions are cut toward zero, so 10.9 becomes 10 and -3.7 becomes -3, and 1e300,
    // which fits no int, becomes 0.
    const auto result = load(R"({
        "cursor_events": [{"type": "click", "x": 10.9, "y": -3.7}, {"t": 2, "x": 1e300, "y": 5, "button": 3}],
        "keystroke_events": [{}, {"id": "not-a-uuid", "keyCode": 70000, "velocity": "fast"},
                             {"id": "6f9619ff-8b86-4011-b42d-00c04fc964ff", "keyCode": 65535.0, "t": 1.5}]})");
    ASSERT_TRUE(result);
    const auto& cursors = result->sessionInfo.cursorEvents;
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(cursors[0].type, "click");
    EXPECT_EQ(cursors[0].time, 0);
    EXPECT_EQ(cursors[0].x, 10);
    EXPECT_EQ(cursors[0].y, -3);
    EXPECT_FALSE(cursors[0].button);
    EXPECT_FALSE(cursors[0].cursorType);
    EXPECT_TRUE(cursors[0].enabled);
    // The second entry has no "type", and an event without one counts as a move.
    EXPECT_EQ(cursors[1].type, "move");
    EXPECT_EQ(cursors[1].x, 0);
    // The number 3 is not a usable button, so the event has none.
    EXPECT_FALSE(cursors[1].button);
    // Neither entry names an id, so each is given its own.
    EXPECT_NE(cursors[0].id, cursors[1].id);
    // The loader hands on the same list instead of a copy, and the editor's mapping relies on this
    // to know which recording it belongs to.
    EXPECT_TRUE(result->cursorEvents.recorded.sharesStorageWith(cursors));

    const auto& keys = result->sessionInfo.keystrokeEvents;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].time, 0);
    EXPECT_EQ(keys[0].keyCode, 0);
    EXPECT_EQ(keys[0].keyType, "key");
    EXPECT_EQ(keys[0].displayString, "?");
    EXPECT_FALSE(keys[0].modifiers);
    EXPECT_EQ(keys[0].velocity, 0.5);
    EXPECT_TRUE(keys[0].enabled);
    // An id that does not parse is replaced by a new one, not by a nil id that several events
    // could share.
    EXPECT_FALSE(keys[1].id.isNil());
    // 70000 lies above the highest key code accepted, 65535, so it falls back to 0. The third
    // entry sits exactly on that limit and is kept.
    EXPECT_EQ(keys[1].keyCode, 0);
    EXPECT_EQ(keys[1].velocity, 0.5);
    // Ids are read in either case and written in capitals.
    EXPECT_EQ(keys[2].id.toString(), "6F9619FF-8B86-4011-B42D-00C04FC964FF");
    EXPECT_EQ(keys[2].keyCode, 65535);
    EXPECT_EQ(keys[2].time, 1.5);

    // One entry that is not an object empties the whole list, unlike a bad field, which costs only
    // that field. An object in place of the list also gives no events.
    const auto mixed = load(R"({"cursor_events": [{"type": "move"}, 3], "camera_pip_events": {"t": 1}})");
    EXPECT_TRUE(mixed->sessionInfo.cursorEvents.empty());
    EXPECT_TRUE(mixed->sessionInfo.cameraPiPEvents.empty());
}

// The samples hold two drags, 5.0 to 5.2 s and 9.0 to 9.1 s, after a starting position at 0.
// Samples close in time belong to one drag; the gaps of several seconds separate them.
TEST(SessionManifestTest, BubbleSamplesSimplifyToOneMovePerDrag)
{
    const std::vector<TimelineCameraPiPEvent> samples { sample(0, 0.0), sample(5.0, 0.1), sample(5.1, 0.2),
        sample(5.2, 0.3), sample(9.0, 0.4), sample(9.1, 0.5) };
    const auto simplified = SessionManifest::simplifyCameraPiPEvents(samples);
    ASSERT_EQ(simplified.size(), 5u);
    // A drag becomes two entries: one at its start holding the position from before it, and its
    // last sample. The first drag gives (5.0, 0.0) and (5.2, 0.3); the second holds 0.3 at 9.0 and
    // ends at 0.5. The sample at 5.1 disappears.
    const std::pair<double, double> expected[] = { { 0, 0.0 }, { 5.0, 0.0 }, { 5.2, 0.3 }, { 9.0, 0.3 }, { 9.1, 0.5 } };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(simplified[i].time, expected[i].first) << i;
        EXPECT_EQ(simplified[i].x, expected[i].second) << i;
        EXPECT_FALSE(simplified[i].outCurve);
    }
    // Entries taken from a sample keep its id, while the holds at 5.0 and 9.0 s match no sample
    // and have new ids.
    EXPECT_EQ(simplified[0].id, samples[0].id);
    EXPECT_EQ(simplified[2].id, samples[3].id);
    EXPECT_EQ(simplified[4].id, samples[5].id);
    for (const auto& original : samples) {
        EXPECT_NE(simplified[1].id, original.id);
        EXPECT_NE(simplified[3].id, original.id);
    }

    // Clicks are dropped from 0.2 s before a drag's first sample to 0.1 s after its last, both
    // ends included: 4.8 to 5.3 and 8.8 to 9.2. So 4.8, 4.85, 9.15 and 9.2 go, while 5.31 and 8.79
    // stay. The move at 5.0 stays because only clicks are removed.
    const std::vector<TimelineCursorEvent> cursors { cursor("click", 4.85), cursor("click", 9.15), cursor("click", 0.1),
        cursor("click", 5.31), cursor("click", 8.79), cursor("move", 5.0), cursor("click", 4.8), cursor("click", 9.2) };
    const auto kept = SessionManifest::removeCameraDragClicks(cursors, samples);
    ASSERT_EQ(kept.size(), 4u);
    // The kept events stay in the order given, which here is not the order of time.
    EXPECT_EQ(kept[0].id, cursors[2].id);
    EXPECT_EQ(kept[1].id, cursors[3].id);
    EXPECT_EQ(kept[2].id, cursors[4].id);
    EXPECT_EQ(kept[3].id, cursors[5].id);

    // A sample closely followed by the next one opens the first window.
    const std::vector<TimelineCameraPiPEvent> early { sample(0, 0), sample(0.2, 0.1) };
    EXPECT_TRUE(SessionManifest::removeCameraDragClicks({ cursor("click", 0.1) }, early).empty());
    // With the next sample 5 s away the one at 0 is a resting position, not the start of a drag,
    // so the click near it stays.
    EXPECT_EQ(
        SessionManifest::removeCameraDragClicks({ cursor("click", 0.1) }, { sample(0, 0), sample(5, 0) }).size(), 1u);

    // A lone sample is no drag: it comes back unchanged, id included, and even a click at the same
    // moment is kept.
    const std::vector<TimelineCameraPiPEvent> single { sample(3, 0.5) };
    EXPECT_EQ(SessionManifest::simplifyCameraPiPEvents(single), single);
    EXPECT_EQ(SessionManifest::removeCameraDragClicks({ cursor("click", 3) }, single).size(), 1u);
}

TEST(SessionManifestTest, RecordedStylings)
{
    // The older key "background_type" names the fill where "fill_type" is absent, as for the
    // screen, or unusable, as the camera's 3.
    const Json manifest = Json::parse(R"({
        "screen_styling": {"padding_percent": 8, "corner_radius": "12", "background_type": "gradient",
                           "gradient_start": {"r": 1, "b": 0.5}, "gradient_angle": 90},
        "camera_styling": {"size_percent": 25, "fill_type": 3, "background_type": "solidColor",
                           "solid_color": {"r": 0.5, "g": 0.5, "b": 0.5}}})");
    const ScreenStyling screen = SessionManifest::parseScreenStyling(manifest);
    EXPECT_EQ(screen.paddingPercent, 8);
    // A radius given as a string is ignored. The fallback is 0 for the screen but 8 for the
    // camera, as checked further down.
    EXPECT_EQ(screen.cornerRadius, 0);
    EXPECT_EQ(screen.fillType, FillType::gradient);
    // The colour has no green part; it takes 0.4 while the given red and blue are kept.
    EXPECT_EQ(screen.gradientStart, (CodableColor { 1, 0.4, 0.5 }));
    EXPECT_EQ(screen.gradientAngle, 90);
    EXPECT_EQ(screen.shadowOpacity, 0.5);
    const CameraStyling camera = SessionManifest::parseCameraStyling(manifest);
    EXPECT_EQ(camera.sizePercent, 25);
    EXPECT_EQ(camera.cornerRadius, 8);
    EXPECT_EQ(camera.fillType, FillType::solidColor);
    EXPECT_EQ(camera.solidColor, (CodableColor { 0.5, 0.5, 0.5 }));
    // An unknown fill name changes nothing, so the whole styling equals the default one. A styling
    // that is not an object does the same.
    EXPECT_EQ(SessionManifest::parseScreenStyling(Json::parse(R"({"screen_styling": {"fill_type": "plaid"}})")),
        ScreenStyling {});
    EXPECT_EQ(SessionManifest::parseCameraStyling(Json::parse(R"({"camera_styling": []})")), CameraStyling {});
}

TEST_F(SessionLoaderTest, UnreadableEditsFallBackWithOneLogLineAndOneCapture)
{
    writeFile(m_folder / "edits.json", "this is not json");
    const auto result = load(R"({"duration_seconds": 42})");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->editStateRecoveryFailed);
    ASSERT_EQ(result->sessionInfo.editState.regions.size(), 1u);
    // The default state keeps the full recording, so its region ends at the manifest's 42 s.
    EXPECT_EQ(result->sessionInfo.editState.regions[0].sourceEnd, 42);
    EXPECT_EQ(exceptionContexts(), std::vector<QString> { "load_edit_state" });
    const auto lines = loggedErrors();
    ASSERT_EQ(lines.size(), 1u);
    // `rfind` with position 0 asks whether the line starts with this text; the reason that follows
    // is left open.
    EXPECT_EQ(lines[0].rfind("Failed to load edits.json, using default state: ", 0), 0u) << lines[0];
    // Loading never writes the document.
    EXPECT_EQ(readFile(m_folder / "edits.json"), "this is not json");

    // Well-formed JSON counts as unreadable too when the regions are missing, since an edit state
    // cannot be built without them.
    m_analytics.clear();
    writeFile(m_folder / "edits.json", R"({"title": "no regions"})");
    EXPECT_TRUE(load("{}")->editStateRecoveryFailed);
    EXPECT_EQ(exceptionContexts(), std::vector<QString> { "load_edit_state" });
}

// A FIFO in place of a document: the load answers at once instead of waiting
// for a writer. Should it wait, the test writes to the FIFO itself so that the
// load can end, and fails.
TEST_F(SessionLoaderTest, AFifoInPlaceOfADocumentIsAnErrorAtOnce)
{
    // One round per document, each in a folder of its own, as the two must fail differently: a bad
    // edit document still gives a session, a bad manifest does not.
    for (const char* name : { "edits.json", "session.json" }) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        // The edits.json round needs a good manifest to get as far as a session; in the other
        // round the FIFO itself takes the manifest's place.
        if (std::string(name) != "session.json")
            writeFile(folder / "session.json", R"({"duration_seconds": 7})");
        ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
        // Loads on another thread, so that a load stuck opening the FIFO can be timed from here.
        auto loading = std::async(std::launch::async, [folder] { return SessionLoader().loadSession(folder); });
        const bool answered = loading.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        if (!answered) {
            // Opening for writing releases a reader blocked in its own open, and closing again
            // gives it end of file. O_NONBLOCK makes this open fail at once when no reader is
            // there, instead of hanging the test.
            const int writer = ::open((folder / name).c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // This would block for good without the release above, so the assertion on `answered`
        // comes after it.
        const auto result = loading.get();
        ASSERT_TRUE(answered) << "the load waited for a writer";
        if (std::string(name) == "session.json") {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->editStateRecoveryFailed);
        EXPECT_EQ(result->sessionInfo.editState.regions.at(0).sourceEnd, 7);
    }
    // The log capture spans both rounds. The first line comes from the edits.json round, the first
    // in the list.
    ASSERT_GE(loggedErrors().size(), 1u);
    EXPECT_NE(loggedErrors()[0].find("not a regular file"), std::string::npos) << loggedErrors()[0];
}

// Whatever takes the name of "edits.json" without being a document (a
// folder, a link leading nowhere) is flagged as unreadable, as a corrupt
// document is, so the editor says so rather than silently starting afresh.
TEST_F(SessionLoaderTest, AnEditDocumentThatIsNotARegularFileIsFlagged)
{
    // For the link, "gone.json" is never made: a plain check for existence follows the link and
    // finds nothing, though the name is taken. The load must tell that from a folder that has no
    // edit document.
    for (const char* kind : { "folder", "dangling link" }) {
        SCOPED_TRACE(kind);
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        writeFile(folder / "session.json", R"({"duration_seconds": 7})");
        if (std::string(kind) == "folder")
            fs::create_directory(folder / "edits.json");
        else
            fs::create_symlink(folder / "gone.json", folder / "edits.json");
        const auto result = SessionLoader().loadSession(folder);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->editStateRecoveryFailed);
        EXPECT_EQ(result->sessionInfo.editState.regions.at(0).sourceEnd, 7);
    }
}

TEST_F(SessionLoaderTest, OpeningRemovesTheTemporaryFilesOfInterruptedSaves)
{
    // Temporary names are a dot, the document's name, another dot and six letters or digits.
    const std::vector<std::string> abandoned = { ".edits.json.a1B2c3", ".edits.json.ZZZZZZ", ".session.json.x9y8z7" };
    // Near misses, each failing one part of that pattern: five characters, seven, no leading dot,
    // another document's name, and six characters that include "-" and "_".
    const std::vector<std::string> kept = { ".edits.json.short", ".edits.json.a1B2c3d", "edits.json.a1B2c3",
        ".other.json.a1B2c3", ".edits.json.ab-c_d" };
    for (const auto& name : abandoned)
        writeFile(m_folder / name, "{\"regions\": [");
    for (const auto& name : kept)
        writeFile(m_folder / name, "x");
    // The name fits the pattern, "folder" being six letters, but a directory is not an abandoned
    // file and must stay.
    fs::create_directory(m_folder / ".edits.json.folder");
    ASSERT_TRUE(load(R"({"duration_seconds": 3})"));
    for (const auto& name : abandoned)
        EXPECT_FALSE(fs::exists(m_folder / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(m_folder / name)) << name;
    EXPECT_TRUE(fs::is_directory(m_folder / ".edits.json.folder"));
}

TEST_F(SessionLoaderTest, OpeningLeavesASaveInProgressElsewhereAlone)
{
    // Another process writing "edits.json" holds its temporary file locked
    // until it has renamed it; a lock of another open file stands for it.
    const fs::path writing = m_folder / ".edits.json.Wr1t3s";
    writeFile(writing, "{\"regions\": [");
    // flock() ties a lock to the open file, not to the process, so the loader's own open of this
    // file meets the lock even though both are in one process.
    const int fd = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // An unlocked file beside the locked one: its removal proves that the clean-up did run and
    // passed over the other on account of the lock.
    writeFile(m_folder / ".edits.json.St4l3s", "{\"regions\": [");
    ASSERT_TRUE(load(R"({"duration_seconds": 3})"));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_FALSE(fs::exists(m_folder / ".edits.json.St4l3s"));
    ::close(fd);
    // Closing the descriptor released the lock, so the same file now counts as abandoned.
    ASSERT_TRUE(load(R"({"duration_seconds": 3})"));
    EXPECT_FALSE(fs::exists(writing)) << "left once its writer is gone";
}

// A folder named at launch is read before its window asks; the window takes
// that read only while both documents are as it found them.
TEST_F(SessionLoaderTest, ASessionReadAtLaunchStandsOnlyWhileItsDocumentsStayAsRead)
{
    writeFile(m_folder / "session.json", R"({"duration_seconds": 8})");
    EditState state = EditState::defaultState(8);
    // Ends at 5 instead of the default 8, so that a match below shows the edit document was really
    // read.
    state.regions.at(0).sourceEnd = 5;
    writeFile(m_folder / "edits.json", *encodeEditState(state));
    // An ordinary opening would delete this file, so it shows whether the read ahead touches the
    // folder.
    writeFile(m_folder / ".edits.json.a1B2c3", "{\"regions\": [");
    // Starts a read, takes it over and waits until it is done, so that what a test writes
    // afterwards surely comes later than the read. A second take of the same folder must find
    // nothing.
    const auto readAtLaunch = [&] {
        SessionPreload::start(m_folder);
        auto started = SessionPreload::take(m_folder);
        EXPECT_TRUE(started);
        EXPECT_FALSE(SessionPreload::take(m_folder)) << "handed out once";
        started->read.wait();
        return *started;
    };

    const SessionPreload::Started unchanged = readAtLaunch();
    // The caller passes the stamp edits.json has now; the read is given only when that agrees with
    // what it found.
    const auto read = SessionPreload::usableRead(unchanged, m_folder, FileStamp::of(m_folder / "edits.json"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sessionInfo.editState, state);
    EXPECT_EQ(read->sessionInfo.duration, 8);
    EXPECT_TRUE(fs::exists(m_folder / ".edits.json.a1B2c3")) << "the read at launch changes nothing";
    EXPECT_FALSE(SessionPreload::take(m_folder / "other"));
    // The stamp matches here, so it is the folder alone that rules the read out.
    EXPECT_FALSE(SessionPreload::usableRead(unchanged, m_folder / "other", FileStamp::of(m_folder / "edits.json")));

    // Each document written since (sizes differ, so that the stamps do
    // within one tick of the file system's clock).
    const SessionPreload::Started beforeEdit = readAtLaunch();
    // 5 becomes 5.5, which makes the text longer and so changes its size.
    state.regions.at(0).sourceEnd = 5.5;
    writeFile(m_folder / "edits.json", *encodeEditState(state));
    EXPECT_FALSE(SessionPreload::usableRead(beforeEdit, m_folder, FileStamp::of(m_folder / "edits.json")));
    // A new read, made after the edit above, so that the manifest is the only document to change
    // under it.
    const SessionPreload::Started beforeManifest = readAtLaunch();
    writeFile(m_folder / "session.json", R"({"duration_seconds": 8.5})");
    // Only the stamp of edits.json is passed in, so the changed manifest has to be noticed by
    // usableRead itself.
    EXPECT_FALSE(SessionPreload::usableRead(beforeManifest, m_folder, FileStamp::of(m_folder / "edits.json")));

    // An edit document that could not be read is read again by the window,
    // which reports it.
    writeFile(m_folder / "edits.json", "{ not json");
    const SessionPreload::Started unreadable = readAtLaunch();
    // Nothing was written after this read and the stamps agree: it is refused because the edit
    // document failed to decode.
    EXPECT_FALSE(SessionPreload::usableRead(unreadable, m_folder, FileStamp::of(m_folder / "edits.json")));
}

TEST_F(SessionLoaderTest, ThePointerEventsAreMappedOntoTheTimelineWhereTheSessionIsRead)
{
    const std::string manifest = R"({"duration_seconds": 10, "cursor_events": [
        {"type": "move", "t": 1, "x": 1, "y": 1}, {"type": "move", "t": 6, "x": 2, "y": 2},
        {"type": "click", "t": 8.5, "x": 3, "y": 3, "button": "left"}]})";
    // `kept` lists the regions of the recording that remain, as start and end in source seconds;
    // `times` is where the surviving events land once those are joined.
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> kept;
        std::vector<double> times; // on the timeline
        bool sharesTheRecording;
    };
    // In the cut case the event at 6 s falls between the regions and is dropped, and 8.5 becomes 5
    // + (8.5 - 7) = 6.5. Trimming 0.5 s off the start moves each event back by that much. Only the
    // uncut case leaves the times alone, so only there can the recording's own list be reused.
    const Case cases[] = {
        { "uncut", { { 0, 10 } }, { 1, 6, 8.5 }, true },
        { "cut", { { 0, 5 }, { 7, 10 } }, { 1, 6.5 }, false },
        { "trimmed at the start", { { 0.5, 10 } }, { 0.5, 5.5, 8 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditState state = EditState::defaultState(10);
        state.regions.clear();
        for (const auto& [start, end] : c.kept)
            state.regions.push_back(TimeRegion { Uuid::random(), start, end });
        // The regions must be on disk before the load, as the mapping is made from the edit
        // document found then.
        writeFile(m_folder / "edits.json", *encodeEditState(state));
        const auto result = load(manifest);
        ASSERT_TRUE(result);
        const TimelineCursorEvents& mapped = result->cursorEvents;
        EXPECT_TRUE(mapped.recorded.sharesStorageWith(result->sessionInfo.cursorEvents));
        // The mapping can say which recording and regions it was made for; here they must be the
        // ones handed out with it.
        EXPECT_TRUE(mapped.standsFor(result->sessionInfo.cursorEvents, result->sessionInfo.editState.regions));
        EXPECT_EQ(mapped.events.sharesStorageWith(mapped.recorded), c.sharesTheRecording);
        std::vector<double> times;
        for (const TimelineCursorEvent& event : mapped.events)
            times.push_back(event.time);
        EXPECT_EQ(times, c.times);
        // The compositor's lists are made here too, from the mapped events.
        EXPECT_TRUE(mapped.drawn.events.sharesStorageWith(mapped.events));
        // The lists that came with the load must equal those built afresh from the mapped events.
        EXPECT_EQ(mapped.drawn, CursorEventLists::of(mapped.events));
    }
}

TEST_F(SessionLoaderTest, EditDocumentWinsOverTheManifest)
{
    EditState state = EditState::defaultState(10);
    ScreenStyling styling;
    styling.paddingPercent = 12;
    state.screenStyling = styling;
    // An empty list of overrides is not the same as none: it says the bubble never moves, so the
    // manifest's two events must not come back.
    state.cameraPiPOverrides = std::vector<CameraPiPEvent> {};
    writeFile(m_folder / "edits.json", *encodeEditState(state));
    const auto result = load(R"({"screen_styling": {"padding_percent": 3},
        "camera_styling": {"size_percent": 40},
        "camera_pip_events": [{"t": 0, "x": 0.5, "y": 0.5}, {"t": 4, "x": 0.1, "y": 0.1}]})");
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->editStateRecoveryFailed);
    EXPECT_EQ(result->sessionInfo.editState, state);
    // The saved padding of 12 replaces the manifest's 3. The camera styling is not set in the edit
    // document, so the manifest's 40 is used for it.
    EXPECT_EQ(result->sessionInfo.styling, styling);
    EXPECT_EQ(result->sessionInfo.cameraStyling.sizePercent, 40);
    EXPECT_TRUE(result->sessionInfo.cameraPiPEvents.empty());

    state.cameraPiPOverrides = std::vector<CameraPiPEvent> { { 1, 0.3, 0.4, std::nullopt } };
    writeFile(m_folder / "edits.json", *encodeEditState(state));
    // The manifest is still the one from the load above; only the overrides have changed, from
    // none to one.
    const auto overridden = SessionLoader().loadSession(m_folder);
    ASSERT_EQ(overridden->sessionInfo.cameraPiPEvents.size(), 1u);
    EXPECT_EQ(overridden->sessionInfo.cameraPiPEvents[0].time, 1);
    EXPECT_EQ(overridden->sessionInfo.cameraPiPEvents[0].x, 0.3);
}

TEST_F(SessionLoaderTest, TracksAndCameraMaskFollowTheEnabledSources)
{
    // Empty files are enough here, as the tests look at which tracks appear and whether a file is
    // there.
    for (const char* stem : { "screen.mov", "system_audio.m4a", "mic.m4a", "camera.mov", "camera_mask.mov" })
        writeFile(m_folder / stem, "");
    const auto screenOnly = load(R"({"sources": {"screen": {"enabled": true}, "camera": {"enabled": false}}})");
    ASSERT_EQ(screenOnly->tracks.size(), 1u);
    EXPECT_EQ(screenOnly->tracks[0],
        (TrackState { TrackID::screen, "Screen", TrackState::TrackType::video, false, true, 1.0f, "" }));
    // The mask file exists, but it counts for nothing while the camera is disabled.
    EXPECT_FALSE(screenOnly->sessionInfo.hasCameraMask);

    // An enabled source whose stem is missing keeps its track, marked as not existing with a
    // reason that names the file, so the others stay in their places.
    fs::remove(m_folder / "mic.m4a");
    const auto all = load(R"({"sources": {"screen": {"enabled": true}, "system_audio": {"enabled": true},
        "mic": {"enabled": true}, "camera": {"enabled": true}}})");
    ASSERT_EQ(all->tracks.size(), 4u);
    EXPECT_EQ(all->tracks[1].name, "System Audio");
    EXPECT_EQ(all->tracks[1].type, TrackState::TrackType::audio);
    EXPECT_EQ(all->tracks[2].id, TrackID::mic);
    EXPECT_EQ(all->tracks[2].name, "Microphone");
    EXPECT_FALSE(all->tracks[2].exists);
    EXPECT_EQ(all->tracks[2].unavailableReason, "\u201Cmic.m4a\u201D is missing");
    EXPECT_EQ(all->tracks[3].name, "Camera");
    EXPECT_TRUE(all->sessionInfo.hasCameraMask);

    fs::remove(m_folder / "camera_mask.mov");
    // With the camera still enabled in the manifest, it is now the missing file that turns the
    // mask off.
    EXPECT_FALSE(SessionLoader().loadSession(m_folder)->sessionInfo.hasCameraMask);
}

TEST_F(SessionLoaderTest, SaveWritesSortedPrettyJsonAtomically)
{
    EditState state = EditState::defaultState(30);
    state.title = "Saved";
    ASSERT_TRUE(SessionLoader::saveEditState(state, m_folder));
    const std::string bytes = readFile(m_folder / "edits.json");
    // The file holds exactly the encoder's bytes, with nothing added.
    EXPECT_EQ(bytes, *encodeEditState(state));
    // No temporary file may remain beside the document after a save.
    EXPECT_EQ(filesIn(m_folder), std::vector<fs::path> { "edits.json" });
    EXPECT_EQ(SessionLoader::loadEditState(m_folder, 30).editState, state);
    EXPECT_TRUE(m_analytics.events().empty());
}

TEST_F(SessionLoaderTest, FailedSavesAreReportedAndLeaveThePreviousFileWhole)
{
    EditState state = EditState::defaultState(30);
    ASSERT_TRUE(SessionLoader::saveEditState(state, m_folder));
    const std::string before = readFile(m_folder / "edits.json");

    EditState broken = state;
    // JSON has no infinity, so encoding fails before anything is written and the earlier file
    // stays byte for byte.
    broken.playbackSpeed = std::numeric_limits<double>::infinity();
    const auto encodeFailure = SessionLoader::saveEditState(broken, m_folder);
    ASSERT_FALSE(encodeFailure);
    EXPECT_EQ(encodeFailure.error().kind, SessionFileError::Kind::encodeFailed);
    EXPECT_EQ(readFile(m_folder / "edits.json"), before);

    // The save does not create a missing folder; it fails and passes on the errno.
    const auto writeFailure = SessionLoader::saveEditState(state, m_folder / "missing-folder");
    ASSERT_FALSE(writeFailure);
    EXPECT_EQ(writeFailure.error().kind, SessionFileError::Kind::writeFailed);
    EXPECT_EQ(writeFailure.error().errnoValue, ENOENT);

    // One capture and one log line for each of the two failures; the good save at the start adds
    // none.
    EXPECT_EQ(exceptionContexts(), (std::vector<QString> { "save_edit_state", "save_edit_state" }));
    const auto lines = loggedErrors();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Failed to save edits.json: ", 0), 0u) << lines[0];
    EXPECT_EQ(filesIn(m_folder), std::vector<fs::path> { "edits.json" });
}

TEST_F(SessionLoaderTest, FirstSaveKeepsAnUnreadableDocumentAside)
{
    // Well-formed JSON whose region lacks its fields: unreadable by its content, though not by its
    // syntax.
    const std::string unreadable = R"({"regions": [{"id": "broken"}], "title": "hours of work"})";
    writeFile(m_folder / "edits.json", unreadable);
    const auto result = load(R"({"duration_seconds": 9})");
    ASSERT_TRUE(result->editStateRecoveryFailed);

    ASSERT_TRUE(SessionLoader::saveEditState(result->sessionInfo.editState, m_folder));
    // The second save finds a good document and must not keep it aside. That leaves three files:
    // edits.json, the one kept aside and session.json; a second one aside would make four.
    ASSERT_TRUE(SessionLoader::saveEditState(result->sessionInfo.editState, m_folder));
    const auto files = filesIn(m_folder);
    ASSERT_EQ(files.size(), 3u) << files.size();
    // In sorted order "edits.json" comes before "edits.unreadable-", which puts the file kept
    // aside second.
    EXPECT_EQ(files[0], "edits.json");
    const std::string kept = files[1].string();
    EXPECT_EQ(kept.rfind("edits.unreadable-", 0), 0u) << kept;
    EXPECT_TRUE(kept.ends_with(".json"));
    EXPECT_EQ(readFile(m_folder / kept), unreadable);
    EXPECT_EQ(SessionLoader::loadEditState(m_folder, 9).editState, result->sessionInfo.editState);

    // A second unreadable document later gets its own name.
    writeFile(m_folder / "edits.json", "{");
    // This load, made without a SessionLoader, is what marks the new document as unreadable for
    // the save after it.
    ASSERT_TRUE(SessionLoader::loadEditState(m_folder, 9).recoveryFailed);
    ASSERT_TRUE(SessionLoader::saveEditState(result->sessionInfo.editState, m_folder));
    // Four files: the three from before and the newly kept one. Reusing the earlier name would
    // leave three and lose the first document.
    EXPECT_EQ(filesIn(m_folder).size(), 4u);
}

TEST(SessionLoaderFixtureTest, LoadsTheFixtureSession)
{
    // This test has no fixture class, so it sets the capture client itself.
    RecordingAnalytics analytics;
    setErrorCaptureClient(&analytics);
    const auto result
        = SessionLoader(&analytics).loadSession(sourcePath("tests/Timeline/fixtures/session-basic").toStdString());
    // Cleared before the first ASSERT, which would leave the function early with the client still
    // pointing at the local `analytics`.
    setErrorCaptureClient(nullptr);
    ASSERT_TRUE(result);
    const SessionInfo& info = result->sessionInfo;
    EXPECT_EQ(info.duration, 12.5);
    EXPECT_TRUE(info.hasScreen && info.hasSystemAudio && info.hasCamera);
    EXPECT_FALSE(info.hasMic || info.hasCameraMask);
    EXPECT_EQ(info.screenSize, (Size { 2880, 1800 }));
    EXPECT_EQ(info.cameraPiPCorner, CameraPiPCorner::topLeft);
    // The click at 4.9 s started the bubble drag at 5.0 s.
    EXPECT_EQ(info.cursorEvents.size(), 3u);
    EXPECT_EQ(info.keystrokeEvents.size(), 2u);
    EXPECT_EQ(info.cameraPiPEvents.size(), 3u);
    EXPECT_EQ(info.editState.title, "Fixture session");
    EXPECT_EQ(result->tracks.size(), 3u);
    EXPECT_FALSE(result->editStateRecoveryFailed);
    // The fixture's stems cannot be opened, yet loading the session reports nothing: that is a
    // state of the tracks, not an error of the load.
    EXPECT_TRUE(analytics.events().empty());
}
