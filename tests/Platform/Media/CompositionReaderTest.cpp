// Video through the composition reader: which source frame plays when, read
// back by colour; forward reading without decoding twice; the compositor
// contract (render context, instruction, required tracks, config, errors).
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Platform/Media/CompositionReader.h"

namespace {

// Plays compositions cut from small test movies and checks which source frame appears at which
// time. The movies carry their frame index as a colour, so reading the centre pixel back tells
// exactly what was decoded. The screen and camera movies are written once for the suite and shared
// read-only by the tests. Random access goes through sourceFrames and composedFrame, sequential
// reading through setTimeRange and nextVideoFrame. Where composing is tested, a recording
// compositor stands between source and output and leaves its observations in a log that the test
// holds too.
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s, 600);
}
MediaTimeRange range(double start, double end)
{
    return MediaTimeRange::fromStartEnd(sec(start), sec(end));
}

// Used both to write the shared movies and to compute expected indices in frameAt, so the two must
// change together.
constexpr double kFps = 30;

class CompositionReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const std::string screen = s_dir->filePath("screen.mov").toStdString();
        const std::string camera = s_dir->filePath("camera.mov").toStdString();
        // 120 frames give indices 0 to 119, and the 45 frames of the camera below give 0 to 44.
        // Many expected numbers in the tests rest on these lengths.
        ASSERT_EQ(fixtures::writeIndexedMovie(screen, 64, 36, kFps, 120), ""); // 4 s
        ASSERT_EQ(fixtures::writeIndexedMovie(camera, 32, 32, kFps, 45), ""); // 1.5 s
        s_screen = *MediaAsset::open(screen);
        s_camera = *MediaAsset::open(camera);
    }
    static void TearDownTestSuite()
    {
        // The shared assets are dropped first because deleting the QTemporaryDir removes the
        // movies they were opened from.
        s_screen.reset();
        s_camera.reset();
        delete s_dir;
    }
    static int trackOf(const std::shared_ptr<const MediaAsset>& asset)
    {
        return asset->firstTrack(MediaType::Video)->trackID;
    }
    // Source frame index expected at source time `s`.
    static int frameAt(double s) { return static_cast<int>(std::floor(s * kFps + 1e-6)); }

    static QTemporaryDir* s_dir;
    static std::shared_ptr<const MediaAsset> s_screen;
    static std::shared_ptr<const MediaAsset> s_camera;
};
QTemporaryDir* CompositionReaderTest::s_dir = nullptr;
std::shared_ptr<const MediaAsset> CompositionReaderTest::s_screen;
std::shared_ptr<const MediaAsset> CompositionReaderTest::s_camera;

TEST_F(CompositionReaderTest, SourceFramesFollowTheSegments)
{
    // Kept [0.5, 1.5) and [2.5, 3.0), the second half of the first at double speed.
    Composition composition;
    CompositionTrack* screen = composition.addTrack(MediaType::Video);
    ASSERT_TRUE(screen->insertTimeRange(range(0.5, 1.5), s_screen, trackOf(s_screen), sec(0)));
    ASSERT_TRUE(screen->insertTimeRange(range(2.5, 3.0), s_screen, trackOf(s_screen), sec(1)));
    // The range is in composition time: [0.5, 1.0) plays source [1.0, 1.5) and shrinks to 0.25 s,
    // so its rate becomes 2 and the next segment now starts at 0.75. The total falls from 1.5 s to
    // 1.25 s.
    composition.scaleTimeRange(range(0.5, 1.0), sec(0.25));
    ASSERT_EQ(composition.duration(), sec(1.25));
    auto reader = *CompositionReader::create(composition);

    // Pairs a composition time with the source time expected there, both in seconds; frameAt turns
    // the latter into an index.
    struct Case {
        double t;
        double source;
    };
    // Times sit on and just before the segment borders. At 0.6 the fast part gives 1.0 + 0.1 * 2 =
    // 1.2, which is frame 36; at 0.74 it gives 1.48, frame 44, and at 0.75 the next segment begins
    // with 2.5, frame 75.
    const Case cases[] = { { 0.0, 0.5 }, { 0.2, 0.7 }, { 0.49, 0.99 }, { 0.5, 1.0 }, { 0.6, 1.2 }, { 0.74, 1.48 },
        { 0.75, 2.5 }, { 1.0, 2.75 }, { 1.24, 2.99 }, { 0.1, 0.6 } /* back again */ };
    for (const Case& c : cases) {
        auto frames = reader->sourceFrames(sec(c.t));
        ASSERT_TRUE(frames) << frames.error().message;
        ASSERT_EQ(frames->size(), 1u);
        EXPECT_EQ(fixtures::indexAtCentre(frames->front().second), frameAt(c.source)) << "t = " << c.t;
    }
    // Past the end nothing plays.
    EXPECT_TRUE(reader->sourceFrames(sec(1.3))->front().second.isNull());
}

TEST_F(CompositionReaderTest, ReadingForwardDecodesEachSourceFrameOnce)
{
    Composition composition;
    ASSERT_TRUE(
        composition.addTrack(MediaType::Video)->insertTimeRange(range(0, 4), s_screen, trackOf(s_screen), sec(0)));
    auto reader = *CompositionReader::create(composition);
    // 60 requests a second over 30 fps material, from 1 s to 3 s.
    for (int k = 0; k < 120; ++k) {
        // Only the expectation uses floating point; the request below is an exact rational. The
        // small epsilon in frameAt keeps a value such as 31/30 * 30 from dropping to frame 30
        // through rounding.
        const double t = 1.0 + k / 60.0;
        auto frames = reader->sourceFrames(MediaTime(60 + k, 60));
        ASSERT_TRUE(frames);
        ASSERT_EQ(fixtures::indexAtCentre(frames->front().second), frameAt(t)) << t;
    }
    // A copy taken before the later requests, so the counters read afterwards can be compared with
    // it.
    const auto stats = reader->statistics();
    EXPECT_EQ(stats.videoSeeks, 1); // the first request only
    EXPECT_LE(stats.decodedVideoFrames, 61); // 60 frames shown, at most one read ahead
    // 120 requests show 60 different frames, 30 to 89, which leaves about 60 requests that repeat
    // the previous frame.
    EXPECT_GE(stats.reusedVideoFrames, 59); // every second request
    // A redraw of the paused frame a hair later decodes nothing.
    reader->sourceFrames(MediaTime(179, 60) + MediaTime(1, 6000));
    // The last request was at 179/60 s, about 2.983, and frame 89 lasts until 3.0, so the extra
    // 1/6000 s stays inside the same frame.
    EXPECT_EQ(reader->statistics().decodedVideoFrames, stats.decodedVideoFrames);
    // A jump back seeks, exactly.
    EXPECT_EQ(fixtures::indexAtCentre(reader->sourceFrames(sec(0.5))->front().second), 15);
    EXPECT_EQ(reader->statistics().videoSeeks, 2);
}

TEST_F(CompositionReaderTest, AFasterStemIsConvertedOnlyWhereItsFramesAreShown)
{
    // 60 fps material read at 30 fps: the frames in between are decoded but
    // never converted, and the last frame still shows up to its end.
    const std::string path = s_dir->filePath("fast.mov").toStdString();
    ASSERT_EQ(fixtures::writeIndexedMovie(path, 64, 36, 60, 60), ""); // 1 s
    auto fast = *MediaAsset::open(path);
    Composition composition;
    ASSERT_TRUE(composition.addTrack(MediaType::Video)->insertTimeRange(range(0, 1), fast, trackOf(fast), sec(0)));
    auto reader = *CompositionReader::create(composition);
    for (int k = 0; k < 30; ++k)
        ASSERT_EQ(fixtures::indexAtCentre(reader->sourceFrames(MediaTime(k, 30))->front().second), 2 * k) << k;
    // 119/120 s lies half way through the last frame, since 0.99167 * 60 = 59.5. The loop ended on
    // frame 58, so this odd frame has not been shown before.
    EXPECT_EQ(fixtures::indexAtCentre(reader->sourceFrames(MediaTime(119, 120))->front().second), 59);
    EXPECT_EQ(reader->statistics().videoSeeks, 1);
    // 31 different frames were shown, 30 in the loop and the last one. The file holds 60, so the
    // limit can hold only if the frames passed over stay out of this counter.
    EXPECT_LE(reader->statistics().decodedVideoFrames, 32);
}

TEST_F(CompositionReaderTest, AShortTrackIsAbsentAfterItsEnd)
{
    Composition composition;
    composition.addTrack(MediaType::Video);
    composition.addTrack(MediaType::Video);
    // Both tracks are added before either pointer is fetched by id, so nothing here relies on a
    // pointer from addTrack outliving a second addTrack.
    CompositionTrack* screen = composition.track(1);
    CompositionTrack* camera = composition.track(2);
    ASSERT_TRUE(screen->insertTimeRange(range(0, 3), s_screen, trackOf(s_screen), sec(0)));
    ASSERT_TRUE(camera->insertTimeRange(range(0, 1.5), s_camera, trackOf(s_camera), sec(0)));
    // Pads the camera track to the same 3 s as the screen, so its absence at 2.0 s comes from an
    // empty segment and not from the end of the track.
    ASSERT_TRUE(camera->insertEmptyTimeRange(range(1.5, 3)));
    auto reader = *CompositionReader::create(composition);
    auto early = *reader->sourceFrames(sec(1.0));
    EXPECT_EQ(fixtures::indexAtCentre(early[1].second), 30);
    auto late = *reader->sourceFrames(sec(2.0));
    EXPECT_EQ(fixtures::indexAtCentre(late[0].second), 60);
    // The absent track keeps its entry in the result with a null buffer, so the positions of the
    // other tracks do not shift.
    EXPECT_TRUE(late[1].second.isNull());
}

// Records what it is given and paints the screen frame's index colour.
class RecordingCompositor : public VideoCompositor {
public:
    // Lives outside the compositor because the reader gets its compositor from a factory; the test
    // keeps a shared pointer and can inspect the log at any time. The three per-frame vectors grow
    // together, one element for each successful render.
    struct Log {
        std::vector<VideoCompositionRenderContext> contexts;
        std::vector<std::vector<int>> trackOrder;
        std::vector<MediaTime> times;
        std::vector<int> cameraIndex;
        // Despite the name it is not cleared by render: once set, every following request fails
        // until the test resets it.
        bool failNext = false;
    };
    explicit RecordingCompositor(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }
    void renderContextChanged(const VideoCompositionRenderContext& context) override
    {
        m_log->contexts.push_back(context);
    }
    // Logs the request, then answers with a flat image in the colour of the screen frame's index.
    // Composed output can therefore be checked with indexAtCentre just like a source frame. The
    // failure branch returns before anything is logged. Tracks 1 and 2 are fixed here, so tests
    // must give the screen id 1; track 2 is looked up even when it was not required.
    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override
    {
        if (m_log->failNext)
            return std::unexpected(VideoCompositionError { "TestCompositor", -2, "Invalid instruction type" });
        std::vector<int> ids;
        for (const auto& [id, frame] : request.sourceFrames)
            ids.push_back(id);
        m_log->trackOrder.push_back(ids);
        m_log->times.push_back(request.compositionTime);
        m_log->cameraIndex.push_back(fixtures::indexAtCentre(request.sourceFrame(2)));
        // The buffer comes from the render context, so its dimensions show which render size the
        // reader passed on.
        PixelBuffer out = request.renderContext->newPixelBuffer();
        uint8_t b, g, r;
        fixtures::indexColour(fixtures::indexAtCentre(request.sourceFrame(1)), b, g, r);
        out.fill(b, g, r, 255);
        return out;
    }

private:
    std::shared_ptr<Log> m_log;
};

TEST_F(CompositionReaderTest, TheCompositorDrawsEachFrameOfARange)
{
    Composition composition;
    composition.addTrack(MediaType::Video);
    composition.addTrack(MediaType::Video);
    CompositionTrack* screen = composition.track(1);
    CompositionTrack* camera = composition.track(2);
    ASSERT_TRUE(screen->insertTimeRange(range(0, 2), s_screen, trackOf(s_screen), sec(0)));
    ASSERT_TRUE(camera->insertTimeRange(range(0, 1.5), s_camera, trackOf(s_camera), sec(0)));

    auto log = std::make_shared<RecordingCompositor::Log>();
    VideoComposition video;
    // Fractions chosen to tell truncation from rounding: the expected size is 100 x 50, while
    // rounding would give 101 x 50.
    video.renderSize = QSizeF(100.7, 50.2);
    video.frameDuration = MediaTime(1, 30);
    auto instruction = std::make_shared<VideoCompositionInstruction>(MediaTimeRange(sec(0), composition.duration()));
    // Deliberately the reverse of the track order, to show that source frames arrive in the order
    // the instruction lists them.
    instruction->requiredSourceTrackIDs = { 2, 1 };
    video.instructions = { instruction };
    // The lambda holds its own reference to the log, so compositors made for different readers
    // write to the same one.
    video.customVideoCompositor = [log] { return std::make_unique<RecordingCompositor>(log); };
    // The value is irrelevant; the test compares pointers to see that the same object reaches the
    // compositor.
    auto config = std::make_shared<int>(42);
    video.compositorConfig = config;

    auto reader = *CompositionReader::create(composition, video);
    reader->setTimeRange(range(1.0, 2.0));
    int count = 0;
    // The loop ends on failure as well as at the end of the range, which is why the status is
    // checked afterwards.
    while (auto frame = reader->nextVideoFrame()) {
        // Presentation times are in composition time and do not restart at zero for the range: the
        // first is 1.0 s and the last 1 + 29/30 s, showing frames 30 to 59.
        EXPECT_EQ(frame->presentationTime, sec(1.0) + MediaTime(count, 30));
        EXPECT_EQ(frame->image.width(), 100);
        EXPECT_EQ(frame->image.height(), 50);
        EXPECT_EQ(fixtures::indexAtCentre(frame->image), 30 + count);
        ++count;
    }
    EXPECT_EQ(count, 30);
    EXPECT_EQ(reader->status(), MediaReaderStatus::Completed);
    // Thirty frames were rendered, but the context is announced just once because it never
    // changed.
    ASSERT_EQ(log->contexts.size(), 1u);
    EXPECT_EQ(log->contexts[0].size, QSize(100, 50));
    EXPECT_EQ(log->contexts[0].config.get(), config.get());
    EXPECT_EQ(log->trackOrder.front(), (std::vector<int> { 2, 1 }));
    EXPECT_EQ(log->cameraIndex.front(), 30);
    EXPECT_EQ(log->cameraIndex.back(), -1); // the camera stem ended at 1.5 s

    // A failed request fails the read with the compositor's words.
    log->failNext = true;
    // A new reader is needed since the first has completed. Its compositor shares the log, so the
    // flag set above already applies to its first request.
    auto failing = *CompositionReader::create(composition, video);
    EXPECT_FALSE(failing->nextVideoFrame());
    EXPECT_EQ(failing->status(), MediaReaderStatus::Failed);
    EXPECT_NE(failing->error()->message.find("Invalid instruction type"), std::string::npos);
    EXPECT_EQ(failing->error()->code, -2);
}

// Sequential reading decodes ahead on a thread of its own: random access in
// between takes the decoders back without disturbing the sequence, a stem
// that fails on that thread fails the read, and a cancel ends it.
TEST_F(CompositionReaderTest, SequentialReadingSurvivesRandomAccessAndStopsOnFailureOrCancel)
{
    // The second second plays a copy of the screen stem that is gone by the
    // time the reader opens it.
    const QString gonePath = s_dir->filePath("gone.mov");
    ASSERT_TRUE(QFile::copy(s_dir->filePath("screen.mov"), gonePath));
    // Opened while the file still exists, so the track can be inserted below; the failure is
    // thereby put off until the reader needs the frames.
    auto gone = MediaAsset::open(gonePath.toStdString());
    ASSERT_TRUE(gone);
    ASSERT_TRUE(QFile::remove(gonePath));
    Composition composition;
    CompositionTrack* screen = composition.addTrack(MediaType::Video);
    ASSERT_TRUE(screen->insertTimeRange(range(0, 4), s_screen, trackOf(s_screen), sec(0)));
    ASSERT_TRUE(screen->insertTimeRange(range(0, 1), *gone, trackOf(*gone), sec(4)));

    auto log = std::make_shared<RecordingCompositor::Log>();
    VideoComposition video;
    video.renderSize = QSizeF(64, 36);
    video.frameDuration = MediaTime(1, 30);
    auto instruction = std::make_shared<VideoCompositionInstruction>(MediaTimeRange(sec(0), composition.duration()));
    instruction->requiredSourceTrackIDs = { 1 };
    video.instructions = { instruction };
    video.customVideoCompositor = [log] { return std::make_unique<RecordingCompositor>(log); };

    auto reader = *CompositionReader::create(composition, video);
    // The range straddles the border at 4 s: one second of good material, frames 90 to 119, then
    // one second from the removed file.
    reader->setTimeRange(range(3.0, 5.0));
    int count = 0;
    while (auto frame = reader->nextVideoFrame()) {
        ASSERT_EQ(fixtures::indexAtCentre(frame->image), 90 + count);
        // Hits counts 3, 13 and 23, so the sequence is interrupted several times in mid-flow. Both
        // lookups lie well before the range being read, and the index check at the top of the loop
        // proves the sequence resumes where it was.
        if (count % 10 == 3) {
            EXPECT_EQ(fixtures::indexAtCentre(reader->sourceFrames(sec(0.5))->front().second), 15);
            EXPECT_EQ(fixtures::indexAtCentre(*reader->composedFrame(sec(2.0))), 60);
        }
        ++count;
    }
    // All 30 good frames must come out before the error shows, even if decoding ahead ran into the
    // missing file earlier.
    EXPECT_EQ(count, 30);
    EXPECT_EQ(reader->status(), MediaReaderStatus::Failed);
    EXPECT_EQ(reader->error()->kind, MediaErrorKind::CannotOpenFile);

    auto cancelled = *CompositionReader::create(composition, video);
    ASSERT_TRUE(cancelled->nextVideoFrame());
    // Two frames are pulled so that the cancel meets a sequence already under way.
    ASSERT_TRUE(cancelled->nextVideoFrame());
    cancelled->cancelReading();
    EXPECT_FALSE(cancelled->nextVideoFrame());
    EXPECT_EQ(cancelled->status(), MediaReaderStatus::Cancelled);
}

TEST_F(CompositionReaderTest, WithoutACompositorOnlySourceFramesCanBeRead)
{
    Composition composition;
    ASSERT_TRUE(
        composition.addTrack(MediaType::Video)->insertTimeRange(range(0, 1), s_screen, trackOf(s_screen), sec(0)));
    VideoComposition video;
    video.renderSize = QSizeF(64, 36);
    // No compositor factory is set. Creating the reader still succeeds; the error appears only
    // when a composed frame is asked for.
    video.instructions = { std::make_shared<VideoCompositionInstruction>(range(0, 1)) };
    auto reader = *CompositionReader::create(composition, video);
    EXPECT_FALSE(reader->composedFrame(sec(0.5)));
    EXPECT_TRUE(reader->sourceFrames(sec(0.5)));
    // A zero frame duration could never advance the sequence, and it is refused at creation, not
    // at the first read.
    video.frameDuration = MediaTime(0, 1);
    EXPECT_FALSE(CompositionReader::create(composition, video));
}

} // namespace
