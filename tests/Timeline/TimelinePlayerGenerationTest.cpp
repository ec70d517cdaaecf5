// Generated camera masks and subtitles on the player: a fake person segmenter
// over a camera stem made with ffmpeg, a scripted recognizer over audio stems,
// the usage events and error reports through a recording analytics client.
#include <fstream>
#include <future>
#include <set>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include "Platform/Camera/FakePersonSegmenter.h"
#include "Platform/Speech/ScriptedSpeechRecognizer.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Platform/System/Notifications.h"
#include "Support/TestHome.h"
#include "Timeline/SessionLoader.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// Runs ffmpeg and blocks for at most two minutes. A failed ASSERT returns only from this helper,
// so the calling test is marked failed but carries on. "-y" overwrites an existing file instead of
// asking, which "-nostdin" would leave unanswered.
void ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList { "-nostdin", "-loglevel", "error", "-y" } + args);
    ASSERT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
}

// At 15 frames per second a 1 s stem holds about 15 frames, which leaves room for the tests that
// act on the segmenter's third call.
void makeCameraStem(const fs::path& path, double seconds)
{
    ffmpeg({ "-f", "lavfi", "-i", QString("testsrc=size=320x240:rate=15:duration=%1").arg(seconds), "-c:v", "libx264",
        "-pix_fmt", "yuv420p", QString::fromStdString(path.string()) });
}

// The tone holds no speech. What a run "hears" comes from the scripted recognizer; the stem only
// supplies real audio of a known length.
void makeAudioStem(const fs::path& path, double seconds)
{
    ffmpeg({ "-f", "lavfi", "-i", QString("sine=frequency=300:duration=%1").arg(seconds), "-c:a", "aac",
        QString::fromStdString(path.string()) });
}

// Events and reports until `done` holds or 60 s pass.
bool waitUntil(const std::function<bool()>& done)
{
    // Generation finishes through events on this thread, so blocking here would keep the awaited
    // state from changing. The condition is tested before events are processed, so one that
    // already holds returns at once.
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last pass counts even if the deadline ran out
    // during it.
    return done();
}

// The id is random, so a test that compares whole subtitles has to keep the ones it stored rather
// than build equal ones again.
Subtitle storedSubtitle(const std::string& text, double start, double end)
{
    Subtitle s;
    s.id = Uuid::random();
    s.text = text;
    s.sourceStart = start;
    s.sourceEnd = end;
    return s;
}

// Gives each test a temporary folder, one recording analytics client and the fake services. Tests
// steer a run through the fields at the end. The segmenter fields are read whenever a segmenter is
// made, while the recognizer is fixed when services() is called.
class GenerationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Errors captured through the global client land in the same recorder as the player's own
        // events, so errorReports() finds them there.
        setErrorCaptureClient(&analytics);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The order matters: workers finish first, then the events they posted are delivered, and
        // only then is the global client cleared. It must be cleared before the fixture goes,
        // since it points at a member.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        setErrorCaptureClient(nullptr);
    }

    // Only forms the path; writeSession() creates the folder.
    fs::path folder(const std::string& name = "session") const { return fs::path(dir.path().toStdString()) / name; }

    TimelinePlayerServices services()
    {
        TimelinePlayerServices s = fakes.services();
        s.analytics = &analytics;
        // A copy of the shared pointer, so the player keeps the recognizer that was current here.
        // A test that wants another one must replace the field before it calls services().
        auto recognizerOfTest = recognizer;
        s.makeSpeechRecognizer = [recognizerOfTest] { return recognizerOfTest; };
        // Captures the fixture, not copies of the fields, so one player can fail in one run and
        // succeed in the next. Attempts are counted even when no segmenter is available.
        s.makePersonSegmenter = [this]() -> std::unique_ptr<PersonSegmenter> {
            ++segmentersMade;
            if (!segmenterAvailable)
                return nullptr;
            auto segmenter = std::make_unique<FakePersonSegmenter>();
            segmenter->failingCalls = failingCalls;
            segmenter->onSegment = onSegment;
            return segmenter;
        };
        return s;
    }

    // Rewrites the manifest and returns once loading has ended. The media stems do not exist yet
    // at that point, so tests create them after this call and before they start a run.
    void load(TimelinePlayer& player, const SessionSpec& spec, const std::string& name = "session")
    {
        writeSession(folder(name), spec);
        QCoro::waitFor(player.loadSession(folder(name)));
    }

    TestHome home;
    QTemporaryDir dir;
    RecordingAnalytics analytics;
    TestServices fakes;
    std::shared_ptr<ScriptedSpeechRecognizer> recognizer = std::make_shared<ScriptedSpeechRecognizer>();
    std::atomic<int> segmentersMade { 0 };
    std::atomic<bool> segmenterAvailable { true };
    // Numbers of the segmenter calls that fail, so { 3 } breaks a run after it has begun. Change
    // it only between runs: it is a plain set, copied into each new segmenter.
    std::set<int64_t> failingCalls;
    // Receives the number of the current segmenter call, which lets a test act in the middle of a
    // run.
    std::function<void(int64_t)> onSegment;
};

// ---- Camera masks ----------------------------------------------------------------

TEST_F(GenerationTest, generatesTheMaskOnceAndRebuildsWithIt)
{
    TimelinePlayer player(services());
    SessionSpec spec;
    spec.camera = true;
    load(player, spec);
    makeCameraStem(folder() / "camera.mov", 2.0);
    player.playerLayer(); // a preview on screen: a rebuild swaps its item
    // Counted after loading and after the layer is requested, so the difference checked below is
    // down to the mask alone.
    const size_t buildsBefore = fakes.builder->calls.size();
    QSignalSpy progress(&player, &TimelinePlayer::maskGenerationProgressChanged);

    player.generateCameraMaskIfNeeded();
    EXPECT_TRUE(player.isMaskGenerating());
    player.generateCameraMaskIfNeeded(); // a second choice during the run starts nothing
    ASSERT_TRUE(waitUntil([&] { return !player.isMaskGenerating(); }));

    // One segmenter for two calls to generateCameraMaskIfNeeded() proves that the second started
    // no run of its own.
    EXPECT_EQ(segmentersMade.load(), 1);
    EXPECT_TRUE(player.sessionInfo()->hasCameraMask);
    EXPECT_EQ(player.maskGenerationProgress(), 1.0);
    // More than two changes means progress was also published along the way, not just at the start
    // and the end.
    EXPECT_GT(progress.count(), 2);
    EXPECT_TRUE(fs::exists(folder() / "camera_mask.mov"));
    EXPECT_TRUE(TimelinePlayer::cameraMaskIsUsable(folder()));
    EXPECT_EQ(fakes.builder->calls.size(), buildsBefore + 1);
    // Nothing but the two stems and the documents lies in the folder.
    for (const auto& entry : fs::directory_iterator(folder()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    // With its mask in place the player has stopped observing, so a later completion notice cannot
    // trigger another rebuild.
    EXPECT_EQ(fakes.notifications.observerCount(NotificationName::maskGenerationComplete), 0u);

    player.generateCameraMaskIfNeeded(); // done: never again
    EXPECT_FALSE(player.isMaskGenerating());
}

TEST_F(GenerationTest, aFailedMaskGenerationIsReportedAndMayBeTriedAgain)
{
    TimelinePlayer player(services());
    SessionSpec spec;
    spec.camera = true;
    load(player, spec);
    makeCameraStem(folder() / "camera.mov", 1.0);

    struct Case {
        const char* name;
        bool segmenter;
        std::set<int64_t> failing;
    };
    // The two cases fail at different stages: one at the third segmenter call, with the run under
    // way, the other before there is a segmenter at all. Both must leave the player and the folder
    // in the same state.
    for (const Case& c : { Case { "the segmenter fails", true, { 3 } }, Case { "no segmenter", false, {} } }) {
        segmenterAvailable = c.segmenter;
        failingCalls = c.failing;
        // Drops the reports of the case before, so the count of exactly one below holds for each
        // case.
        analytics.clear();
        player.generateCameraMaskIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return !player.isMaskGenerating(); })) << c.name;
        EXPECT_EQ(player.maskGenerationProgress(), 0.0) << c.name;
        EXPECT_FALSE(player.sessionInfo()->hasCameraMask) << c.name;
        EXPECT_EQ(errorReports(analytics, QStringLiteral("generate_camera_mask")).size(), 1u) << c.name;
        EXPECT_FALSE(fs::exists(folder() / "camera_mask.mov")) << c.name;
        // A run writes to a file whose name starts with a dot, so finding no such name shows the
        // partial file went with the failed run.
        for (const auto& entry : fs::directory_iterator(folder()))
            EXPECT_NE(entry.path().filename().string().front(), '.') << c.name << ": " << entry.path();
    }

    // The next try succeeds.
    segmenterAvailable = true;
    // The same player is used again: its segmenter factory reads this set anew, and neither
    // failure may have left it marked as generating or done.
    failingCalls.clear();
    player.generateCameraMaskIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !player.isMaskGenerating(); }));
    EXPECT_TRUE(player.sessionInfo()->hasCameraMask);
}

TEST_F(GenerationTest, partialMasksLeftByKilledRunsAreRemoved)
{
    SessionSpec spec;
    spec.camera = true;
    writeSession(folder(), spec);
    makeCameraStem(folder() / "camera.mov", 1.0);
    const auto touch = [&](const std::string& name) {
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // its path is returned.
        std::ofstream(folder() / name) << "partial";
        return folder() / name;
    };
    // A leftover's name is ".camera_mask-", a UUID and ".mov". The two files below each depart
    // from that: one has no UUID and ends in ".txt", the other lacks the leading dot.
    const fs::path killedEarlier = touch(".camera_mask-0F2C3B7E-58A4-4E2D-9C1B-7A4F0E6D2B11.mov");
    // Not partial masks: they stay.
    const std::vector<fs::path> others = { touch(".camera_mask-notes.txt"), touch("camera_mask-copy.mov") };

    // Opening the session removes the leftover.
    TimelinePlayer player(services());
    // Loaded directly, without load(), because the folder was already written above, before the
    // leftovers were put in it.
    QCoro::waitFor(player.loadSession(folder()));
    EXPECT_FALSE(fs::exists(killedEarlier));

    // So does the start of a later run, which keeps its own partial file
    // until it renames it into the mask.
    const fs::path killedSince = touch(".camera_mask-5D1E9A0C-2B3F-4C6D-8E7F-9A0B1C2D3E4F.mov");
    // A sweep while the run writes (another window opening the session).
    onSegment = [this](int64_t call) {
        // By the third call the run has its own partial file, named like a leftover. Were the
        // sweep to delete it, there would be nothing to rename and the mask checks below would
        // fail.
        if (call == 3)
            TimelinePlayer::removeLeftoverMaskFiles(folder());
    };
    player.generateCameraMaskIfNeeded();
    ASSERT_TRUE(waitUntil([&] { return !player.isMaskGenerating(); }));
    EXPECT_FALSE(fs::exists(killedSince));
    EXPECT_TRUE(player.sessionInfo()->hasCameraMask);
    EXPECT_TRUE(TimelinePlayer::cameraMaskIsUsable(folder()));
    for (const fs::path& other : others)
        EXPECT_TRUE(fs::exists(other)) << other;
}

TEST_F(GenerationTest, followsOnlyItsOwnFolderAndObservesOnceAfterAReload)
{
    // Both players get the same notification center, so each one is sent the other's notices and
    // must tell them apart by folder.
    TimelinePlayer a(services());
    TimelinePlayer b(services());
    SessionSpec spec;
    spec.camera = true;
    load(a, spec, "a");
    load(b, spec, "b");
    QCoro::waitFor(a.loadSession(folder("a"))); // a reload observes again
    a.playerLayer(); // a preview on screen: a rebuild swaps its item
    NotificationCenter& center = fakes.notifications;
    // One observation for each player. Had the reload of a added to its first observation instead
    // of replacing it, the count would be 3.
    EXPECT_EQ(center.observerCount(NotificationName::maskGenerationComplete), 2u);

    // Progress of a's generation, posted through a path with "." in it.
    const QUrl aUrl = QUrl::fromLocalFile(QString::fromStdString((folder("a").parent_path() / "." / "a").string()));
    // Collects each published value, so the check covers the order and any repeats, not just the
    // last value.
    std::vector<double> seen;
    QObject::connect(
        &a, &TimelinePlayer::maskGenerationProgressChanged, &a, [&] { seen.push_back(a.maskGenerationProgress()); });
    for (double p : { 0.1, 0.5, 0.9 })
        center.post(NotificationName::maskGenerationProgress, { { "folder", aUrl }, { "progress", p } });
    EXPECT_EQ(seen, (std::vector<double> { 0.1, 0.5, 0.9 }));
    // No run was started on a: a progress notice for its folder is enough to show it as
    // generating.
    EXPECT_TRUE(a.isMaskGenerating());
    EXPECT_FALSE(b.isMaskGenerating());
    EXPECT_EQ(b.maskGenerationProgress(), 0.0);

    // A completion the player did not start (the recorder's) counts the same.
    const size_t builds = fakes.builder->calls.size();
    // Observers run inside post(), so the results are checked right away without waitUntil().
    center.post(NotificationName::maskGenerationComplete, { { "folder", aUrl } });
    EXPECT_TRUE(a.sessionInfo()->hasCameraMask);
    EXPECT_FALSE(b.sessionInfo()->hasCameraMask);
    EXPECT_EQ(seen.back(), 1.0);
    // A second observation left over from the reload would show here as two rebuilds.
    EXPECT_EQ(fakes.builder->calls.size(), builds + 1); // rebuilt once
    // The one that remains is b's, which still has no mask; a stopped observing when its mask
    // arrived.
    EXPECT_EQ(center.observerCount(NotificationName::maskGenerationComplete), 1u);
}

// ---- Subtitles -------------------------------------------------------------------

TEST_F(GenerationTest, transcribesTheMicrophoneElseTheSystemAudio)
{
    // The stems differ in length, 10 s for the microphone and 20 s for the system audio, so the
    // length of the transcribed audio tells which was used. With both present, 10 s proves the
    // microphone wins.
    struct Case {
        bool mic;
        bool systemAudio;
        std::optional<double> seconds; // of the stem transcribed; none: no run
    };
    int number = 0;
    for (const Case& c :
        { Case { true, true, 10.0 }, Case { false, true, 20.0 }, Case { false, false, std::nullopt } }) {
        // Replaced before services() is called for this round's player, which keeps the one it
        // finds there. A fresh one also starts with no recorded requests.
        recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        recognizer->answer = [](const auto&, int) { return RecognitionOutcome(std::vector<RecognizedSegment> {}); };
        analytics.clear();
        const std::string name = "session" + std::to_string(number++);
        TimelinePlayer player(services());
        SessionSpec spec;
        spec.mic = c.mic;
        spec.systemAudio = c.systemAudio;
        load(player, spec, name);
        if (c.mic)
            makeAudioStem(folder(name) / "mic.m4a", 10.0);
        if (c.systemAudio)
            makeAudioStem(folder(name) / "system_audio.m4a", 20.0);
        const size_t undoSteps = player.undoStack().size();

        player.generateSubtitles();
        // Missing audio is noticed within generateSubtitles() itself, so the event is already
        // there and no wait is needed.
        if (!c.seconds) {
            EXPECT_FALSE(player.isGeneratingSubtitles());
            ASSERT_EQ(analytics.events("subtitle_generation_failed").size(), 1u);
            EXPECT_EQ(analytics.events("subtitle_generation_failed")[0].properties,
                (QVariantMap { { "reason", "no_audio_track" } }));
            EXPECT_EQ(player.undoStack().size(), undoSteps);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !player.isGeneratingSubtitles(); }));
        // At least one, not exactly one: a chunk with few words may be sent a second time, to the
        // server.
        ASSERT_GE(recognizer->requests().size(), 1u);
        // Samples are counted at 16000 per second, so 10 s is about 160000 of them. The tolerance
        // of 0.1 s is there because an encoded AAC stem is not cut to the exact sample.
        EXPECT_NEAR(double(recognizer->requests()[0].sampleCount) / 16000, *c.seconds, 0.1);
        EXPECT_EQ(analytics.events("subtitle_generation_completed")[0].properties.value("subtitle_count"), 0);
    }
}

TEST_F(GenerationTest, replacesEverySubtitleAsOneUndoStep)
{
    TimelinePlayer player(services());
    SessionSpec spec;
    spec.mic = true;
    spec.edits = EditState {};
    spec.edits->regions = { TimeRegion { Uuid::random(), 0, 30 } };
    std::vector<Subtitle> ten;
    // Ten half-second subtitles starting at 0 to 9 s. The count drops from ten to one, so neither
    // a merge with the old list nor a skipped replacement can pass.
    for (int i = 0; i < 10; ++i)
        ten.push_back(storedSubtitle("old " + std::to_string(i), i, i + 0.5));
    spec.edits->subtitles = ten;
    load(player, spec);
    makeAudioStem(folder() / "mic.m4a", 20.0);

    // Three recognised stretches, of which one is only a line break and one
    // too short to keep, and speech at 13 s made no words; the chunk is
    // sparse and the server fails.
    recognizer->onDeviceAnswers
        = { Recognition({ { "hello there", 1.0, 1.0 }, { "\n", 4.0, 0.5 }, { "blip", 9.0, 0.05 }, { "", 9.05, 3.0 } },
            { { 13.0, 1.5 } }) };
    recognizer->serverAnswers = { std::unexpected(SpeechRecognitionError { "offline" }) };
    // The recognizer tells how far it is within the one chunk.
    recognizer->progressSteps = { 0.25, 0.5, 1.0 };
    // Taken after loading, so the later difference counts only what the run itself records.
    const size_t undoSteps = player.undoStack().size();
    std::vector<double> progress;
    QObject::connect(&player, &TimelinePlayer::subtitleGenerationProgressChanged, &player,
        [&] { progress.push_back(player.subtitleGenerationProgress()); });
    player.generateSubtitles();
    player.generateSubtitles(); // ignored: a run is going
    EXPECT_TRUE(player.isGeneratingSubtitles());
    EXPECT_FALSE(player.subtitleEditsAllowed());
    // Edits made now would be lost when the run replaces the list: refused.
    player.deleteSubtitle(ten[0].id);
    // Compares the whole list, ids included, so the refused deletion must have left each entry as
    // it was.
    EXPECT_EQ(player.sessionInfo()->editState.subtitles, ten);
    EXPECT_EQ(player.undoStack().size(), undoSteps);
    ASSERT_TRUE(waitUntil([&] { return !player.isGeneratingSubtitles(); }));

    EXPECT_EQ(analytics.events("subtitle_generation_started").size(), 1u);
    // One chunk but two requests: the recognizer on the device first, then the server, because the
    // first answer was sparse.
    EXPECT_EQ(recognizer->requests().size(), 2u);
    ASSERT_EQ(player.sessionInfo()->editState.subtitles->size(), 1u);
    const Subtitle& made = player.sessionInfo()->editState.subtitles->front();
    EXPECT_EQ(made.text, "hello there");
    EXPECT_DOUBLE_EQ(made.sourceStart, 1.0);
    // "hello there" came as a single stretch from 1.0 to 2.0 s and was split into its two words.
    EXPECT_EQ(made.words->size(), 2u);
    EXPECT_FALSE(made.fontSize);
    EXPECT_EQ(player.subtitles().size(), 1u);
    EXPECT_EQ(player.subtitleGenerationProgress(), 1.0);
    // No 0 comes first because the value was already 0, and 1.0 appears once although both the
    // last step and the end of the run arrive at it.
    EXPECT_EQ(progress, (std::vector<double> { 0.25, 0.5, 1.0 }));
    // Speech made no words and no server could try it again: the page says so.
    EXPECT_TRUE(player.subtitleGenerationServerUnavailable());
    // Removing ten subtitles and adding one is a single step, so one undo brings all ten back.
    EXPECT_EQ(player.undoStack().size(), undoSteps + 1);
    // Saving goes on in the background; reading the file before it is finished could still find
    // the old list.
    ASSERT_TRUE(player.waitForSaves());
    EXPECT_EQ(SessionLoader::loadEditState(folder(), 0).editState.subtitles->size(), 1u);

    const auto completed = analytics.events("subtitle_generation_completed");
    ASSERT_EQ(completed.size(), 1u);
    // The one server attempt failed, so attempts and failures are both 1, while the used count
    // stays 0 and used_server is false.
    EXPECT_EQ(completed[0].properties,
        (QVariantMap { { "locale", "en_US" }, { "total_chunks", 1 }, { "server_fallback_attempts", 1 },
            { "server_fallback_used", 0 }, { "server_fallback_failures", 1 }, { "used_server", false },
            { "subtitle_count", 1 } }));

    // Undo restores the original ten with their ids and also withdraws the notice about the
    // server, which belonged to the replaced list.
    player.undo();
    EXPECT_EQ(player.sessionInfo()->editState.subtitles, ten);
    EXPECT_EQ(player.subtitles().size(), 10u);
    EXPECT_FALSE(player.subtitleGenerationServerUnavailable());
}

TEST_F(GenerationTest, aFailedRunChangesNothingAndIsReported)
{
    TimelinePlayer player(services());
    SessionSpec spec;
    spec.systemAudio = true;
    spec.edits = EditState {};
    spec.edits->regions = { TimeRegion { Uuid::random(), 0, 30 } };
    spec.edits->subtitles = std::vector<Subtitle> { storedSubtitle("kept", 1, 2) };
    load(player, spec);
    makeAudioStem(folder() / "system_audio.m4a", 60.0);
    // The first chunk is fully covered; the second fails.
    std::vector<RecognizedSegment> covered;
    // 220 words of 0.25 s laid end to end cover 0 to 55 s. That is dense enough for the first
    // chunk to need no server attempt, so the run goes straight on to the second.
    for (int i = 0; i < 220; ++i)
        covered.push_back({ "w", i * 0.25, 0.25 });
    // Differs from the "en_US" seen in the other test, so the event and the report must have taken
    // it from the recognizer.
    recognizer->locale = "en_GB";
    recognizer->onDeviceAnswers = { covered, std::unexpected(SpeechRecognitionError { "decoder lost" }) };
    const size_t undoSteps = player.undoStack().size();

    player.generateSubtitles();
    ASSERT_TRUE(waitUntil([&] { return !player.isGeneratingSubtitles(); }));
    // Back to 0 even though the first chunk had succeeded.
    EXPECT_EQ(player.subtitleGenerationProgress(), 0.0);
    // The first chunk's 220 words are thrown away with the failed run; a partial result never
    // replaces the stored list.
    EXPECT_EQ(player.sessionInfo()->editState.subtitles->size(), 1u);
    EXPECT_EQ(player.undoStack().size(), undoSteps);

    const auto failed = analytics.events("subtitle_generation_failed");
    ASSERT_EQ(failed.size(), 1u);
    // Two chunks are counted although the second one failed: the total is that of the 60 s stem,
    // not of the chunks finished.
    EXPECT_EQ(failed[0].properties,
        (QVariantMap { { "reason", "transcription_error" }, { "locale", "en_GB" }, { "total_chunks", 2 },
            { "server_fallback_attempts", 0 }, { "server_fallback_failures", 0 } }));
    const auto report = errorReports(analytics, QStringLiteral("subtitle_generation"));
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].properties.value("locale"), "en_GB");
}

TEST_F(GenerationTest, aRunThatFindsNoSpeechChangesNothing)
{
    // Over kept subtitles (regenerating) and over none (the first run):
    // nothing is replaced, saved or recorded, and the player says why.
    for (const bool hadSubtitles : { true, false }) {
        SCOPED_TRACE(hadSubtitles ? "regenerating" : "first run");
        const std::string name = hadSubtitles ? "regenerated" : "first";
        // The first run hears only a line break and a blip too short to
        // keep: no speech. The second hears a word.
        recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        // One answer for each run: the player runs twice on this recognizer, and each run has a
        // single chunk. The server needs two failures for the same reason, as both answers are
        // sparse.
        recognizer->onDeviceAnswers = { std::vector<RecognizedSegment> { { "\n", 4.0, 0.5 }, { "um", 6.0, 0.05 } },
            std::vector<RecognizedSegment> { { "hello", 1.0, 0.5 } } };
        recognizer->serverAnswers = { std::unexpected(SpeechRecognitionError { "offline" }),
            std::unexpected(SpeechRecognitionError { "offline" }) };
        TimelinePlayer player(services());
        SessionSpec spec;
        spec.mic = true;
        spec.edits = EditState {};
        spec.edits->regions = { TimeRegion { Uuid::random(), 0, 30 } };
        if (hadSubtitles)
            spec.edits->subtitles = std::vector<Subtitle> { storedSubtitle("kept", 1, 2) };
        load(player, spec, name);
        makeAudioStem(folder(name) / "mic.m4a", 10.0);
        // Kept as the optional itself, so a run that turned a missing list into an empty one would
        // be caught.
        const std::optional<std::vector<Subtitle>> before = player.sessionInfo()->editState.subtitles;
        // Taken after loading, so any later write of the file comes from the run.
        const auto savedBefore = fs::last_write_time(folder(name) / "edits.json");
        const size_t undoSteps = player.undoStack().size();
        QSignalSpy subtitlesChanged(&player, &TimelinePlayer::subtitlesChanged);
        analytics.clear();

        player.generateSubtitles();
        // The notice belongs to a finished run, so it must not show while this one is still going.
        EXPECT_FALSE(player.subtitleGenerationFoundNoSpeech());
        ASSERT_TRUE(waitUntil([&] { return !player.isGeneratingSubtitles(); }));
        EXPECT_TRUE(player.subtitleGenerationFoundNoSpeech());
        EXPECT_EQ(player.sessionInfo()->editState.subtitles, before);
        EXPECT_EQ(player.subtitles().size(), hadSubtitles ? 1u : 0u);
        EXPECT_EQ(subtitlesChanged.count(), 0);
        EXPECT_EQ(player.undoStack().size(), undoSteps);
        // Lets any queued save reach the disk first; otherwise the time below could match only
        // because a save was still pending.
        ASSERT_TRUE(player.waitForSaves());
        EXPECT_EQ(fs::last_write_time(folder(name) / "edits.json"), savedBefore);
        const auto completed = analytics.events("subtitle_generation_completed");
        // A run without speech still counts as completed, with zero subtitles, and not as failed.
        ASSERT_EQ(completed.size(), 1u);
        EXPECT_EQ(completed[0].properties.value("subtitle_count"), 0);

        // The next run starts without the old news, and a run that finds
        // speech replaces the subtitles as before.
        player.generateSubtitles();
        EXPECT_FALSE(player.subtitleGenerationFoundNoSpeech());
        ASSERT_TRUE(waitUntil([&] { return !player.isGeneratingSubtitles(); }));
        EXPECT_FALSE(player.subtitleGenerationFoundNoSpeech());
        // One in both rounds: "hello" takes the place of "kept" when regenerating and is the first
        // subtitle otherwise.
        ASSERT_EQ(player.subtitles().size(), 1u);
        EXPECT_EQ(player.sessionInfo()->editState.subtitles->front().text, "hello");
        // Sparse by the coverage rule and with no server, but all that was
        // heard made words: nothing is said about parts found little in.
        EXPECT_EQ(
            analytics.events("subtitle_generation_completed").back().properties.value("server_fallback_failures"), 1);
        EXPECT_FALSE(player.subtitleGenerationServerUnavailable());
        // undoSteps dates from before both runs, so the single extra step is the second run's and
        // the silent one added none.
        EXPECT_EQ(player.undoStack().size(), undoSteps + 1);
    }
}

TEST_F(GenerationTest, aRunStopsWithItsWindowAndSavesNothing)
{
    SessionSpec spec;
    spec.mic = true;
    spec.edits = EditState {};
    spec.edits->regions = { TimeRegion { Uuid::random(), 0, 120 } };
    spec.edits->subtitles = std::vector<Subtitle> { storedSubtitle("mine", 1, 2) };
    writeSession(folder(), spec);
    // 120 s makes more than one chunk, as 60 s already makes two. Without that, a count of one
    // request would not show that the run stopped early.
    makeAudioStem(folder() / "mic.m4a", 120.0);

    // Both rounds use the same folder, so the second also depends on the first having left the
    // stored subtitles alone.
    for (const bool destroy : { false, true }) {
        // A promise can be fulfilled only once, so each round has its own.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> started = false;
        recognizer = std::make_shared<ScriptedSpeechRecognizer>();
        // Holds the worker inside its first recognition, so the stop surely falls in the middle of
        // a run. The future is captured by value, which gives the handler its own copy to wait on.
        recognizer->onRecognize = [&, released](const auto&, int) {
            started = true;
            released.wait();
        };
        // Dense words again, 55 s of them: the chunk needs no server request that would blur the
        // count, and a run that ignored the stop would have subtitles to save.
        recognizer->answer = [](const auto&, int) {
            std::vector<RecognizedSegment> covered;
            for (int i = 0; i < 220; ++i)
                covered.push_back({ "w", i * 0.25, 0.25 });
            return RecognitionOutcome(covered);
        };
        auto player = std::make_unique<TimelinePlayer>(services());
        QCoro::waitFor(player->loadSession(folder()));
        player->generateSubtitles();
        ASSERT_TRUE(waitUntil([&] { return started.load(); }));
        // The worker is still blocked here and is released only further down. Neither the
        // destructor nor tearDown() may therefore wait for the recognition to end, or this test
        // would hang.
        if (destroy)
            player.reset();
        else
            player->tearDown();
        // Lets the stopped run play out fully: the recognition returns, the workers finish and
        // their events are delivered. Only then do the checks below mean that nothing arrived
        // late.
        release.set_value();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        EXPECT_EQ(recognizer->requests().size(), 1u) << "destroyed: " << destroy; // no chunk after the stop
        EXPECT_EQ(SessionLoader::loadEditState(folder(), 0).editState.subtitles->front().text, "mine");
        // Null in the round that destroyed the player, where only the file and the events are left
        // to check.
        if (player) {
            EXPECT_FALSE(player->isGeneratingSubtitles());
            EXPECT_EQ(player->sessionInfo()->editState.subtitles->front().text, "mine");
        }
        // The events are not cleared between rounds, so the second check covers both.
        EXPECT_TRUE(analytics.events("subtitle_generation_completed").empty());
    }
}

} // namespace
