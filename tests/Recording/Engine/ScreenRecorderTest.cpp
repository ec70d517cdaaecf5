// The recording controller with faked services: settings and their
// debounced save, the lid, starts that succeed, fail, are refused or given
// up, the status sequences, the stop, the manifest and usage events, the
// interrupted stream, the clock texts and the bubble placement.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include "App/ScreenRecorderControl.h"
#include "EngineFakes.h"
#include "ManifestFile.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"
#include "Recording/Engine/PermissionManager.h"
#include "Recording/Engine/RecordingSettings.h"
#include "Support/SmallDisk.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"

namespace {

class ScreenRecorderTest : public ::testing::Test {
protected:
    ScreenRecorderTest()
        : fixture(home.path())
    {
    }

    std::unique_ptr<ScreenRecorder> makeRecorder(bool setUp = true)
    {
        fixture.services.setUpAtConstruction = setUp;
        auto recorder = std::make_unique<ScreenRecorder>(fixture.services);
        QObject::connect(recorder.get(), &ScreenRecorder::statusChanged, recorder.get(),
            [this, r = recorder.get()] { statuses << r->status(); });
        return recorder;
    }

    // Permission flags as a check would leave them, without running one.
    void grantAll(ScreenRecorder& recorder) { QCoro::waitFor(recorder.checkPermissions()); }

    // Runs the start through its countdown, on the test's clock; true once
    // recording.
    bool start(ScreenRecorder& recorder)
    {
        recorder.startRecording();
        processEventsUntil([&] {
            if (recorder.countdownNumber())
                fixture.clock.advance(0.05);
            return recorder.isRecording() || recorder.phase() == ScreenRecorder::Phase::idle;
        });
        return recorder.isRecording();
    }

    FakeCaptureStream* stream() { return fixture.streamShared->live; }

    // Feeds a few seconds of screen frames and system audio (by default as
    // many). A frame the encoder cannot take is dropped, as in a real
    // capture; so, as a real capture does, each comes once the recorder has
    // let go of all the frames before it but the image it repeats, and every
    // frame is written. With `captureClock`, each also waits until that
    // clock has reached its time, as a frame is handed over once taken.
    void feed(double from, double seconds, std::optional<double> audioSeconds = std::nullopt,
        const std::function<double()>& captureClock = {})
    {
        const int frames = int(seconds * 60);
        for (int i = 0; i < frames; ++i) {
            const double t = from + i / 60.0;
            ASSERT_TRUE(processEventsUntil([&] {
                return stream()->framesHeld() <= 1 && (!captureClock || captureClock() >= t);
            })) << stream()->framesHeld()
                << " frames held before frame " << i;
            stream()->deliverFrame(t, uint8_t(i % 200));
        }
        for (double t = from; t < from + audioSeconds.value_or(seconds); t += 0.1)
            stream()->deliverAudio(t);
    }

    void stop(ScreenRecorder& recorder) { QCoro::waitFor(recorder.stopRecording()); }

    QStringList sessionFiles(const ScreenRecorder& recorder) const
    {
        return QDir(*recorder.sessionFolderPath()).entryList(QDir::Files, QDir::Name);
    }

    TestHome home;
    RecorderFixture fixture;
    QStringList statuses;
};

} // namespace

TEST_F(ScreenRecorderTest, FirstStartChoosesDefaultsAndSavesThemOnce)
{
    auto recorder = makeRecorder();
    EXPECT_EQ(recorder->status(), "Click 'Check Permission' or 'Start Recording'");
    EXPECT_TRUE(recorder->recordScreen());
    EXPECT_TRUE(recorder->recordMicrophone());
    EXPECT_FALSE(recorder->recordCamera());
    EXPECT_EQ(recorder->cameraPiPNormalizedPosition(), QPointF(0.88, 0.88));
    EXPECT_TRUE(recorder->realtimeSegmentation());
    ASSERT_TRUE(recorder->selectedMicrophone());
    EXPECT_EQ(recorder->selectedMicrophone()->uid, "builtin-mic"); // the default input
    ASSERT_TRUE(recorder->selectedCamera());
    EXPECT_EQ(recorder->selectedCamera()->uniqueID, "cam-ext"); // the first camera

    int saves = 0;
    QObject::connect(recorder.get(), &ScreenRecorder::settingsSaved, [&saves] { ++saves; });
    const QString file = QDir(fixture.services.settingsFolder).filePath("settings.json");
    fixture.clock.advance(0.4);
    EXPECT_FALSE(QFile::exists(file));
    fixture.clock.advance(0.2);
    EXPECT_EQ(saves, 1);
    ASSERT_TRUE(QFile::exists(file));

    // A burst of changes is one save, 500 ms after the last; status is not a setting.
    recorder->setRecordCamera(true);
    fixture.clock.advance(0.1);
    recorder->setRecordKeystrokes(true);
    fixture.clock.advance(0.1);
    recorder->setCameraPiPCorner(CameraPiPCorner::topLeft);
    fixture.clock.advance(0.45);
    EXPECT_EQ(saves, 1);
    fixture.clock.advance(0.1);
    EXPECT_EQ(saves, 2);
    recorder->reportError("x");
    fixture.clock.advance(1);
    EXPECT_EQ(saves, 2);

    const RecordingSettings stored = RecordingSettingsStore(fixture.services.settingsFolder).load();
    EXPECT_TRUE(stored.recordCamera);
    EXPECT_TRUE(stored.recordKeystrokes);
    EXPECT_EQ(stored.cameraPiPCorner, CameraPiPCorner::topLeft);
    EXPECT_EQ(stored.selectedMicrophoneUID, "builtin-mic");
}

TEST_F(ScreenRecorderTest, StoredSettingsApplyAndUnknownDevicesKeepTheDefault)
{
    RecordingSettings stored;
    stored.cameraPiPCorner = CameraPiPCorner::topLeft;
    stored.selectedMicrophoneUID = QStringLiteral("unplugged");
    stored.selectedCameraID = QStringLiteral("cam-int");
    stored.recordSystemAudio = true;
    RecordingSettingsStore(fixture.services.settingsFolder).save(stored);
    auto recorder = makeRecorder();
    EXPECT_EQ(recorder->cameraPiPNormalizedPosition(), QPointF(0.12, 0.12));
    EXPECT_EQ(recorder->selectedMicrophone()->uid, "builtin-mic");
    EXPECT_EQ(recorder->selectedCamera()->uniqueID, "cam-int");
    EXPECT_TRUE(recorder->recordSystemAudio());
    EXPECT_FALSE(recorder->captureMode());
}

TEST_F(ScreenRecorderTest, RestoreDefaultsClearsOtherPartsAndSavesAgain)
{
    SettingsStore shellSettings(QDir(home.path()).filePath(QStringLiteral("shell.conf")));
    fixture.services.forgetOnboarding = [&shellSettings] { shellSettings.remove("hasCompletedOnboarding"); };
    shellSettings.setValue("hasCompletedOnboarding", true);
    auto recorder = makeRecorder();
    recorder->setRecordCamera(true);
    fixture.clock.advance(1);
    const QString file = QDir(fixture.services.settingsFolder).filePath("settings.json");
    ASSERT_TRUE(QFile::exists(file));
    recorder->restoreDefaultSettings();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(recorder->recordCamera());
    EXPECT_EQ(recorder->selectedMicrophone()->uid, "usb-mic"); // the first of the list
    EXPECT_FALSE(shellSettings.contains("hasCompletedOnboarding"));
    EXPECT_EQ(fixture.cursorPackClears, 1);
    EXPECT_EQ(fixture.backgroundClears, 1);
    EXPECT_EQ(fixture.signOuts, 1);
    fixture.clock.advance(0.6);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ScreenRecorderTest, ClosedLidDeselectsBuiltInDevicesOnly)
{
    auto recorder = makeRecorder();
    ASSERT_TRUE(recorder->selectedMicrophone()->isBuiltIn);
    ASSERT_FALSE(recorder->selectedCamera()->isBuiltIn);
    fixture.lidBackend().set(true);
    EXPECT_FALSE(recorder->selectedMicrophone());
    EXPECT_TRUE(recorder->clamshellClearedMic());
    EXPECT_TRUE(recorder->selectedCamera());
    EXPECT_FALSE(recorder->clamshellClearedCamera());
    fixture.lidBackend().set(false);
    EXPECT_FALSE(recorder->clamshellClearedMic());
    EXPECT_FALSE(recorder->selectedMicrophone()); // nothing is restored
    fixture.lidBackend().set(true);
    recorder->setSelectedMicrophone(recorder->availableMicrophones().front());
    EXPECT_FALSE(recorder->clamshellClearedMic());
}

TEST_F(ScreenRecorderTest, UnderTheHarnessNothingIsSetUp)
{
    auto recorder = makeRecorder(false);
    EXPECT_EQ(recorder->status(), "Running under tests");
    EXPECT_TRUE(recorder->availableMicrophones().empty());
    fixture.clock.advance(1);
    EXPECT_FALSE(QFile::exists(QDir(fixture.services.settingsFolder).filePath("settings.json")));
}

TEST_F(ScreenRecorderTest, AFullRecordingWritesItsStemsManifestAndEvents)
{
    // Recording begins at 10.5 s on the samples' clock; the screen frames and
    // the system audio fed below from 10.0 s are written from there on (the
    // stream hands them over late, as a busy machine's might). The system
    // audio runs on 0.6 s past the stop, ahead of the clock, as a sink's
    // monitor hands over what the sink has mixed before it is played: fed up
    // to a fixed moment instead, a take that a busy machine drew out would
    // end seconds after its last sound, rightly told as a source that stopped
    // delivering. The fake microphone stamps its sound from 10.5 s on as its
    // time passes, so the stop is set where its sound has reached.
    auto sampleNow = std::make_shared<std::atomic<double>>(10.5);
    auto microphoneOpened = std::make_shared<std::atomic<int64_t>>(0); // steady nanoseconds
    fixture.services.sampleClock = [sampleNow] { return MediaTime::fromSeconds(sampleNow->load(), 48000); };
    fixture.audio.setClock([sampleNow, microphoneOpened] {
        microphoneOpened->store(std::chrono::steady_clock::now().time_since_epoch().count());
        return MediaTime::fromSeconds(sampleNow->load(), 48000);
    });
    // The camera's frames come on that clock too, however long the machine
    // has been up.
    fixture.cameras.setTimeOffset(10'500'000'000 - std::chrono::steady_clock::now().time_since_epoch().count());
    auto recorder = makeRecorder();
    QSignalSpy failures(recorder.get(), &ScreenRecorder::recordingFailed);
    recorder->setRecordSystemAudio(true);
    recorder->setRecordCamera(true);
    recorder->setRecordKeystrokes(true);
    recorder->setSelectedMicrophone(recorder->availableMicrophones().front());
    grantAll(*recorder);
    ASSERT_TRUE(recorder->hasPermission());
    ASSERT_TRUE(recorder->selectedDisplay());
    int maskNotifications = 0;
    QObject context;
    fixture.notifications.addObserver(
        NotificationName::maskGenerationComplete, &context, [&](const QVariantMap&) { ++maskNotifications; });
    statuses.clear();

    ASSERT_TRUE(start(*recorder));
    EXPECT_EQ(recorder->status(), "Recording");
    const QStringList expectedStart { "Checking permissions...", "Setting up capture for 640x360...",
        "Setting up encoders...", "Starting capture...", "Starting in 3...", "Starting in 2...", "Starting in 1...",
        "Recording" };
    EXPECT_EQ(statuses, expectedStart);
    EXPECT_EQ(fixture.streamShared->configuration.width, 640);
    EXPECT_TRUE(fixture.streamShared->configuration.capturesAudio);
    auto started = fixture.analytics.events("recording_started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].properties["capture_mode"], "full_screen");
    EXPECT_EQ(started[0].properties["display_width"], 640);
    EXPECT_EQ(started[0].properties["mic_device"], "USB Microphone");
    EXPECT_EQ(started[0].properties["camera_device"], "External Camera");

    // A second start while recording is refused and changes nothing.
    statuses.clear();
    QCoro::waitFor(recorder->startRecording());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(recorder->isRecording());

    // The target changed during the recording: the manifest keeps the recorded one.
    recorder->setCaptureMode(CaptureMode::area(fixture.content.content.displays[0], QRectF(0, 0, 100, 100)));

    fixture.input.setPointerLocation(QPointF(100, 100));
    fixture.clock.advance(0.5);
    fixture.input.setPointerLocation(QPointF(200, 150));
    fixture.clock.advance(0.5);
    fixture.input.press(MouseDownEvent { MouseButton::Left, false });
    fixture.input.key(KeyEvent { true, 0, "a", 0, false, false });
    fixture.clock.advance(0.1);
    fixture.input.key(KeyEvent { false, 0, "a", 0, false, false });
    EXPECT_EQ(recorder->elapsedTimeString(), "00:00:01");
    const int64_t cameraFramesBefore = fixture.cameras.framesHandedOut();
    // The microphone hands its sound over as real time passes, from 10.5 s
    // on: the screen's frames come on the same clock.
    const auto microphoneSeconds = [&] {
        return double(std::chrono::steady_clock::now().time_since_epoch().count() - microphoneOpened->load())
            * std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den;
    };
    feed(10.0, 1.0, 0.0, [&] { return 10.5 + microphoneSeconds(); });
    // A few frames of the fake camera reach the camera stem.
    ASSERT_TRUE(processEventsUntil([&] { return fixture.cameras.framesHandedOut() >= cameraFramesBefore + 5; }));

    statuses.clear();
    const double stopAt = 10.5 + microphoneSeconds() + 0.05;
    for (int block = 0; 10.0 + block * 0.1 < stopAt + 0.6; ++block)
        stream()->deliverAudio(10.0 + block * 0.1);
    sampleNow->store(stopAt);
    stop(*recorder);
    EXPECT_EQ(statuses, (QStringList { "Stopping capture...", "Finalizing stems...", "Recording saved" }));
    EXPECT_EQ(recorder->elapsedTimeString(), "00:00:00");
    EXPECT_TRUE(recorder->isFinishingRecording());
    EXPECT_EQ(recorder->completedSessionFolder(), QUrl::fromLocalFile(*recorder->sessionFolderPath()));
    EXPECT_EQ(recorder->phase(), ScreenRecorder::Phase::idle);
    EXPECT_EQ(fixture.streamShared->stopped, 1);

    const QStringList files = sessionFiles(*recorder);
    for (const char* name : { "screen.mov", "system_audio.m4a", "mic.m4a", "camera.mov", "session.json" })
        EXPECT_TRUE(files.contains(name)) << name << " in " << files.join(',').toStdString();
    EXPECT_EQ(files.contains("camera_mask.mov"), maskNotifications == 1);
    auto systemAudio
        = MediaAsset::open(QDir(*recorder->sessionFolderPath()).filePath("system_audio.m4a").toStdString());
    ASSERT_TRUE(systemAudio);
    // Both audio stems run from going live to the stop, whatever their
    // sources delivered: the system audio fed past the stop is cut, and the
    // microphone's sound up to the stop was waited for.
    const double recorded = stopAt - 10.5;
    EXPECT_NEAR((*systemAudio)->duration().seconds(), recorded, 0.03);
    auto mic = MediaAsset::open(QDir(*recorder->sessionFolderPath()).filePath("mic.m4a").toStdString());
    ASSERT_TRUE(mic);
    EXPECT_NEAR((*mic)->duration().seconds(), recorded, 0.03);

    // So does the screen stem: it begins with the audio stems, showing the
    // last frame taken before going live, and ends at the stop, a frame
    // either way.
    auto screen = MediaAsset::open(QDir(*recorder->sessionFolderPath()).filePath("screen.mov").toStdString());
    ASSERT_TRUE(screen);
    EXPECT_NEAR((*screen)->duration().seconds(), recorded, 0.03);

    auto loaded = SessionLoader {}.loadSession(recorder->sessionFolderPath()->toStdString());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->sessionInfo.hasScreen);
    EXPECT_TRUE(loaded->sessionInfo.hasCamera);
    // The screen stem's length, not the 1.1 s that passed on the recorder's clock.
    EXPECT_NEAR(loaded->sessionInfo.duration, (*screen)->duration().seconds(), 0.001);
    const Json manifest = readManifestFile(recorder->sessionFolderPath()->toStdString());
    EXPECT_EQ(manifest["capture"], (Json { { "type", "display" } }));
    EXPECT_EQ(manifest["sources"]["camera"]["width"], 640);
    EXPECT_EQ(manifest["sources"]["mic"]["device_uid"], "usb-mic");
    ASSERT_GE(manifest["cursor_events"].size(), 2u);
    EXPECT_EQ(manifest["keystroke_events"].size(), 1u);

    const auto stopped = fixture.analytics.events("recording_stopped");
    const auto complete = fixture.analytics.events("recording_complete");
    ASSERT_EQ(stopped.size(), 1u);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].properties["session_id"], recorder->currentSession()->id);
    EXPECT_DOUBLE_EQ(complete[0].properties["duration_minutes"].toDouble(),
        complete[0].properties["duration_seconds"].toDouble() / 60);

    // A second stop does nothing.
    statuses.clear();
    stop(*recorder);
    EXPECT_TRUE(statuses.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(failures.size(), 0) << "a recording stopped as asked is no failure";
}

TEST_F(ScreenRecorderTest, AreaRecordingMeasuresCropsAndReportsTheArea)
{
    fixture.content.content.displays = { makeDisplay(1, QRectF(0, 0, 1280, 720), 2.0) };
    auto recorder = makeRecorder();
    recorder->setRecordMicrophone(false);
    grantAll(*recorder);
    recorder->setCaptureMode(CaptureMode::area(fixture.content.content.displays[0], QRectF(100, 50, 401.6, 301.2)));
    ASSERT_TRUE(start(*recorder));
    EXPECT_EQ(recorder->displayWidth(), 400);
    EXPECT_EQ(recorder->displayHeight(), 300);
    EXPECT_EQ(recorder->displayScaleFactor(), 2);
    EXPECT_EQ(fixture.streamShared->configuration.width, 2560); // the whole display
    EXPECT_EQ(fixture.streamShared->filter.kind, CaptureFilter::Kind::Display);
    EXPECT_FALSE(fixture.streamShared->filter.area);
    const auto started = fixture.analytics.events("recording_started");
    EXPECT_EQ(started[0].properties["display_width"], 800);
    EXPECT_EQ(started[0].properties["display_height"], 600);
    EXPECT_EQ(started[0].properties["scale_factor"], 2);
    EXPECT_EQ(started[0].properties["capture_mode"], "area");
    feed(3.0, 0.5);
    stop(*recorder);
    auto asset = MediaAsset::open((*recorder->sessionFolderPath() + "/screen.mov").toStdString());
    ASSERT_TRUE(asset);
    EXPECT_EQ((*asset)->firstTrack(MediaType::Video)->naturalWidth, 800);
    EXPECT_EQ((*asset)->firstTrack(MediaType::Video)->naturalHeight, 600);
    const Json manifest = readManifestFile(recorder->sessionFolderPath()->toStdString());
    EXPECT_EQ(manifest["capture"]["type"], "area");
    EXPECT_EQ(manifest["capture"]["area_width"], 401);
    EXPECT_EQ(manifest["sources"]["screen"]["width"], 400);
}

TEST_F(ScreenRecorderTest, FailedStartsLeaveNoDeviceRunningAndNoStem)
{
    auto recorder = makeRecorder();
    recorder->setRecordCamera(true);
    recorder->setRecordSystemAudio(true);
    recorder->setSelectedMicrophone(recorder->availableMicrophones().front());
    grantAll(*recorder);
    recorder->stopCameraPreview();
    const int opensBefore = fixture.cameras.openCount();

    // The stream that cannot start: it, the microphone and the camera are
    // stopped again, and the session folder goes with its stems and manifest.
    fixture.streamShared->startError = CaptureError { CaptureError::Kind::ConnectionLost, "gone" };
    QSignalSpy failures(recorder.get(), &ScreenRecorder::recordingFailed);
    QCoro::waitFor(recorder->startRecording());
    EXPECT_TRUE(recorder->hasError());
    EXPECT_TRUE(recorder->status().startsWith("Failed to start: ")) << recorder->status().toStdString();
    // Said to the person, not only on the status line nobody sees.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0][0].toString(), "Recording Could Not Start");
    EXPECT_EQ(failures[0][1].toString(), recorder->status());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->phase(), ScreenRecorder::Phase::idle);
    EXPECT_EQ(fixture.cameras.openCount(), opensBefore + 1);
    EXPECT_EQ(fixture.streamShared->live, nullptr);
    ASSERT_TRUE(recorder->sessionFolderPath());
    EXPECT_FALSE(QDir(*recorder->sessionFolderPath()).exists());
    EXPECT_TRUE(recorder->completedSessionFolder().isEmpty());
    auto errors = fixture.analytics.events("recording_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].properties["error_message"], recorder->status());
    fixture.clock.advance(1.1); // a new second: a new folder

    // No display at all: no folder is made.
    fixture.streamShared->startError.reset();
    fixture.content.content.displays.clear();
    recorder->setSelectedDisplay(std::nullopt);
    fixture.clock.advance(1.1);
    const QString lastFolder = *recorder->sessionFolderPath();
    QCoro::waitFor(recorder->startRecording());
    EXPECT_EQ(recorder->status(), "No displays found");
    EXPECT_TRUE(recorder->hasError());
    EXPECT_EQ(*recorder->sessionFolderPath(), lastFolder);
    EXPECT_EQ(QDir(fixture.services.recordingsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
}

// A camera switched on that is not there, cannot be opened, or goes away
// during the recording: the recording goes on, says why, and the manifest
// names only what was recorded; every stem left behind decodes and the
// session opens without a camera track.
TEST_F(ScreenRecorderTest, ACameraThatIsNotRecordedIsWrittenAsOff)
{
    struct Case {
        const char* name;
        std::function<void()> beforeRecorder;
        std::function<void()> beforeStart;
        std::function<void()> during;
        QString note;
    };
    const Case cases[] = {
        { "fails to open", [] {},
            [&] {
                fixture.cameras.failNextOpen(CameraDeviceError { CameraDeviceError::Kind::Busy, "busy" });
            },
            [] {}, QStringLiteral("camera off: ") },
        { "stops mid-recording", [] {}, [] {},
            [&] {
                const int64_t before = fixture.cameras.framesHandedOut();
                ASSERT_TRUE(processEventsUntil([&] { return fixture.cameras.framesHandedOut() >= before + 5; }));
                fixture.cameras.unplug("cam-ext");
                fixture.clock.advance(0.2); // a recording tick sees it
                QCoreApplication::processEvents();
            },
            QStringLiteral("camera off: the camera stopped during the recording") },
        { "none connected",
            [&] {
                fixture.cameras.unplug("cam-int");
                fixture.permissions.camera = { CaptureDeviceAccess::State::noneConnected, {} };
            },
            [] {}, [] {}, QStringLiteral("camera off: no camera connected") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.clock.advance(1.1); // a folder of its own
        c.beforeRecorder();
        auto recorder = makeRecorder();
        recorder->setRecordMicrophone(false);
        recorder->setRecordCamera(true);
        grantAll(*recorder);
        EXPECT_TRUE(recorder->hasCameraPermission()); // nothing refused in any case
        recorder->stopCameraPreview();
        c.beforeStart();
        ASSERT_TRUE(start(*recorder));
        EXPECT_TRUE(recorder->status().startsWith("Recording")) << recorder->status().toStdString();
        c.during();
        feed(2.0, 0.5);
        stop(*recorder);
        EXPECT_TRUE(recorder->status().startsWith("Recording saved (" + c.note)) << recorder->status().toStdString();
        EXPECT_FALSE(recorder->hasError());

        const QString folder = *recorder->sessionFolderPath();
        const Json manifest = readManifestFile(folder.toStdString());
        EXPECT_FALSE(manifest["sources"]["camera"]["enabled"].get<bool>());
        for (const QString& file : QDir(folder).entryList({ "*.mov", "*.m4a" }, QDir::Files)) {
            auto asset = MediaAsset::open(QDir(folder).filePath(file).toStdString());
            ASSERT_TRUE(asset) << file.toStdString() << ": " << asset.error().message;
            EXPECT_GT((*asset)->duration().seconds(), 0) << file.toStdString();
        }
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath("camera_mask.mov")));
        auto loaded = SessionLoader {}.loadSession(folder.toStdString());
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->sessionInfo.hasScreen);
        EXPECT_FALSE(loaded->sessionInfo.hasCamera);
    }
}

// The chosen microphone is not connected at the start (unplugged with the
// recorder open): a real input stands in for it, is named in the manifest
// and in the words; with only an output's monitor left the take goes on
// without a microphone, and the panel shows it is not recorded from the
// first moment.
TEST_F(ScreenRecorderTest, AMicrophoneNotConnectedAtTheStartIsReplacedByARealInputOrLeftOut)
{
    AudioSourceInfo monitorSource = makeSource(3, "speakers.monitor", "Monitor of Speakers", false);
    monitorSource.isMonitor = true;
    struct Case {
        const char* name;
        std::vector<AudioSourceInfo> sources; // at the start
        std::string defaultSource;
        std::optional<std::string> recorded; // none: without a microphone
        QString note;
        QString told; // after the stop
    };
    const Case cases[] = {
        { "the default input stands in", { monitorSource, makeSource(2, "builtin-mic", "Built-in Microphone", true) },
            "speakers.monitor", "builtin-mic",
            "microphone “USB Microphone” not connected, “Built-in Microphone” recorded instead",
            "The microphone “USB Microphone” was not connected; “Built-in Microphone” was recorded instead." },
        { "only a monitor is left", { monitorSource }, "speakers.monitor", std::nullopt,
            "microphone off: Microphone not available",
            "The microphone “USB Microphone” was not recorded: Microphone not available." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.clock.advance(1.1); // a folder of its own
        auto recorder = makeRecorder();
        QSignalSpy told(recorder.get(), &ScreenRecorder::recordingFailed);
        recorder->setSelectedMicrophone(recorder->availableMicrophones().front());
        ASSERT_EQ(recorder->selectedMicrophone()->uid, "usb-mic");
        grantAll(*recorder);
        const std::vector<AudioSourceInfo> connected = fixture.audioDirectory.sourceList;
        fixture.audioDirectory.sourceList = c.sources;
        fixture.audioDirectory.defaultSource = c.defaultSource;
        ASSERT_EQ(fixture.audio.openStreamCount("usb-mic"), 1) << "the meter of the set-up";
        ASSERT_TRUE(start(*recorder));
        EXPECT_EQ(fixture.cameraBubble.micLevelView()->isNotRecorded(), !c.recorded);
        // The meter lets go of the chosen microphone for the whole take,
        // whatever the take records, also through a permission check.
        EXPECT_EQ(fixture.audio.openStreamCount("usb-mic"), 0);
        QCoro::waitFor(recorder->checkPermissions());
        EXPECT_EQ(fixture.audio.openStreamCount("usb-mic"), 0);
        EXPECT_EQ(fixture.audio.openStreamCount("builtin-mic"), c.recorded ? 1 : 0);
        feed(2.0, 0.5);
        stop(*recorder);
        fixture.audioDirectory.sourceList = connected;
        fixture.audioDirectory.defaultSource = "builtin-mic";

        EXPECT_FALSE(recorder->hasError());
        EXPECT_TRUE(recorder->status().startsWith("Recording saved (" + c.note)) << recorder->status().toStdString();
        const Json mic = readManifestFile(recorder->sessionFolderPath()->toStdString())["sources"]["mic"];
        EXPECT_EQ(mic["enabled"].get<bool>(), c.recorded.has_value());
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0][0].toString(), "Recording Saved");
        EXPECT_EQ(told[0][1].toString(), c.told);
        if (c.recorded) {
            EXPECT_EQ(mic["device_uid"], *c.recorded);
            EXPECT_EQ(mic["device_name"], "Built-in Microphone");
        }
    }
}

// A microphone that runs but never delivers a sound (it went away the moment
// the take went live, or hands over nothing) leaves no stem: the take is
// saved, with the microphone written and told as off, not stopped as if a
// stem could not be written.
TEST_F(ScreenRecorderTest, AMicrophoneThatNeverDeliversIsOffNotAFailure)
{
    FakeAudioCaptureBackend::Behaviour nothing;
    nothing.kind = FakeAudioCaptureBackend::Behaviour::Kind::NoData;
    fixture.audio.setBehaviour("usb-mic", nothing);
    auto recorder = makeRecorder();
    QSignalSpy told(recorder.get(), &ScreenRecorder::recordingFailed);
    recorder->setSelectedMicrophone(recorder->availableMicrophones().front());
    grantAll(*recorder);
    ASSERT_TRUE(start(*recorder));
    feed(2.0, 0.5);
    stop(*recorder);

    EXPECT_FALSE(recorder->hasError()) << recorder->status().toStdString();
    EXPECT_EQ(recorder->status().toStdString(), "Recording saved (microphone off: the microphone delivered no sound)");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].toString(), "Recording Saved");
    EXPECT_EQ(
        told[0][1].toString(), "The microphone “USB Microphone” delivered no sound; the recording is without it.");
    const QString folder = *recorder->sessionFolderPath();
    EXPECT_FALSE(readManifestFile(folder.toStdString())["sources"]["mic"]["enabled"].get<bool>());
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("mic.m4a")));
}

// A microphone recorded otherwise than asked, or silent from some moment on:
// the recording is saved, and after the stop the person is told what and
// when, in the alert and the status; the session says whether echo
// cancellation ran.
TEST_F(ScreenRecorderTest, AMicrophoneShortfallIsToldAfterTheStop)
{
    AudioSinkInfo speakers;
    speakers.name = "speakers";
    speakers.description = "Speakers";
    speakers.monitorSourceName = "speakers.monitor";
    speakers.channels = 2;
    fixture.audioDirectory.sinkList = { speakers };
    fixture.audioDirectory.defaultSinkName = "speakers";
    // The samples' clock stands still at 10.5 s while the microphone counts
    // its frames from there as real time passes; the stop is set where the
    // microphone would have reached by then.
    auto microphoneOpened = std::make_shared<std::atomic<int64_t>>(0); // steady nanoseconds
    auto sampleNow = std::make_shared<std::atomic<double>>(10.5);
    fixture.services.sampleClock = [sampleNow] { return MediaTime::fromSeconds(sampleNow->load(), 48000); };
    fixture.audio.setClock([sampleNow, microphoneOpened] {
        microphoneOpened->store(std::chrono::steady_clock::now().time_since_epoch().count());
        return MediaTime::fromSeconds(sampleNow->load(), 48000);
    });
    const auto secondsSinceOpened = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()
            - std::chrono::steady_clock::duration(microphoneOpened->load()))
            .count();
    };
    using Kind = FakeAudioCaptureBackend::Behaviour::Kind;
    struct Case {
        const char* name;
        bool echoCancellation;
        Kind monitor;
        std::optional<double> microphoneDeliversFor;
        QString note; // how the status note begins; empty: none
        QString told; // how the alert's text begins; empty: no alert
        Json noted; // "echo_cancellation" of the microphone in the manifest
    };
    const Case cases[] = {
        { "echo cancellation runs", true, Kind::Tone, std::nullopt, {}, {}, true },
        { "echo cancellation cannot start", true, Kind::FailOpen, std::nullopt,
            "echo cancellation could not start (The sound the computer plays cannot be captured as the echo to "
            "remove), the microphone is recorded without it",
            "Echo cancellation could not start; the microphone is recorded without it. The sound the computer "
            "plays cannot be captured as the echo to remove.",
            false },
        { "the microphone goes silent", false, Kind::Tone, 1.0,
            "microphone “USB Microphone” stopped delivering sound at 1.0 s of ",
            "The microphone “USB Microphone” stopped delivering sound 1.0 s into the recording; its last ", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.clock.advance(1.1); // a folder of its own
        sampleNow->store(10.5);
        FakeAudioCaptureBackend::Behaviour monitor;
        monitor.kind = c.monitor;
        fixture.audio.setBehaviour("@DEFAULT_MONITOR@", monitor);
        FakeAudioCaptureBackend::Behaviour microphone;
        microphone.deliversForSeconds = c.microphoneDeliversFor;
        fixture.audio.setBehaviour("usb-mic", microphone);
        auto recorder = makeRecorder();
        QSignalSpy told(recorder.get(), &ScreenRecorder::recordingFailed);
        recorder->setEchoCancellation(c.echoCancellation);
        recorder->setSelectedMicrophone(recorder->availableMicrophones().front());
        grantAll(*recorder);
        ASSERT_TRUE(start(*recorder));
        // Frames from the start on, as the microphone's clock runs.
        feed(10.5, 0.5, std::nullopt, [&] { return 10.5 + secondsSinceOpened(); });
        // A silent end is told once it is longer than two seconds.
        const double recorded = c.microphoneDeliversFor ? *c.microphoneDeliversFor + 2.5 : 1.0;
        ASSERT_TRUE(processEventsUntil([&] { return secondsSinceOpened() > recorded; }, 10000));
        sampleNow->store(10.5 + secondsSinceOpened());
        stop(*recorder);

        EXPECT_FALSE(recorder->hasError());
        const QString saved = recorder->status();
        if (c.note.isEmpty())
            EXPECT_EQ(saved, "Recording saved");
        else
            EXPECT_TRUE(saved.startsWith("Recording saved (" + c.note)) << saved.toStdString();
        if (c.told.isEmpty()) {
            EXPECT_EQ(told.size(), 0);
        } else {
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0][0].toString(), "Recording Saved");
            EXPECT_TRUE(told[0][1].toString().startsWith(c.told)) << told[0][1].toString().toStdString();
        }
        const Json mic = readManifestFile(recorder->sessionFolderPath()->toStdString())["sources"]["mic"];
        EXPECT_TRUE(mic["enabled"].get<bool>());
        EXPECT_EQ(mic.contains("echo_cancellation") ? mic["echo_cancellation"] : Json(nullptr), c.noted);
    }
}

// What befalls the sound sources during a take, as their captures tell it
// (or, for a microphone that stops delivering, as its silence does): the
// panel's level and mark during the take, the silences and outputs the
// manifest keeps, and the words after the stop. The samples' clock is the
// host clock, as in a real take.
TEST_F(ScreenRecorderTest, WhatBefallsTheSoundSourcesIsShownDuringTheTakeAndToldAtTheStop)
{
    using Kind = AudioCaptureEvent::Kind;
    fixture.services.sampleClock = audioHostTimeNow;
    const auto send = [&](Kind kind, std::string source = "usb-mic") {
        ASSERT_EQ(fixture.audio.sendEvent(source, AudioCaptureEvent { kind, MediaTime::invalid(), {} }), 1);
    };
    const auto bar = [&] { return fixture.cameraBubble.micLevelView(); };
    // Whether the panel comes to show the microphone as `notRecorded` (its
    // level nothing) or as recorded (its level up). With `ticks`, the take's
    // ticks run on the test's clock meanwhile; without, only the events can
    // change what it shows: at once, not by the silence they leave.
    const auto shows = [&](bool notRecorded, bool ticks = true) {
        return processEventsUntil(
            [&] {
                if (ticks)
                    fixture.clock.advance(0.1);
                return bar()->isNotRecorded() == notRecorded
                    && (notRecorded ? bar()->level() == 0 : bar()->level() > 0.1f);
            },
            15000);
    };
    struct Row {
        const char* what;
        std::function<void()> during;
        bool shownAtTheStop;
        Json micSilences; // their causes
        QString told; // how the words after the stop begin; empty: none
        bool systemAudio = false;
    };
    const Row rows[] = {
        { "the microphone unplugged",
            [&] {
                send(Kind::SourceLost);
                EXPECT_TRUE(shows(true, false));
            },
            true, Json { "device_gone" }, "The microphone “USB Microphone” went away " },
        { "the sound server gone and back",
            [&] {
                send(Kind::ServerLost);
                EXPECT_TRUE(shows(true, false));
                send(Kind::ServerBack);
                EXPECT_TRUE(shows(false, false));
            },
            false, Json { "server_gone" }, "The sound server went away " },
        { "the sound server gone for good",
            [&] {
                send(Kind::ServerLost);
                EXPECT_TRUE(shows(true, false));
            },
            true, Json { "server_gone" }, "The sound server went away " },
        { "the server back without the microphone's source",
            [&] {
                send(Kind::ServerLost);
                EXPECT_TRUE(shows(true, false));
                send(Kind::ServerBackWithoutSource);
                fixture.clock.advance(0.2);
                QCoreApplication::processEvents();
                EXPECT_TRUE(shows(true));
            },
            true, Json { "server_gone" }, "The sound server went away " },
        { "the microphone stops delivering, then delivers again",
            [&] {
                ASSERT_EQ(fixture.audio.setDelivering("usb-mic", false), 1);
                EXPECT_TRUE(shows(true));
                ASSERT_EQ(fixture.audio.setDelivering("usb-mic", true), 1);
                EXPECT_TRUE(shows(false));
            },
            false, Json(), {} },
        { "the microphone stops delivering for good",
            [&] {
                ASSERT_EQ(fixture.audio.setDelivering("usb-mic", false), 1);
                EXPECT_TRUE(shows(true));
            },
            true, Json(), "The microphone “USB Microphone” stopped delivering sound " },
        { "the system audio follows another output",
            [&] {
                stream()->audioEvent(AudioCaptureEvent { Kind::OutputChanged, audioHostTimeNow(), "Headphones" });
                for (int tick = 0; tick < 5; ++tick) {
                    fixture.clock.advance(0.1);
                    QCoreApplication::processEvents();
                }
                EXPECT_TRUE(shows(false));
            },
            false, Json(), {}, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixture.clock.advance(1.1); // a folder of its own
        auto recorder = makeRecorder();
        QSignalSpy told(recorder.get(), &ScreenRecorder::recordingFailed);
        recorder->setRecordSystemAudio(row.systemAudio);
        recorder->setSelectedMicrophone(recorder->availableMicrophones().front());
        grantAll(*recorder);
        ASSERT_TRUE(start(*recorder));
        const double live = audioHostTimeNow().seconds();
        feed(live, 0.2, 0.0);
        if (row.systemAudio)
            for (double t = live - 0.1; t < live + 30; t += 0.1)
                stream()->deliverAudio(t);
        // Levels come from the countdown on; the stem keeps only the sound
        // after going live, and a microphone that delivered none of it has
        // no stem (and no silences) at all.
        ASSERT_TRUE(shows(false)) << "the microphone's sound before anything befell it";
        ASSERT_TRUE(processEventsUntil([&] { return audioHostTimeNow().seconds() > live + 0.5; }));
        row.during();
        EXPECT_EQ(bar()->isNotRecorded(), row.shownAtTheStop);
        stop(*recorder);

        EXPECT_FALSE(recorder->hasError()) << recorder->status().toStdString();
        const Json sources = readManifestFile(recorder->sessionFolderPath()->toStdString())["sources"];
        Json causes;
        for (const Json& silence : sources["mic"].value("silences", Json::array()))
            causes.push_back(silence["cause"]);
        EXPECT_EQ(causes, row.micSilences);
        if (row.systemAudio) {
            ASSERT_EQ(sources["system_audio"]["output_changes"].size(), 1u);
            EXPECT_EQ(sources["system_audio"]["output_changes"][0]["device_name"], "Headphones");
            EXPECT_TRUE(recorder->status().contains("system audio followed the output to “Headphones”"))
                << recorder->status().toStdString();
        }
        if (row.told.isEmpty()) {
            EXPECT_EQ(told.size(), 0) << (told.isEmpty() ? "" : told[0][1].toString().toStdString());
        } else {
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0][0].toString(), "Recording Saved");
            EXPECT_TRUE(told[0][1].toString().startsWith(row.told)) << told[0][1].toString().toStdString();
        }
    }
}

TEST_F(ScreenRecorderTest, DestroyedDuringTheCountdownGivesTheStartUp)
{
    auto recorder = makeRecorder();
    recorder->setRecordCamera(true);
    grantAll(*recorder);
    recorder->startRecording();
    ASSERT_TRUE(processEventsUntil([&] { return recorder->countdownNumber().has_value(); }));
    // Neither a stop nor a second start does anything during the countdown.
    statuses.clear();
    QCoro::waitFor(recorder->stopRecording());
    QCoro::waitFor(recorder->startRecording());
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(',').toStdString();
    EXPECT_TRUE(recorder->countdownNumber());
    const QString folder = *recorder->sessionFolderPath();
    recorder.reset();
    EXPECT_EQ(fixture.streamShared->live, nullptr);
    EXPECT_EQ(fixture.streamShared->stopped, 1);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty())
        << QDir(folder).entryList(QDir::Files).join(',').toStdString();
}

TEST_F(ScreenRecorderTest, AnInterruptedStreamSavesWhatWasRecorded)
{
    auto recorder = makeRecorder();
    recorder->setRecordMicrophone(false);
    recorder->setRecordScreen(false); // "screen.mov" is written and measured all the same
    grantAll(*recorder);
    ASSERT_TRUE(start(*recorder));
    feed(4.0, 1.0);
    statuses.clear();
    QSignalSpy failures(recorder.get(), &ScreenRecorder::recordingFailed);
    const CaptureError error { CaptureError::Kind::ConnectionLost, "display gone" };
    stream()->error(error);
    stream()->error(error);
    ASSERT_TRUE(processEventsUntil([&] { return recorder->status() == "Recording saved"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses.front(), "Screen capture interrupted");
    // Once, when the stop is done: the recording ended without being asked.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0][0].toString(), "Recording Stopped");
    EXPECT_EQ(failures[0][1].toString(), "Screen capture interrupted.\n\nWhat was recorded until then is saved.");
    EXPECT_TRUE(recorder->hasError());
    const auto reports = fixture.analytics.events("$exception");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties["context"], "stream_stopped");
    EXPECT_TRUE(sessionFiles(*recorder).contains("session.json"));
    // No time passed on the recorder's clock: the duration is the stem's.
    // How much of the second fed the stem holds depends on the machine: a
    // frame the encoder has no room for is dropped, and without a samples'
    // clock nothing pads the stem to the stop.
    const Json manifest = readManifestFile(recorder->sessionFolderPath()->toStdString());
    EXPECT_FALSE(manifest["sources"]["screen"]["enabled"].get<bool>());
    auto screen = MediaAsset::open(QDir(*recorder->sessionFolderPath()).filePath("screen.mov").toStdString());
    ASSERT_TRUE(screen);
    EXPECT_GT((*screen)->duration().seconds(), 0);
    EXPECT_NEAR(manifest["duration_seconds"].get<double>(), (*screen)->duration().seconds(), 1e-6);
}

// The disk fills after the last frames were handed over and before the
// stem took them in: the screen stem cannot be completed, and the stop says
// so, naming it, as it does for a stem that fails during the take.
TEST_F(ScreenRecorderTest, AStemThatCannotBeCompletedIsNamedInTheStopsWords)
{
    const SmallDisk disk(Paths::recordingsFolder(), "norvella-full-at-the-stop", "8m", 6 * 1024 * 1024);
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    auto recorder = makeRecorder();
    recorder->setRecordMicrophone(false);
    grantAll(*recorder);
    ASSERT_TRUE(start(*recorder));
    feed(4.0, 1.0);
    // The last second's frames are speckled, so that what the stem still
    // has to write at the stop is far more than the page the disk leaves
    // its file: plain frames left it so little, when a busy machine dropped
    // many of them, that it fitted, and the stem was completed.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(processEventsUntil([&] { return stream()->framesHeld() <= 1; }))
            << stream()->framesHeld() << " frames held before frame " << i;
        stream()->deliverFrame(5.0 + i / 60.0, uint8_t(i), true);
    }
    for (double t = 5.0; t < 6.0; t += 0.1)
        stream()->deliverAudio(t);
    QSignalSpy failures(recorder.get(), &ScreenRecorder::recordingFailed);
    disk.fill();
    stop(*recorder);
    ASSERT_TRUE(processEventsUntil([&] { return recorder->phase() == ScreenRecorder::Phase::idle; }));
    EXPECT_TRUE(recorder->hasError());
    EXPECT_TRUE(recorder->status().startsWith("Recording stopped: screen.mov could not be completed: "))
        << recorder->status().toStdString();
    ASSERT_FALSE(failures.isEmpty());
    EXPECT_TRUE(failures.back()[1].toString().contains("screen.mov could not be completed"))
        << failures.back()[1].toString().toStdString();
}

TEST_F(ScreenRecorderTest, ElapsedTimeTexts)
{
    const std::vector<std::pair<double, const char*>> cases { { 0.95, "00:00:00" }, { 61.2, "00:01:01" },
        { 3725, "01:02:05" }, { 360000, "100:00:00" }, { -1, "00:00:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ScreenRecorder::formatElapsedTime(seconds), text) << seconds;
    auto recorder = makeRecorder(false);
    recorder->updateElapsedTime(); // no start time: unchanged
    EXPECT_EQ(recorder->elapsedTimeString(), "00:00:00");
}

TEST_F(ScreenRecorderTest, MaskKeepRule)
{
    const struct {
        int64_t mask, camera;
        bool sparse;
    } cases[] { { 75, 300, false }, { 74, 300, true }, { 0, 300, true }, { 1, 0, false }, { -1, 0, true } };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenRecorder::isMaskSparse(c.mask, c.camera), c.sparse) << c.mask << "/" << c.camera;
}

TEST_F(ScreenRecorderTest, ErrorReportAndBubblePlacement)
{
    auto recorder = makeRecorder(false);
    recorder->reportError("No displays found");
    EXPECT_TRUE(recorder->hasError());
    EXPECT_EQ(recorder->status(), "No displays found");
    const auto errors = fixture.analytics.events("recording_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].properties["error_message"], "No displays found");

    recorder->positionCameraPiPOverlay(); // no panel: nothing
    fixture.content.content.displays = { makeDisplay(1, QRectF(0, 0, 1920, 1080)) };
    recorder->setSelectedDisplay(fixture.content.content.displays[0]);
    recorder->cameraPiP().showForRecording(nullptr, { 0.5, 0.5 }, recorder->currentScreenFrame());
    ASSERT_TRUE(fixture.cameraBubble.panel());
    const QRectF screen = recorder->currentScreenFrame();
    for (QPointF position : { QPointF(0.5, 0.5), QPointF(0.9, 0.1) }) {
        recorder->setCameraPiPNormalizedPosition(position);
        recorder->positionCameraPiPOverlay();
        const QRectF panel = recorder->cameraPiP().panelFrame();
        EXPECT_NEAR(panel.center().x(), screen.x() + position.x() * screen.width(), 1.0);
        EXPECT_NEAR(panel.center().y(), screen.y() + (1 - position.y()) * screen.height(), 1.0);
    }
    recorder->cameraPiP().close();
}

TEST_F(ScreenRecorderTest, PermissionCheckMirrorsChoosesTheStoredDisplayAndFlashes)
{
    RecordingSettings stored;
    stored.selectedDisplayID = 2;
    RecordingSettingsStore(fixture.services.settingsFolder).save(stored);
    fixture.content.content.displays
        = { makeDisplay(1, QRectF(0, 0, 640, 360)), makeDisplay(2, QRectF(640, 0, 640, 360), 1.0, false) };
    fixture.permissions.accessibility = false;
    auto recorder = makeRecorder();
    grantAll(*recorder);
    EXPECT_TRUE(recorder->hasPermission());
    EXPECT_FALSE(recorder->hasAccessibilityPermission());
    EXPECT_EQ(recorder->status(), "Ready (clicks in other windows are recorded while Keystrokes is on)");
    ASSERT_TRUE(recorder->selectedDisplay());
    EXPECT_EQ(recorder->selectedDisplay()->id, 2u);
    EXPECT_EQ(fixture.overlays.flashCount, 1);

    // Revoked screen access does not clear the mirror; the others follow.
    fixture.permissions.screen = false;
    fixture.permissions.camera = { CaptureDeviceAccess::State::refused, QStringLiteral("ask for access") };
    recorder->refreshPermissionFlags();
    EXPECT_TRUE(recorder->hasPermission());
    EXPECT_FALSE(recorder->hasCameraPermission());
    EXPECT_EQ(recorder->cameraAccess().advice, "ask for access");

    // A microphone request during a recording mirrors without restarting the meter.
    fixture.permissions.screen = true;
    grantAll(*recorder);
    ASSERT_TRUE(start(*recorder));
    const int readsBefore = fixture.permissions.accessReads;
    QCoro::waitFor(recorder->requestMicrophonePermission());
    EXPECT_EQ(fixture.permissions.accessReads, readsBefore + 1);
    EXPECT_TRUE(recorder->hasMicrophonePermission());
    stop(*recorder);
}

TEST_F(ScreenRecorderTest, TheShellDrivesTheRecorderThroughItsControl)
{
    auto recorder = makeRecorder();
    recorder->setRecordMicrophone(false);
    ScreenRecorderControl control(*recorder);
    std::vector<RecorderControl::Phase> phases;
    QObject::connect(&control, &RecorderControl::phaseChanged, [&] { phases.push_back(control.phase()); });
    QUrl completed;
    QObject::connect(
        &control, &RecorderControl::completedSessionFolderChanged, [&](const QUrl& folder) { completed = folder; });
    QCoro::waitFor(control.checkPermissions());
    EXPECT_TRUE(control.hasPermission());
    control.startRecording();
    processEventsUntil([&] {
        if (recorder->countdownNumber())
            fixture.clock.advance(0.05);
        return control.isRecording();
    });
    ASSERT_TRUE(control.isRecording());
    feed(2.0, 0.3);
    QCoro::waitFor(control.stopRecording());
    using Phase = RecorderControl::Phase;
    EXPECT_EQ(phases, (std::vector<Phase> { Phase::countingDown, Phase::recording, Phase::finishing, Phase::idle }));
    EXPECT_TRUE(control.isFinishingRecording());
    EXPECT_EQ(completed, control.completedSessionFolder());
    control.clearCompletedSession();
    EXPECT_TRUE(control.completedSessionFolder().isEmpty());
    EXPECT_FALSE(control.isFinishingRecording());
}

// On Linux, input outside our windows is read while Keystrokes is on: the
// flag the Keystrokes tile shows follows the switch at once, not the
// answer of the last permission check.
TEST_F(ScreenRecorderTest, KeystrokeAccessFollowsTheSwitchAtOnce)
{
    fixture.services.permissions = nullptr; // the system's own answers
    auto recorder = makeRecorder();
    recorder->setRecordKeystrokes(false);
    grantAll(*recorder);
    ASSERT_TRUE(recorder->hasPermission());
    EXPECT_FALSE(recorder->hasAccessibilityPermission());
    QSignalSpy announced(recorder.get(), &ScreenRecorder::hasAccessibilityPermissionChanged);
    for (const bool on : { true, false, true }) {
        recorder->setRecordKeystrokes(on);
        EXPECT_EQ(recorder->hasAccessibilityPermission(), on);
    }
    EXPECT_EQ(announced.size(), 3);
}
