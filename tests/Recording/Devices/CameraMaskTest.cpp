#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Camera/FakePersonSegmenter.h"
#include "Platform/Camera/SegmentationMaskGenerator.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/ErrorCapture.h"
#include "Recording/Devices/CameraMaskRecorder.h"
#include "Support/Wait.h"

namespace {

// The defaults double as the failure value: with no usable ffprobe output the codec stays empty
// and the numbers stay 0, so a comparison with the expected stream fails instead of crashing.
struct Probe {
    QString codec;
    int width = 0;
    int height = 0;
    int frames = 0;
};

// What ffprobe finds in the first video stream, decoding every frame.
Probe probe(const QString& path)
{
    QProcess ffprobe;
    // csv=p=0 leaves out the section name, so a good file gives one bare line such as
    // h264,480,270,12 that can be split on commas. ffprobe has to be on the PATH.
    ffprobe.start("ffprobe",
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path });
    ffprobe.waitForFinished(30000);
    const QStringList fields = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().split(',');
    // Empty output, as when ffprobe could not be started, still splits into one empty field, so
    // the test is for fewer than four and not for an empty list.
    if (fields.size() < 4)
        return {};
    return { fields[0], fields[1].toInt(), fields[2].toInt(), fields[3].toInt() };
}

// Reads a movie's video track to its end, in the order the reader delivers the frames. A file that
// cannot be opened gives an empty list and no error, so callers assert the count before they
// index. The movie has to have a video track.
std::vector<VideoFrame> decodeAll(const QString& path)
{
    auto asset = MediaAsset::open(path.toStdString());
    if (!asset)
        return {};
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    std::vector<VideoFrame> frames;
    while (auto frame = (*reader)->nextVideoFrame())
        frames.push_back(*frame);
    return frames;
}

PixelBuffer cameraFrame(int width, int height)
{
    PixelBuffer frame = PixelBuffer::create(width, height);
    frame.fill(90, 120, 160, 255);
    return frame;
}

// A camera movie of `count` frames at 30 fps, starting at `start`; frame i
// is `frameAt(i)`, or the same flat picture throughout.
void writeCameraMovie(const QString& path, int width, int height, int count, MediaTime start = MediaTime::zero(),
    const std::function<PixelBuffer(int)>& frameAt = {})
{
    auto writer = MediaWriter::create(path.toStdString(), MediaFileType::QuickTimeMovie);
    // An ASSERT needs a function that returns void and leaves only that function: after a failure
    // here the calling test still runs on.
    ASSERT_TRUE(writer.has_value());
    MediaWriterInput* input = (*writer)->addVideoInput({ width, height, 2'000'000, H264Profile::High, 30 }).value();
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSession(start);
    for (int i = 0; i < count; ++i) {
        // Waiting before each append is what makes the movie hold exactly `count` frames; the
        // generator tests rely on that number.
        ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(10));
        // Times count from `start`: with a start of 15/30, frame 3 is stamped 18/30.
        ASSERT_TRUE(
            input->appendPixelBuffer(frameAt ? frameAt(i) : cameraFrame(width, height), start + MediaTime(i, 30)));
    }
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
}

// B = G = R within codec tolerance; returns that grey level.
int greyAt(const PixelBuffer& image, int x, int y)
{
    // Pixels are four bytes in the order B, G, R, A. The checks are EXPECTs because an ASSERT
    // cannot be used in a function that returns a value; a pixel that is not grey therefore fails
    // the test but still yields its green byte.
    const uint8_t* p = image.row(y) + x * 4;
    EXPECT_NEAR(p[0], p[1], 12);
    EXPECT_NEAR(p[1], p[2], 12);
    EXPECT_EQ(p[3], 255);
    return p[1];
}

// Keeps a copy of every picture it is given (rows packed) and answers a mask
// of one value: the picture's first byte.
class PictureKeepingSegmenter final : public PersonSegmenter {
public:
    // Filled by whichever thread calls segment() and not locked, so read it only once generate()
    // has returned.
    std::vector<std::vector<uint8_t>> pictures;

    std::expected<std::optional<SegmentationMask>, SegmentationError> segment(
        const uint8_t* bgra, int width, int height, int bytesPerRow) override
    {
        // Dropping the row padding lets a test compare a whole picture with one shrunk into a
        // buffer whose stride is exactly width * 4.
        std::vector<uint8_t> packed(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * width * 4, bgra + size_t(y) * bytesPerRow, size_t(width) * 4);
        pictures.push_back(std::move(packed));
        // The mask's grey level carries the picture's identity into the output file, so a mask
        // paired with the wrong frame can be told from the right one.
        return SegmentationMask { width, height, std::vector<uint8_t>(size_t(width) * height, bgra[0]) };
    }
};

// googletest builds a new fixture for each test, so each has its own empty folder and fixed names
// such as camera_mask.mov cannot collide.
class CameraMaskTest : public ::testing::Test {
protected:
    void SetUp() override { setErrorCaptureClient(&analytics); }
    // Runs before the members are destroyed, so the error capture is never left pointing at a dead
    // `analytics`.
    void TearDown() override { setErrorCaptureClient(nullptr); }
    QString path(const char* name) const { return folder.filePath(name); }
    RecordingAnalytics analytics;
    QTemporaryDir folder;
};

// Segmenter calls reached so far, for stepping the recorder's worker.
bool waitForCalls(const FakePersonSegmenter& segmenter, int64_t calls)
{
    // The count rises when a call is entered, not when it returns: a call that is still blocked
    // inside onSegment is already included.
    return waitUntil([&] { return segmenter.callCount() >= calls; });
}

} // namespace

TEST(CameraMaskFrames, SizesAndPixelLayout)
{
    struct Case {
        double width, height;
        int maskWidth, maskHeight;
    };
    // The height is brought to 270 and the width follows the aspect ratio: 640 x 480 gives 640 *
    // 270 / 480 = 360. A zero or NaN side gives an empty 0 x 0 size.
    for (const Case& c : { Case { 1920, 1080, 480, 270 }, Case { 1280, 720, 480, 270 }, Case { 640, 480, 360, 270 },
             Case { 0, 720, 0, 0 }, Case { 1280, std::nan(""), 0, 0 } }) {
        const auto size = CameraMaskFrames::maskSize(c.width, c.height);
        EXPECT_EQ(size.width, c.maskWidth);
        EXPECT_EQ(size.height, c.maskHeight);
    }

    // Output pixel (x, y) takes mask column x·maskWidth/480 and row
    // y·maskHeight/270: from a larger mask, one of the same size and a smaller
    // one, each with padded rows.
    for (auto [maskWidth, maskHeight] : { std::pair { 600, 400 }, { 480, 270 }, { 200, 100 } }) {
        SCOPED_TRACE(testing::Message() << maskWidth << "x" << maskHeight);
        // Three extra bytes make the stride differ from the width, so code that steps by width
        // would read from the wrong column after the first row.
        const int maskStride = maskWidth + 3;
        std::vector<uint8_t> mask(size_t(maskStride) * maskHeight);
        for (int y = 0; y < maskHeight; ++y)
            for (int x = 0; x < maskWidth; ++x)
                mask[size_t(y) * maskStride + x] = uint8_t((x * 7 + y * 3) % 251);
        PixelBuffer out = PixelBuffer::create(480, 270);
        // Filled with values the result must not keep: a skipped pixel or an alpha left at 4 would
        // show in the check below.
        out.fill(1, 2, 3, 4);
        CameraMaskFrames::maskToBgra(
            mask.data(), maskWidth, maskHeight, maskStride, out.data(), 480, 270, out.bytesPerRow());
        for (int y = 0; y < 270; ++y)
            for (int x = 0; x < 480; ++x) {
                // Integer division rounds down, so the last pixel stays inside the mask: for 600 x
                // 400, x = 479 reads column 598 and y = 269 reads row 398.
                const uint8_t expected = mask[size_t(y * maskHeight / 270) * maskStride + x * maskWidth / 480];
                const uint8_t* p = out.row(y) + x * 4;
                ASSERT_TRUE(p[0] == expected && p[1] == expected && p[2] == expected && p[3] == 255) << x << "," << y;
            }
    }

    PixelBuffer out = PixelBuffer::create(480, 270);
    out.fill(1, 2, 3, 4);
    CameraMaskFrames::fillBlackBgra(out.data(), 480, 270, out.bytesPerRow());
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 480; ++x) {
            const uint8_t* p = out.row(y) + x * 4;
            ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) << x << "," << y;
        }

    // Area shrink: a 4 x 4 block of two colours averages to their mean.
    PixelBuffer source = PixelBuffer::create(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = source.row(y) + x * 4;
            // Each 4 x 4 block holds eight pixels of 100 and eight of 200 in this channel: 2400 /
            // 16 = 150. Picking a single pixel would give 100 or 200 instead.
            p[0] = x % 2 ? 200 : 100;
            p[1] = 0;
            p[2] = 50;
            p[3] = 255;
        }
    PixelBuffer small = PixelBuffer::create(2, 1);
    ASSERT_TRUE(CameraMaskFrames::downscaleBgra(
        source.data(), 8, 4, source.bytesPerRow(), small.data(), 2, 1, small.bytesPerRow()));
    EXPECT_EQ(small.row(0)[0], 150);
    EXPECT_EQ(small.row(0)[2], 50);
    // The same two buffers the other way round: enlarging 2 x 1 to 8 x 4 is refused with false.
    EXPECT_FALSE(CameraMaskFrames::downscaleBgra(
        small.data(), 2, 1, small.bytesPerRow(), source.data(), 8, 4, source.bytesPerRow()));
}

// The area filter against the plain sum of every covered pixel, through
// uneven spans, padded and odd row strides, shrinks steep enough to leave the
// 16-bit path, and the exact 4:1 and 8:3 shrinks of the common camera sizes
// (their vector paths, the pixels left over at a row's end, blocks too tall
// for them, and all-255 pictures at the top of their range). Nothing may be
// written past a destination row's pixels.
TEST(CameraMaskFrames, DownscaleIsTheRoundedMeanOfEachCoveredArea)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        // Bytes after each source row. The default of 12 keeps rows on a multiple of four; cases
        // with 3, 7, 1 or 5 make the stride odd.
        int sourcePadding = 12;
        int fill = -1; // a byte value, or -1 for random bytes
    };
    // Some blocks are chosen for their pixel count. Sixteen bits hold at most 257 pixels of 255
    // (65535), while 300 x 3 to 1 x 1 sums 900 pixels and 24 x 600 to 9 x 2 sums 600 or 900 per
    // block. 8 x 4 to itself covers one pixel per block and must come out as a plain copy.
    const Case cases[] = {
        { 1920, 1080, 480, 270 },
        { 1280, 720, 480, 270 },
        { 37, 29, 5, 3 },
        { 6, 600, 4, 2 },
        { 300, 3, 1, 1 },
        { 100, 100, 1, 1 },
        { 8, 4, 8, 4 },
        { 640, 480, 360, 270 },
        { 1920, 1080, 480, 270, 3 },
        { 1280, 720, 480, 270, 7 },
        { 28, 9, 7, 2, 1 },
        { 40, 15, 15, 5, 0 },
        { 24, 3, 9, 3, 5 },
        { 16, 200, 4, 2 },
        { 48, 16, 18, 6, 0, 255 },
        { 64, 20, 16, 5, 0, 255 },
        { 24, 600, 9, 2, 0, 255 },
        { 1920, 1080, 480, 270, 0, 255 },
    };
    // The fixed seed gives the same bytes on each run, so a failing pixel can be reproduced.
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x"
                                        << c.height << " padding " << c.sourcePadding << " fill " << c.fill);
        const int sourceStride = c.sourceWidth * 4 + c.sourcePadding;
        std::vector<uint8_t> source(size_t(sourceStride) * c.sourceHeight);
        for (uint8_t& byte : source)
            byte = c.fill < 0 ? uint8_t(random()) : uint8_t(c.fill);
        // Twenty spare bytes per output row, checked at the end of the row loop, catch a vector
        // store that runs past the last pixel.
        const int stride = c.width * 4 + 20;
        constexpr uint8_t kUntouched = 0xa5;
        std::vector<uint8_t> out(size_t(stride) * c.height, kUntouched);
        ASSERT_TRUE(CameraMaskFrames::downscaleBgra(
            source.data(), c.sourceWidth, c.sourceHeight, sourceStride, out.data(), c.width, c.height, stride));
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Each block ends where the next begins, so no source pixel is missed or counted
                // twice even when the sizes do not divide. 37 columns into 5 give the edges 0, 7,
                // 14, 22, 29, 37, which are spans of 7, 7, 8, 7 and 8.
                const int x0 = x * c.sourceWidth / c.width, x1 = (x + 1) * c.sourceWidth / c.width;
                const int y0 = y * c.sourceHeight / c.height, y1 = (y + 1) * c.sourceHeight / c.height;
                const uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0);
                for (int channel = 0; channel < 4; ++channel) {
                    uint64_t sum = 0;
                    for (int sy = y0; sy < y1; ++sy)
                        for (int sx = x0; sx < x1; ++sx)
                            sum += source[size_t(sy) * sourceStride + size_t(sx) * 4 + channel];
                    // Adding half the count before dividing rounds to nearest, with halves going
                    // up: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2, where plain division
                    // would give 1. The match has to be exact; no tolerance is allowed.
                    ASSERT_EQ(out[size_t(y) * stride + size_t(x) * 4 + channel], (sum + count / 2) / count)
                        << x << "," << y << " channel " << channel;
                }
            }
            for (int i = c.width * 4; i < stride; ++i)
                ASSERT_EQ(out[size_t(y) * stride + i], kUntouched) << "row " << y << " byte " << i;
        }
    }
}

TEST_F(CameraMaskTest, RecorderWritesDecodableMaskOfTheCameraFrames)
{
    const auto size = CameraMaskFrames::maskSize(1280, 720);
    auto segmenter = std::make_unique<FakePersonSegmenter>();
    // The recorder takes ownership of the segmenter, so this plain pointer is the test's only way
    // to watch it and is good only while the recorder lives.
    FakePersonSegmenter* fake = segmenter.get();
    auto recorder
        = CameraMaskRecorder::create(path("camera_mask.mov"), size.width, size.height, 30, std::move(segmenter));
    ASSERT_TRUE(recorder.has_value());
    const PixelBuffer frame = cameraFrame(1280, 720);
    (*recorder)->submitFrame(frame, MediaTime(1, 30)); // before start: ignored
    (*recorder)->start();
    // Each frame once the one before has been segmented. A real-time writer
    // that is not ready loses the frame (how many it loses depends on the
    // machine), so the count is what the file must hold, not a fixed number.
    for (int i = 1; i <= 8; ++i) {
        (*recorder)->submitFrame(frame, MediaTime(30 + i, 30));
        // Without this wait a new frame could replace one still waiting for the worker, and the
        // call count would no longer be exactly 8.
        ASSERT_TRUE(waitForCalls(*fake, i));
    }
    (*recorder)->finishWriting();
    (*recorder)->submitFrame(frame, MediaTime(100, 30)); // after finishing: ignored
    // Ten frames were submitted. A count of 8 shows that the one before start() and the one after
    // finishWriting() never reached the segmenter.
    EXPECT_EQ(fake->callCount(), 8);
    const int64_t written = (*recorder)->sampleCount();
    EXPECT_GE(written, 1);
    EXPECT_LE(written, 8);

    const Probe probed = probe(path("camera_mask.mov"));
    EXPECT_EQ(probed.codec, "h264");
    EXPECT_EQ(probed.width, 480);
    EXPECT_EQ(probed.height, 270);
    // sampleCount() must agree with what an independent decoder finds in the file, whatever number
    // of frames the writer took.
    EXPECT_EQ(probed.frames, written);
    const auto frames = decodeAll(path("camera_mask.mov"));
    ASSERT_EQ(int64_t(frames.size()), written);
    // The limits 230 and 25 stand in for 255 and 0, because the lossy codec shifts the levels a
    // little.
    EXPECT_GT(greyAt(frames.back().image, 240, 135), 230); // the person
    EXPECT_LT(greyAt(frames.back().image, 10, 10), 25); // the background
    EXPECT_TRUE(analytics.events("$exception").empty());
}

TEST_F(CameraMaskTest, NewestWaitingFrameWinsWhileTheWorkerIsBusy)
{
    auto segmenter = std::make_unique<FakePersonSegmenter>();
    FakePersonSegmenter* fake = segmenter.get();
    // Declared before the recorder and so destroyed after it: the worker's callback refers to all
    // three.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    fake->onSegment = [&](int64_t call) {
        // Only the first call blocks. Later calls pass straight through, so the worker can go on
        // to the waiting frame once released.
        if (call != 0)
            return;
        std::unique_lock lock(mutex);
        // The predicate covers the case where `release` is set before the worker starts to wait;
        // the notification alone would then be missed.
        released.wait(lock, [&] { return release; });
    };
    auto recorder = CameraMaskRecorder::create(path("camera_mask.mov"), 480, 270, 30, std::move(segmenter));
    ASSERT_TRUE(recorder.has_value());
    (*recorder)->start();
    const PixelBuffer frame = cameraFrame(1280, 720);
    (*recorder)->submitFrame(frame, MediaTime(30, 30));
    ASSERT_TRUE(waitForCalls(*fake, 1)); // the worker holds frame 1
    // Ten frames arrive while the worker is stuck. Each takes the place of the one waiting, so
    // only i = 11, at 41/30, is left.
    for (int i = 2; i <= 11; ++i)
        (*recorder)->submitFrame(frame, MediaTime(30 + i, 30));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // Makes sure the waiting frame has reached the segmenter before the file is finished.
    ASSERT_TRUE(waitForCalls(*fake, 2));
    (*recorder)->finishWriting();
    // One blocked frame and one survivor. A queue that kept all the frames would have made 11
    // calls.
    EXPECT_EQ(fake->callCount(), 2);
    EXPECT_EQ((*recorder)->sampleCount(), 2);
    const auto frames = decodeAll(path("camera_mask.mov"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].presentationTime - frames[0].presentationTime, MediaTime(11, 30)); // the last of the ten
}

TEST_F(CameraMaskTest, TimesThatCannotStartOrAdvanceTheFileAreDroppedAndFailuresWriteBlack)
{
    auto segmenter = std::make_unique<FakePersonSegmenter>();
    FakePersonSegmenter* fake = segmenter.get();
    // Calls count from zero, so this is the fifth frame, the one at 200/600.
    fake->failingCalls = { 4 };
    auto recorder = CameraMaskRecorder::create(path("camera_mask.mov"), 480, 270, 30, std::move(segmenter));
    ASSERT_TRUE(recorder.has_value());
    (*recorder)->start();
    const PixelBuffer frame = cameraFrame(640, 360);
    // 0 cannot start the file and 100 does; the second 100 and the 50 do not move time forward;
    // 200 does. That leaves 100/600 and 200/600.
    const MediaTime times[]
        = { MediaTime(0, 600), MediaTime(100, 600), MediaTime(100, 600), MediaTime(50, 600), MediaTime(200, 600) };
    int calls = 0;
    for (const MediaTime& t : times) {
        (*recorder)->submitFrame(frame, t);
        // Each frame is segmented, even one whose time is then turned down, so the count grows by
        // one per submission and call 4 is sure to be the last frame.
        ASSERT_TRUE(waitForCalls(*fake, ++calls));
    }
    (*recorder)->finishWriting();
    EXPECT_EQ((*recorder)->sampleCount(), 2); // the zero time, the repeat and the earlier one are gone
    const auto frames = decodeAll(path("camera_mask.mov"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].presentationTime - frames[0].presentationTime, MediaTime(100, 600));
    EXPECT_GT(greyAt(frames[0].image, 240, 135), 230);
    EXPECT_LT(greyAt(frames[1].image, 240, 135), 25); // segmentation failed: a black frame
}

TEST_F(CameraMaskTest, RecorderWithoutFramesReportsTheWriterErrorAndCannotOverwrite)
{
    {
        // The inner scope destroys the recorder before the reports are read, so the count of
        // exactly one also covers anything reported during destruction.
        auto recorder = CameraMaskRecorder::create(
            path("camera_mask.mov"), 480, 270, 30, std::make_unique<FakePersonSegmenter>());
        ASSERT_TRUE(recorder.has_value());
        (*recorder)->start();
        (*recorder)->finishWriting();
        EXPECT_EQ((*recorder)->sampleCount(), 0);
    }
    const auto reports = analytics.events("$exception");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].properties.value("context"), "camera_mask_stem_writer");

    // An empty file is enough: the refusal depends on the path being taken, not on what it holds.
    QFile existing(path("taken.mov"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    auto refused = CameraMaskRecorder::create(path("taken.mov"), 480, 270, 30, std::make_unique<FakePersonSegmenter>());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, MediaErrorKind::FileExists);
}

TEST_F(CameraMaskTest, GeneratorWritesOneMaskFramePerCameraFrameWithProgress)
{
    const MediaTime start(15, 30); // the camera track starts half a second in
    writeCameraMovie(path("camera.mov"), 1280, 720, 12, start);
    // Unlike the recorder, which refuses a path that is taken, the generator replaces what is
    // there, even if it is not a movie.
    QFile stale(path("camera_mask.mov")); // replaced
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a movie");
    stale.close();

    auto segmenter = std::make_unique<FakePersonSegmenter>();
    segmenter->noPersonCalls = { 2, 5, 6 };
    SegmentationMaskGenerator generator(std::move(segmenter));
    std::vector<double> progress;
    generator.onProgress = [&](double p) { progress.push_back(p); };
    auto result = generator.generate(path("camera.mov"), path("camera_mask.mov"));
    ASSERT_TRUE(result.has_value()) << localizedDescription(result.error()).toStdString();
    EXPECT_EQ(*result, path("camera_mask.mov"));

    const Probe probed = probe(path("camera_mask.mov"));
    EXPECT_EQ(probed.codec, "h264");
    EXPECT_EQ(probed.width, 480);
    EXPECT_EQ(probed.height, 270);
    EXPECT_EQ(probed.frames, 12);
    const auto camera = decodeAll(path("camera.mov"));
    const auto masks = decodeAll(path("camera_mask.mov"));
    ASSERT_EQ(masks.size(), camera.size());
    // The masks keep the camera's own times, including the late start, so both files line up
    // without an offset.
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_EQ(masks[i].presentationTime, camera[i].presentationTime) << i;
    for (size_t i = 0; i < masks.size(); ++i) {
        // Finding nobody is not a failure: the frame is written black and the count stays at 12.
        // The middle of the picture tells the two apart, with 128 halfway between black and white.
        const bool person = i != 2 && i != 5 && i != 6; // else black
        EXPECT_EQ(greyAt(masks[i].image, 240, 135) > 128, person) << i;
    }

    // Twelve frames give thirteen reports: frame i reports (i + 1) / 12, so index 5 is 6/12, and
    // the list closes with exactly 1.0.
    ASSERT_EQ(progress.size(), 13u);
    EXPECT_NEAR(progress[0], 1.0 / 12, 1e-9);
    EXPECT_NEAR(progress[5], 6.0 / 12, 1e-9);
    EXPECT_TRUE(std::ranges::all_of(progress, [](double p) { return p <= 1.0; }));
    EXPECT_EQ(progress.back(), 1.0);
}

// Decoding and shrinking run ahead of segmentation on a thread of their own:
// the segmenter must still see every camera picture once, in order, shrunk
// exactly as the frame decodes, and each mask frame must be the one made from
// its own picture.
TEST_F(CameraMaskTest, GeneratorSegmentsEveryCameraPictureInOrder)
{
    constexpr int kCount = 24;
    const auto greyFrame = [](int i) {
        PixelBuffer frame = PixelBuffer::create(1280, 720);
        // Runs from 20 to 20 + 9 * 23 = 227, so it fits a byte for all 24 frames. Neighbouring
        // pictures lie 9 levels apart.
        const auto level = uint8_t(20 + 9 * i);
        frame.fill(level, level, level, 255);
        // A bar that moves, so no two pictures shrink alike anywhere.
        for (int y = 0; y < 720; ++y)
            std::memset(frame.row(y) + (40 * i) * 4, 255 - level, 40 * 4);
        return frame;
    };
    writeCameraMovie(path("camera.mov"), 1280, 720, kCount, MediaTime::zero(), greyFrame);

    auto segmenter = std::make_unique<PictureKeepingSegmenter>();
    PictureKeepingSegmenter* keeping = segmenter.get();
    SegmentationMaskGenerator generator(std::move(segmenter));
    auto result = generator.generate(path("camera.mov"), path("camera_mask.mov"));
    ASSERT_TRUE(result.has_value()) << localizedDescription(result.error()).toStdString();

    const auto camera = decodeAll(path("camera.mov"));
    ASSERT_EQ(camera.size(), size_t(kCount));
    ASSERT_EQ(keeping->pictures.size(), camera.size());
    const auto size = CameraMaskFrames::maskSize(1280, 720);
    for (size_t i = 0; i < camera.size(); ++i) {
        std::vector<uint8_t> shrunk(size_t(size.width) * size.height * 4);
        // Decodes and shrinks the movie a second time with the same routine; the comparison is
        // byte for byte, so a lost, swapped or repeated picture cannot pass.
        ASSERT_TRUE(CameraMaskFrames::downscaleBgra(camera[i].image.data(), 1280, 720, camera[i].image.bytesPerRow(),
            shrunk.data(), size.width, size.height, size.width * 4));
        EXPECT_TRUE(keeping->pictures[i] == shrunk) << "picture " << i;
    }
    const auto masks = decodeAll(path("camera_mask.mov"));
    ASSERT_EQ(masks.size(), camera.size());
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_NEAR(greyAt(masks[i].image, 400, 200), keeping->pictures[i][0], 3) << "mask " << i;
}

TEST_F(CameraMaskTest, GeneratorFailuresLeaveNoOutput)
{
    writeCameraMovie(path("camera.mov"), 640, 360, 8);

    // Cancelled from the progress callback after the third frame.
    {
        SegmentationMaskGenerator generator(std::make_unique<FakePersonSegmenter>());
        generator.onProgress = [&](double p) {
            // The small margin keeps rounding in the progress value from putting off the cancel by
            // one frame.
            if (p >= 3.0 / 8 - 1e-9)
                generator.isCancelled = true;
        };
        auto result = generator.generate(path("camera.mov"), path("camera_mask.mov"));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(localizedDescription(result.error()), "Mask generation was cancelled");
        EXPECT_FALSE(QFile::exists(path("camera_mask.mov")));
    }
    // Segmentation fails at the fifth counted frame.
    {
        auto segmenter = std::make_unique<FakePersonSegmenter>();
        // The recorder answers a failed segmentation with a black frame and goes on; the generator
        // gives up, names the zero-based frame and removes the output.
        segmenter->failingCalls = { 4 };
        SegmentationMaskGenerator generator(std::move(segmenter));
        auto result = generator.generate(path("camera.mov"), path("camera_mask.mov"));
        ASSERT_FALSE(result.has_value());
        // The error is a variant, and std::get throws if it holds another kind. A movie that
        // cannot be opened gives a MediaError instead, as the last case shows.
        const auto& error = std::get<SegmentationMaskGeneratorError>(result.error());
        EXPECT_EQ(error.frame, 4);
        EXPECT_EQ(error.localizedDescription(), "Vision segmentation failed at frame 4: segmentation failed");
        EXPECT_FALSE(QFile::exists(path("camera_mask.mov")));
    }
    // An audio-only movie, and no movie at all.
    {
        auto writer = MediaWriter::create(path("voice.m4a").toStdString(), MediaFileType::AppleM4A).value();
        MediaWriterInput* input = writer->addAudioInput({ 48000, 1, 64000 }).value();
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime::zero());
        // A tenth of a second of silence (4800 samples at 48000 Hz) makes a file that opens but
        // has no video track.
        const std::vector<float> silence(4800, 0.f);
        input->appendAudio(AudioSampleBuffer::fromFloat(silence, 48000, 1, MediaTime::zero()));
        writer->finishWriting();
        writer->waitUntilFinished();
        SegmentationMaskGenerator generator(std::make_unique<FakePersonSegmenter>());
        auto result = generator.generate(path("voice.m4a"), path("camera_mask.mov"));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(localizedDescription(result.error()), "No video track in camera recording");
        // Uses the same generator again: a failed run does not keep it from starting another.
        auto missing = generator.generate(path("nothing.mov"), path("camera_mask.mov"));
        ASSERT_FALSE(missing.has_value());
        EXPECT_TRUE(std::holds_alternative<MediaError>(missing.error()));
    }
}
