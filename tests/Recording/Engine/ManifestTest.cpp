// "session.json": the session folder, the manifest of each capture mode
// against golden files, the cursor filtering and re-basing, the atomic write
// and the shared-video entry.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "ManifestFile.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ErrorCapture.h"
#include "Recording/Engine/SessionManager.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"

namespace {

// Fixed in UTC, so the times built from it are the same in any time zone; makeSession's id, an
// hour ahead, is a literal of its own and not derived from this.
const QDateTime kStart(QDate(2025, 3, 4), QTime(8, 5, 7), Qt::UTC);

// A finished take with fixed times. The folder is only stored as a path: a test that writes into
// it has to make it first.
RecordingSession makeSession(const QString& folder)
{
    RecordingSession session;
    session.id = QStringLiteral("2025-03-04_09-05-07");
    session.folderPath = folder;
    session.startTime = kStart;
    // Live 4 s after the start and ended 10 s after going live, which agrees with the media
    // duration of 10.0.
    session.liveTime = kStart.addSecs(4);
    session.endTime = kStart.addSecs(14);
    session.mediaDuration = 10.0;
    return session;
}

CursorEvent move(double t, int64_t x, int64_t y)
{
    return CursorEvent { "move", t, x, y, std::nullopt, std::string("arrow") };
}

CursorEvent click(double t, int64_t x, int64_t y)
{
    return CursorEvent { "click", t, x, y, std::string("left"), std::string("arrow") };
}

// The configuration the tests share. Each call builds a new one, so a test may change its copy
// without touching another's.
ManifestConfig baseConfig()
{
    ManifestConfig config;
    config.recordScreen = true;
    config.recordSystemAudio = false;
    config.recordMicrophone = true;
    config.recordCamera = true;
    config.displayWidth = 1920;
    config.displayHeight = 1080;
    config.scaleFactor = 2;
    config.selectedMicrophone = AudioInputDevice { 7, "USB Mic", "usb-mic", false };
    config.selectedCamera = CameraDevice { "cam-1", "Camera", "cam-1", true };
    config.cameraWidth = 1280;
    config.cameraHeight = 720;
    config.cameraPiPCorner = CameraPiPCorner::topLeft;
    // Picked around the limits of a 1920 by 1080 display at 0, 0: x 1920 and y 1080 are the first
    // positions outside, and -1 is just off the left. The click at 9.5 lies exactly half a second
    // before the end of a 10 s take, and the move at 9.9 lies after that cut-off.
    config.cursorEvents = { move(0.0, 100, 200), click(1.5, 110, 210), move(2.0, 1920, 5), move(2.1, 5, 1080),
        move(2.2, -1, 5), click(9.5, 50, 50), move(9.9, 60, 60) };
    KeystrokeEvent plain;
    // Fixed ids keep the manifest comparable with the golden files. The parse result is
    // dereferenced unchecked, so the text must stay a well-formed UUID.
    plain.id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    plain.sourceTime = 3.25;
    plain.keyCode = 0;
    plain.keyType = "key";
    plain.displayString = "A";
    plain.velocity = 0.8;
    // Starts as a copy, so the velocity of 0.8 carries over; what has to differ is set below.
    KeystrokeEvent chord = plain;
    chord.id = *Uuid::parse("0F0E0D0C-0B0A-4908-8706-050403020100");
    chord.sourceTime = 4.5;
    chord.keyCode = 36;
    chord.keyType = "enter";
    chord.displayString = "Cmd+↩";
    chord.modifiers = "cmd";
    config.keystrokeEvents = { plain, chord };
    config.cameraPiPEvents
        = { CameraPiPEvent { 0, 0.12, 0.12, std::nullopt }, CameraPiPEvent { 2.5, 0.5, 0.25, std::nullopt } };
    return config;
}

// Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value. A
// golden file that cannot be opened is named in the failure, and the strict parse of the empty
// text then throws.
Json readGolden(const QString& name)
{
    QFile file(sourcePath("tests/Recording/Engine/golden/" + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return Json::parse(file.readAll().toStdString());
}

// The size has fractions and the title a character outside ASCII. The frame's corner, 200, 100, is
// what cursor positions are counted from when there are no frame samples.
WindowInfo makeWindow()
{
    WindowInfo window;
    window.id = 42;
    window.frame = QRectF(200, 100, 1000.7, 700.2);
    window.title = "Notes — draft";
    window.applicationName = "gedit";
    return window;
}

DisplayInfo makeDisplayInfo()
{
    DisplayInfo display;
    display.id = 1;
    display.frame = QRectF(0, 0, 1920, 1080);
    display.scale = 2;
    return display;
}

} // namespace

TEST(ManifestTest, GoldenManifestPerCaptureMode)
{
    // One capture mode: the golden file's name and the changes that turn baseConfig() into that
    // mode's configuration.
    struct Case {
        const char* golden;
        std::function<void(ManifestConfig&)> configure;
    };
    const std::vector<Case> cases {
        { "manifest_no_mode.json", [](ManifestConfig&) {} },
        { "manifest_display.json",
            [](ManifestConfig& c) {
                c.captureMode = CaptureMode::fullScreen(makeDisplayInfo());
                // Differs on purpose from the display's own frame, which starts at 0, 0: the
                // golden manifest can tell which of the two was used.
                c.displayOriginX = 100;
                c.displayOriginY = 0;
            } },
        { "manifest_window.json",
            [](ManifestConfig& c) {
                c.captureMode = CaptureMode::window(makeWindow());
                c.displayWidth = 1000;
                c.displayHeight = 700;
                // The window moves and doubles its size at 2.0 s, so the cursor events at 0.0 and
                // 1.5 fall under the first frame and those from 2.0 on under the second.
                c.windowFrameSamples
                    = { WindowFrameSample { 0, 100, 150, 1000, 700 }, WindowFrameSample { 2.0, 0, 0, 2000, 1400 } };
            } },
        { "manifest_area.json",
            [](ManifestConfig& c) {
                c.captureMode = CaptureMode::area(makeDisplayInfo(), QRectF(100.9, 50.2, 801.6, 601.2));
                c.captureRect = QRectF(100.9, 50.2, 801.6, 601.2);
                // Set by hand, not computed from the rectangle: whole, even numbers just below
                // 801.6 and 601.2, with the origin at 100, 50 for 100.9, 50.2.
                c.displayWidth = 800;
                c.displayHeight = 600;
                c.displayOriginX = 100;
                c.displayOriginY = 50;
                // recordMicrophone stays on from baseConfig(), so this case also covers a
                // microphone that is asked for while no device is chosen.
                c.selectedMicrophone.reset();
                c.selectedCamera.reset();
                c.recordCamera = false;
            } },
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one mode's changes never reach the next.
        ManifestConfig config = baseConfig();
        c.configure(config);
        Json manifest = SessionManager::manifest(makeSession("/tmp/unused"), config, kStart.addSecs(30));
        const Json golden = readGolden(c.golden);
        EXPECT_EQ(manifest, golden) << c.golden << "\n" << manifest.dump(2);
    }
}

TEST(ManifestTest, CursorEventsFilteredAndRebased)
{
    ManifestConfig config = baseConfig();
    // Display at (100, 50): events on the left and top edges stay, the right
    // and bottom edges are outside.
    config.displayOriginX = 100;
    config.displayOriginY = 50;
    config.displayWidth = 200;
    config.displayHeight = 100;
    // Inside are x 100 to 299 and y 50 to 149. The first two events become 0, 0 and 199, 99; x 300
    // and y 150 are dropped. The cut-off for clicks is 10.0 - 0.5 = 9.5, so the click at 9.4 stays
    // and the one at 9.5 goes, which leaves four.
    config.cursorEvents = { move(1, 100, 50), move(1, 299, 149), move(1, 300, 60), move(1, 120, 150),
        click(9.4, 150, 60), click(9.5, 150, 60), move(9.5, 150, 60) };
    const auto events = SessionManager::manifestCursorEvents(config, 10.0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].x, 0);
    EXPECT_EQ(events[0].y, 0);
    // 299 - 100: the scale factor of 2 in the configuration is not applied to cursor positions.
    EXPECT_EQ(events[1].x, 199);
    EXPECT_EQ(events[1].y, 99);
    EXPECT_EQ(events[2].type, "click"); // 9.4 < 9.5
    EXPECT_EQ(events[3].type, "move"); // a move at the cut-off stays
    // A session shorter than half a second keeps no click.
    config.cursorEvents = { click(0.0, 150, 60), move(0.1, 150, 60) };
    EXPECT_EQ(SessionManager::manifestCursorEvents(config, 0.4).size(), 1u);

    // Window mode: a first sample under one point gives nothing; without
    // samples the window's own frame is used.
    config.captureMode = CaptureMode::window(makeWindow());
    // Counted from the window's corner this is 300 - 200, 200 - 100 = 100, 100. From the display
    // origin still set above it would be 200, 150, outside the 200 by 100 display.
    config.cursorEvents = { move(1, 300, 200) };
    // Only the width is under a point, and that is enough. The window's usable frame does not step
    // in while a sample exists.
    config.windowFrameSamples = { WindowFrameSample { 0, 0, 0, 0, 700 } };
    EXPECT_TRUE(SessionManager::manifestCursorEvents(config, 10).empty());
    config.windowFrameSamples.clear();
    const auto rebased = SessionManager::manifestCursorEvents(config, 10);
    ASSERT_EQ(rebased.size(), 1u);
    EXPECT_EQ(rebased[0].x, 100);
    EXPECT_EQ(rebased[0].y, 100);
}

TEST(ManifestTest, FolderCreationAndAtomicWriteReadBackByTheLoader)
{
    TestHome home;
    RecordingAnalytics analytics;
    setErrorCaptureClient(&analytics);
    // Made from a local time because the folder is named by local time: the expected id then holds
    // in any time zone.
    ManualClock clock(QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7), Qt::LocalTime).toUTC());
    SessionManager manager(clock, home.filePath("Videos/Norvella"));
    auto session = manager.createSessionFolder();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->id, "2025-03-04_09-05-07");
    EXPECT_EQ(session->folderPath, home.filePath("Videos/Norvella/2025-03-04_09-05-07"));
    EXPECT_TRUE(QDir(session->folderPath).exists());
    auto again = manager.createSessionFolder(); // same second: same folder, no failure
    ASSERT_TRUE(again);
    EXPECT_EQ(again->folderPath, session->folderPath);

    clock.advance(3);
    manager.writeManifest(*session, baseConfig()); // open session: duration up to now
    auto loaded = SessionLoader {}.loadSession(session->folderPath.toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_NEAR(loaded->sessionInfo.duration, 3.0, 1e-9);
    const Json manifest = readManifestFile(session->folderPath.toStdString());
    EXPECT_EQ(manifest["version"], "1.4");
    EXPECT_EQ(manifest["app_version"], "unknown");
    EXPECT_EQ(QDir(session->folderPath).entryList(QDir::Files), QStringList { "session.json" }); // no temporary left

    // A folder that cannot be made fails the creation.
    QFile blocker(home.filePath("Blocked"));
    // A plain file takes the path where the base folder would have to be, so no session folder can
    // be made below it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SessionManager blocked(clock, home.filePath("Blocked"));
    EXPECT_FALSE(blocked.createSessionFolder());

    // The manifest cannot be written into a missing folder: reported, not thrown.
    RecordingSession gone = *session;
    gone.folderPath = home.filePath("missing/folder");
    manager.writeManifest(gone, baseConfig());
    // Counts from the start of the test: the single report also shows that neither the good write
    // nor the refused folder creation sent an exception.
    auto reports = analytics.events("$exception");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties["context"], "write_manifest");
    setErrorCaptureClient(nullptr);
}

TEST(ManifestTest, SharedVideoReplacesOnlyItsEntry)
{
    TestHome home;
    const QString folder = home.filePath("session");
    // writeManifest does not make a missing folder, so it has to exist first.
    QDir().mkpath(folder);
    ManualClock clock;
    SessionManager manager(clock, home.path());
    manager.writeManifest(makeSession(folder), baseConfig());
    const Json before = readManifestFile(folder.toStdString());
    SessionManager::writeSharedVideo("v1", "https://example.invalid/v/1", folder);
    // The second call must replace the first entry, not add to it: only "v2" may be left.
    SessionManager::writeSharedVideo("v2", "https://example.invalid/v/2", folder);
    Json after = readManifestFile(folder.toStdString());
    // The parentheses around the expected value keep its commas from being read as further macro
    // arguments.
    EXPECT_EQ(after["shared_video"], (Json { { "id", "v2" }, { "url", "https://example.invalid/v/2" } }));
    // With the entry taken out, the rest must equal the manifest as it was before both calls.
    after.erase("shared_video");
    EXPECT_EQ(after, before);

    // A manifest whose top level is not an object is left alone.
    QFile file(QDir(folder).filePath("session.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[1, 2]");
    file.close();
    SessionManager::writeSharedVideo("v3", "u", folder);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as bytes, not as parsed JSON, so even writing the same array back with other
    // spacing would fail.
    EXPECT_EQ(file.readAll(), QByteArray("[1, 2]"));
}
