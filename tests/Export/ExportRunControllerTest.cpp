/*
 * Drives whole runs, shares and local exports, through ShareFixture, which surrounds an
 * ExportRunController with a fake HTTP service, a manual clock, a controllable render and
 * recorders for copied links, shared videos and analytics. A test arranges these first, starts the
 * run with share or performExport, waits with waitForEnd and then compares the state with what was
 * recorded. A share creates the video at the API, opens an upload at the worker, renders, sends
 * the parts and completes. Aborts and the thumbnail can arrive after the run has ended, so they
 * are awaited through the event loop with processEventsUntil.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Export/EffectsExporter.h"
#include "Export/StreamingUploader.h"
#include "ExportRunTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/Wait.h"

namespace fs = std::filesystem;
using exporttest::ShareFixture;

namespace {
// Reads the file as raw bytes. A file that cannot be opened gives an empty string, so a match with
// a known text also proves that the file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// For checks in which the progress, url or message of the state does not matter.
ExportState::Kind kindOf(const ExportRunController& run)
{
    return run.exportState().kind;
}
} // namespace

TEST(ExportRunControllerTest, ShareEndsSharedWithTheLinkRecordedAndCopied)
{
    ShareFixture f;
    std::vector<ExportState> states;
    // The signal serves as a notice; the lambda reads the new state back from the run, so states
    // keeps them in the order they were published.
    QObject::connect(f.run.get(), &ExportRunController::exportStateChanged, f.run.get(),
        [&] { states.push_back(f.run->exportState()); });
    f.clock.advance(100);
    f.share();
    ASSERT_TRUE(f.waitForEnd());
    ASSERT_EQ(kindOf(*f.run), ExportState::Kind::shared) << f.run->exportState().message.toStdString();
    EXPECT_EQ(f.run->exportState().url, QString::fromUtf8(exporttest::kShareLink));
    EXPECT_EQ(f.copied, QStringList { QString::fromUtf8(exporttest::kShareLink) });
    ASSERT_EQ(f.sharedVideos.size(), 1u);
    // The entry holds the video's id, its link and the folder of the session it belongs to.
    EXPECT_EQ(
        f.sharedVideos[0], (QStringList { "V1", exporttest::kShareLink, QString::fromStdString(f.folder.string()) }));
    // The title falls back to the default; the duration is the kept one.
    const auto create = f.service.requests("POST", "/api/videos/create-multipart-upload");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_NE(create[0].body.indexOf(R"("title":"Default title")"), -1);
    EXPECT_NE(create[0].body.indexOf(R"("duration_seconds":2)"), -1);
    // The small file goes in one part, sent at the end; nothing is aborted.
    EXPECT_EQ(f.partNumbers(), std::vector<int> { 1 });
    // The uploaded bytes are compared with the movie left in the session folder, so what the
    // service received is the finished file and not an earlier stage of it.
    EXPECT_EQ(f.reassembled().toStdString(), readFile(f.shareFile().toStdString()));
    EXPECT_TRUE(f.unfinishedShareFiles().empty());
    EXPECT_EQ(f.count("POST", "/w/abort"), 0u);
    // The states went exporting (progress × 0.95) -> uploading -> shared.
    // (The start time is published before the upload is created, still idle.)
    std::erase(states, ExportState::idle());
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), ExportState::exporting(0));
    for (const ExportState& state : states) {
        // Rendering fills the bar up to 0.95: half of the render shows as 0.5 × 0.95 = 0.475. The
        // upload then starts from 0.95, so the progress does not fall back.
        if (state.kind == ExportState::Kind::exporting) {
            EXPECT_LE(state.progress, 0.95f);
        }
    }
    EXPECT_TRUE(std::any_of(
        states.begin(), states.end(), [](const ExportState& s) { return s == ExportState::uploading(0.95f); }));
    EXPECT_TRUE(f.analytics.events().empty());
    // The run does not wait for the thumbnail before it ends; the request may still be on its way
    // when the state is already shared.
    EXPECT_TRUE(processEventsUntil([&] { return f.count("PUT", "/api/videos/V1/thumbnail") == 1; }));
}

TEST(ExportRunControllerTest, CancelStopsTheShareInEveryState)
{
    // The points at which a cancel finds the run waiting for something different: before the first
    // request, with the create request unanswered, with a frame held in the render, and with a
    // part due to be sent again.
    enum class When { readingToken, creating, rendering, finishing };
    for (When when : { When::readingToken, When::creating, When::rendering, When::finishing }) {
        SCOPED_TRACE(int(when));
        ShareFixture f;
        // A negative frame means no hold, so the render is not stopped in the other cases.
        f.control->holdAtFrame = when == When::rendering ? 10 : -1;
        if (when == When::creating)
            f.service.hold();
        if (when == When::finishing)
            f.service.queue("PUT", "/w/part", FakeHttpService::Reply(500, "busy"));
        std::ofstream(f.folder / "export.mp4") << "an earlier share";
        f.share();
        switch (when) {
        // Nothing is awaited here, so cancel follows directly on share and has to win before a
        // request has gone out.
        case When::readingToken:
            break;
        // The service holds back its reply, so the run does not know the video's id when it is
        // cancelled. The late reply must lead to an abort all the same.
        case When::creating:
            ASSERT_TRUE(f.service.waitForRequests(1));
            break;
        case When::rendering:
            ASSERT_TRUE(processEventsUntil([&] { return f.control->held.load(); }, 20000));
            break;
        case When::finishing:
            // The refused part waits for its retry on the manual clock.
            ASSERT_TRUE(processEventsUntil(
                [&] { return kindOf(*f.run) == ExportState::Kind::uploading && f.count("PUT", "/w/part") == 1; },
                30000));
            break;
        }
        f.run->cancel();
        // The uploader is let go within cancel itself, while the render and the replies may still
        // be held.
        EXPECT_EQ(f.run->streamingUploader(), nullptr);
        // The holds are lifted after the cancel, so that a frame or a reply that was waiting
        // reaches a run already cancelled.
        f.control->release();
        f.service.release();
        ASSERT_TRUE(f.waitForEnd());
        EXPECT_EQ(f.run->exportState(), ExportState::idle());
        EXPECT_TRUE(f.sharedVideos.empty());
        EXPECT_TRUE(f.copied.isEmpty());
        EXPECT_TRUE(f.analytics.events().empty());
        if (when == When::readingToken) {
            EXPECT_EQ(f.service.requestCount(), 0u);
        } else {
            // The video was created: it is aborted at the worker and the API, once.
            EXPECT_TRUE(processEventsUntil([&] { return f.aborted(); }));
        }
        // A cancel during the create request must also keep the render from starting.
        if (when == When::creating) {
            EXPECT_EQ(f.control->rendered.load(), 0);
        }
        EXPECT_EQ(f.count("POST", "/w/complete"), 0u);
        // What the run rendered goes with it; an earlier share's movie stays.
        EXPECT_TRUE(f.unfinishedShareFiles().empty());
        EXPECT_EQ(readFile(f.folder / "export.mp4"), "an earlier share");
    }
}

TEST(ExportRunControllerTest, ShareFailures)
{
    struct Case {
        const char* name;
        std::function<void(ShareFixture&)> arrange;
        QString message; // empty: the state stays idle
        bool signedOut;
        int abortsSent; // 0; 1: at the API only (no worker upload was opened); 2: at both
        QString report; // "$exception" context, empty for none
    };
    // The failure decides who is told. A missing token and a 401 sign the user out and send no
    // report; the missing token shows no message either. Refusals by the API or the worker are
    // reported with the step they hit. A failed render is no upload matter: it is shown and
    // aborted at both places, but not reported.
    const Case cases[] = {
        { "no stored token", [](ShareFixture& f) { f.account->token.reset(); }, {}, true, 0, {} },
        { "401 at create",
            [](ShareFixture& f) {
                f.service.on("POST", "/api/videos/create-multipart-upload", FakeHttpService::Reply(401));
            },
            QStringLiteral("Please sign in to upload videos."), true, 0, {} },
        { "quota at create",
            [](ShareFixture& f) {
                f.service.on("POST", "/api/videos/create-multipart-upload",
                    FakeHttpService::Reply(507, "Storage quota exceeded"));
            },
            QStringLiteral("Storage quota exceeded"), false, 0, QStringLiteral("streaming_upload_start") },
        { "worker refuses to open the upload",
            [](ShareFixture& f) { f.service.on("POST", "/w/create", FakeHttpService::Reply(500, "down")); },
            QStringLiteral("Upload failed. Please try again. (Worker error (500): down)"), false, 1,
            QStringLiteral("streaming_upload_start") },
        { "render fails", [](ShareFixture& f) { f.control->failFromFrame = 5; },
            QStringLiteral("Export failed: Reader failed: "), false, 2, {} },
        { "final parts refused",
            [](ShareFixture& f) { f.service.on("PUT", "/w/part", FakeHttpService::Reply(500, "nope")); },
            QStringLiteral("Upload failed. Please try again. (Worker error (500): nope)"), false, 2,
            QStringLiteral("streaming_upload_finish") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareFixture f;
        c.arrange(f);
        std::ofstream(f.folder / "export.mp4") << "an earlier share";
        f.share();
        ASSERT_TRUE(f.waitForEnd());
        const ExportState state = f.run->exportState();
        if (c.message.isEmpty()) {
            EXPECT_EQ(state, ExportState::idle());
        } else {
            ASSERT_EQ(state.kind, ExportState::Kind::failed);
            // Just the beginning is compared, because a render failure goes on with the reader's
            // own text.
            EXPECT_TRUE(state.message.startsWith(c.message)) << state.message.toStdString();
            EXPECT_LE(state.message.count(QStringLiteral("Export failed")), 1) << state.message.toStdString();
        }
        EXPECT_EQ(f.account->signOutCount, c.signedOut ? 1 : 0);
        // Counts the aborts at the worker first and at the API second.
        const auto aborts
            = [&] { return std::pair(f.count("POST", "/w/abort"), f.count("POST", "/api/videos/V1/abort-multipart")); };
        // Spells out abortsSent as that pair: 0 becomes 0 and 0, 1 becomes 0 and 1, 2 becomes 1
        // and 1.
        const std::pair<std::size_t, std::size_t> expected { c.abortsSent == 2 ? 1 : 0, c.abortsSent > 0 ? 1 : 0 };
        EXPECT_TRUE(processEventsUntil([&] { return aborts() == expected; }))
            << aborts().first << " " << aborts().second;
        // The run's own report (a refused part also reports itself, as "streaming_upload_part").
        QStringList contexts;
        for (const auto& report : f.analytics.events(QStringLiteral("$exception"))) {
            const QString context = report.properties.value(QStringLiteral("context")).toString();
            if (context == QLatin1String("streaming_upload_part"))
                continue;
            contexts << context;
            // A report from the start carries no phase, so the lookup gives an empty string; the
            // others must say "finish".
            const bool finishing = context != QLatin1String("streaming_upload_start");
            EXPECT_EQ(report.properties.value(QStringLiteral("phase")).toString(),
                finishing ? QStringLiteral("finish") : QString());
        }
        // Comparing the whole list also catches a second report of the same failure.
        EXPECT_EQ(contexts, c.report.isEmpty() ? QStringList() : QStringList { c.report });
        EXPECT_TRUE(f.sharedVideos.empty());
        EXPECT_TRUE(f.copied.isEmpty());
        EXPECT_TRUE(f.unfinishedShareFiles().empty());
        EXPECT_EQ(readFile(f.folder / "export.mp4"), "an earlier share");
        // A failed run leaves nothing alive once its controller has gone: its
        // uploader's callbacks once kept the run, and so its exporter, forever.
        f.run.reset();
        // lastExporter does not own the exporter. It expires when the last owner lets go, which
        // may take some turns of the event loop after the reset.
        EXPECT_TRUE(processEventsUntil([&] { return f.lastExporter.expired(); }));
    }
}

TEST(ExportRunControllerTest, ShareFileGrowingPastTheLimitStopsTheShare)
{
    // Five seconds of noise at the highest quality: about 190 kB, which the
    // writer flushes as it goes; the limit is a third of it.
    ShareFixture f(240, 160, 150);
    // The limit is one of the services a controller is built with, so the fixture's run is
    // replaced by one made from a changed copy.
    ExportRunController::Services services = f.services();
    services.maxShareFileBytes = 60'000;
    f.run = std::make_unique<ExportRunController>(services);
    // Noise hardly compresses, so the file passes 60,000 bytes well before the last frame. The
    // delay slows the render, which leaves time to notice the size while frames are still coming.
    f.control->noise = true;
    f.control->delayMs = 2;
    ExportSettings settings = ShareFixture::smallSettings();
    settings.quality = ExportQuality::maximum;
    f.share(settings);
    ASSERT_TRUE(f.waitForEnd());
    // The message is a fixed text: it names 2 GB although the limit here is 60,000 bytes.
    EXPECT_EQ(f.run->exportState(), ExportState::failed(QStringLiteral("File too large (max 2 GB).")));
    EXPECT_TRUE(f.run->exporter()->isCancelled());
    // Fewer than the fixture's 150 frames, so the render itself was stopped and not just the
    // upload.
    EXPECT_LT(f.control->rendered.load(), 150);
    EXPECT_TRUE(processEventsUntil([&] { return f.aborted(); }));
    EXPECT_EQ(f.count("POST", "/w/complete"), 0u);
    EXPECT_TRUE(f.sharedVideos.empty());
}

TEST(ExportRunControllerTest, DestroyingTheControllerCancelsItsRun)
{
    ShareFixture f;
    f.control->holdAtFrame = 5;
    f.share();
    ASSERT_TRUE(processEventsUntil([&] { return f.control->held.load(); }, 20000));
    // A second owner, so that the exporter can still be asked after its controller has gone.
    std::shared_ptr<EffectsExporter> exporter = f.run->exporter();
    f.run.reset();
    // The destructor itself has to cancel: the frame is still held and no event has been processed
    // since the reset.
    EXPECT_TRUE(exporter->isCancelled());
    f.control->release();
    EXPECT_TRUE(processEventsUntil([&] { return f.aborted(); }));
    EXPECT_TRUE(f.sharedVideos.empty());
    EXPECT_TRUE(f.copied.isEmpty());
    // The render can stop only after its hold is lifted, so the removal of its unfinished file is
    // awaited too.
    EXPECT_TRUE(processEventsUntil([&] { return f.unfinishedShareFiles().empty(); }));
    EXPECT_FALSE(fs::exists(f.folder / "export.mp4"));
}

TEST(ExportRunControllerTest, LocalExport)
{
    ShareFixture f;
    const QString out = QString::fromStdString((fs::path(f.dir.path().toStdString()) / "out.mp4").string());
    f.run->performExport(f.session(), ShareFixture::smallSettings(), out);
    // Checked before the event loop runs again: a local export has no upload to create first, so
    // the state changes within performExport, whereas a share is still idle at that point.
    EXPECT_EQ(kindOf(*f.run), ExportState::Kind::exporting);
    ASSERT_TRUE(f.waitForEnd());
    const ExportState done = f.run->exportState();
    ASSERT_EQ(done.kind, ExportState::Kind::completed) << done.message.toStdString();
    EXPECT_EQ(done.url, out);
    EXPECT_GT(done.elapsed, 0);
    EXPECT_EQ(exporttest::probe(out.toStdString()).frameCount, 57);

    // The session's own files are never written over.
    const std::string stem = readFile(f.folder / "screen.mov");
    for (const char* name : { "screen.mov", "session.json", "export.mp4" }) {
        std::ofstream(f.folder / "export.mp4") << "an earlier share";
        f.run->performExport(
            f.session(), ShareFixture::smallSettings(), QString::fromStdString((f.folder / name).string()));
        ASSERT_TRUE(f.waitForEnd());
        EXPECT_EQ(f.run->exportState(),
            ExportState::failed(QStringLiteral("Export failed: Cannot write over the session's own file \u201C%1\u201D")
                                    .arg(QString::fromLatin1(name))));
    }
    EXPECT_EQ(readFile(f.folder / "screen.mov"), stem);
    EXPECT_EQ(readFile(f.folder / "export.mp4"), "an earlier share");

    // A render that fails half way shows the exporter's description as it
    // is: "Export failed: " once, in the state and in the log.
    {
        LogCapture log;
        // rendered goes on counting from run to run, so the failing frame is set from its present
        // value: a count of 57 would give 62. The -1 further down switches the failure off again
        // for the cancelled run.
        f.control->failFromFrame = f.control->rendered + 5;
        f.run->performExport(f.session(), ShareFixture::smallSettings(), out);
        ASSERT_TRUE(f.waitForEnd());
        f.control->failFromFrame = -1;
        const ExportState failed = f.run->exportState();
        ASSERT_EQ(failed.kind, ExportState::Kind::failed);
        EXPECT_TRUE(failed.message.startsWith(QStringLiteral("Export failed: Reader failed: ")))
            << failed.message.toStdString();
        EXPECT_EQ(failed.message.count(QStringLiteral("Export failed")), 1) << failed.message.toStdString();
        const QStringList lines = log.lines().filter(QStringLiteral("Export failed"));
        // One line has to contain the whole message; the loop then checks that a line mentioning
        // the failure does not repeat the words.
        EXPECT_EQ(lines.filter(failed.message).size(), 1) << lines.join('\n').toStdString();
        for (const QString& line : lines)
            EXPECT_EQ(line.count(QStringLiteral("Export failed")), 1) << line.toStdString();
    }

    // Cancelled: idle, nothing reported.
    f.control->holdAtFrame = f.control->rendered + 5;
    f.run->performExport(f.session(), ShareFixture::smallSettings(), out);
    // The cancel must meet a render under way, and with a frame held the export cannot complete
    // before it.
    ASSERT_TRUE(processEventsUntil([&] { return f.control->held.load(); }, 20000));
    f.run->cancel();
    f.control->release();
    ASSERT_TRUE(f.waitForEnd());
    EXPECT_EQ(f.run->exportState(), ExportState::idle());
    // The recorder covers the whole test, so the failed render and the refused destinations sent
    // no report either.
    EXPECT_TRUE(f.analytics.events().empty());
}
