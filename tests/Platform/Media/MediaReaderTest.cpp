/*
 * Checks reading of media end to end: files are written with the project's own writer or the
 * ffmpeg tool, opened as assets, and read back as video frames, audio buffers or thumbnails. The
 * movie and the tone are made once for the suite and only read afterwards; tests that need other
 * files write them into the same temporary directory under names of their own. Movie frames carry
 * their index as a colour, so a test can check the pixels as well as the time a reader reports.
 * The thumbnail and colour tests need ffmpeg on the path, and the count of open files needs
 * Linux's /proc.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/ThumbnailGenerator.h"

using namespace mediatest;

namespace {

// One short movie (60 frames at 60 fps, 320x180) and one tone (1 s stereo at
// 48 kHz), written once for every test here.
class MediaReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        writeMovie(moviePath(), MediaFileType::QuickTimeMovie, { 320, 180, 2'000'000, H264Profile::High, 60 }, 60, 60);
        auto writer = MediaWriter::create(tonePath(), MediaFileType::AppleM4A);
        MediaWriterInput* input = *(*writer)->addAudioInput({ 48000, 2, 128000 });
        (*writer)->startWriting();
        (*writer)->startSession(MediaTime::zero());
        // 100 buffers of 480 frames make 48000, exactly one second. Each buffer is generated from
        // its own offset, i * 480, so the sine runs on unbroken across buffers; the seek check in
        // the audio test compares samples with that one continuous wave.
        for (int i = 0; i < 100; ++i) {
            input->waitUntilReadyForMoreMediaData(10);
            input->appendAudio(tone(AudioSampleFormat::Float32, 48000, 2, i * 480, 480, MediaTime(i * 480, 48000)));
        }
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
    }
    // Deleting the QTemporaryDir also removes the directory, with everything the tests wrote into
    // it.
    static void TearDownTestSuite() { delete s_dir; }
    static std::string moviePath() { return s_dir->filePath("movie.mov").toStdString(); }
    static std::string tonePath() { return s_dir->filePath("tone.m4a").toStdString(); }
    static std::string path(const char* name) { return s_dir->filePath(name).toStdString(); }

    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one. A failed open is recorded as a failure and gives null.
    std::shared_ptr<const MediaAsset> movie()
    {
        auto a = MediaAsset::open(moviePath());
        EXPECT_TRUE(a);
        return a ? *a : nullptr;
    }
    static inline QTemporaryDir* s_dir = nullptr;
};

// The files this process holds open.
std::size_t openFileCount()
{
    // Walking the directory opens a descriptor of its own, which is counted too. That adds the
    // same one to every call, so compare two results rather than reading one as an absolute
    // number. The count is for the whole process: another thread opening a file between two calls
    // would shift it.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Reads from the reader's current position to its end, so the reader is used up afterwards and,
// after a seek, only the remainder is counted. firstTime is left untouched if no buffer comes.
int64_t countFrames(MediaReader& reader, MediaTime* firstTime = nullptr)
{
    int64_t frames = 0;
    while (auto b = reader.nextAudioBuffer()) {
        if (frames == 0 && firstTime)
            *firstTime = b->presentationTime();
        frames += b->frameCount();
    }
    return frames;
}

} // namespace

TEST_F(MediaReaderTest, SeeksLandOnTheFrameShowingAtTheTime)
{
    // One reader serves all the cases, so each seek starts from wherever the previous case left
    // off, forwards or backwards. Frame 59 leaves the reader Completed, and the case after it
    // shows that a seek brings it back to reading.
    auto asset = movie();
    auto reader = MediaReader::openVideo(asset, asset->firstTrack(MediaType::Video)->trackID);
    ASSERT_TRUE(reader);
    struct Case {
        MediaTime seekTo;
        int frame;
    };
    // In 1200ths of a second frame 17 starts at 340 and frame 18 at 360, so 355 falls late in
    // frame 17; rounding to the nearest frame would wrongly give 18.
    const Case cases[] = {
        { MediaTime(17, 60), 17 },
        { MediaTime(355, 1200), 17 }, // between frames 17 and 18: 17 is showing
        { MediaTime(3, 60), 3 }, // backwards
        { MediaTime(0, 1), 0 },
        { MediaTime(59, 60), 59 }, // the last frame
        { MediaTime(45, 60), 45 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seekTo.debugDescription());
        ASSERT_TRUE((*reader)->seek(c.seekTo));
        auto frame = (*reader)->nextVideoFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->presentationTime, MediaTime(c.frame, 60));
        EXPECT_EQ(frame->duration, MediaTime(1, 60));
        // The colours repeat every 30 frames: frame 45 looks like frame 15, and only the time
        // check above tells them apart.
        EXPECT_EQ(colourIndexOf(frame->image, 30), c.frame % 30);
        // Reading on without another seek must give the very next frame, or the end of the track
        // after frame 59.
        auto next = (*reader)->nextVideoFrame();
        if (c.frame < 59) {
            ASSERT_TRUE(next);
            EXPECT_EQ(next->presentationTime, MediaTime(c.frame + 1, 60));
        } else {
            EXPECT_FALSE(next);
            EXPECT_EQ((*reader)->status(), MediaReaderStatus::Completed);
        }
    }
}

// A file is probed once while unchanged, however many open it at once; its
// first reader starts from the probe's demuxer and reads what a later one
// does; a file written anew is probed anew.
TEST_F(MediaReaderTest, AnUnchangedFileIsProbedOnceAndItsReadersReadItWhole)
{
    const std::string file = path("probed.mov");
    writeMovie(file, MediaFileType::QuickTimeMovie, { 320, 180, 2'000'000, H264Profile::High, 30 }, 30, 30);
    // Sized before the threads start and never resized while they run: each thread writes only its
    // own element through a reference, so no lock is needed.
    std::vector<std::shared_ptr<const MediaAsset>> opened(8);
    {
        std::vector<std::thread> openers;
        for (auto& asset : opened)
            openers.emplace_back([&asset, file] { asset = *MediaAsset::open(file); });
        // All threads are joined before the results are read, and before the vector of threads
        // goes, since destroying a joinable std::thread terminates the program.
        for (std::thread& opener : openers)
            opener.join();
    }
    // Comparing shared pointers compares addresses, so this asks for the same asset object, not
    // merely an equal one.
    for (const auto& asset : opened)
        EXPECT_EQ(asset, opened.front()) << "one probe, one asset";
    const std::shared_ptr<const MediaAsset> asset = opened.front();
    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(reader);
        auto read = MediaReader::openVideo(asset, asset->firstTrack(MediaType::Video)->trackID);
        ASSERT_TRUE(read);
        int frames = 0;
        while (auto frame = (*read)->nextVideoFrame()) {
            EXPECT_EQ(frame->presentationTime, MediaTime(frames, 30));
            EXPECT_EQ(colourIndexOf(frame->image, 30), frames);
            ++frames;
        }
        EXPECT_EQ(frames, 30);
    }

    const std::string other = path("other.mov");
    // Written under another name and then renamed over the first, so the path goes from one
    // complete movie to the other in a single step. The size and length differ (160 wide, 12
    // frames) to show which one was probed.
    writeMovie(other, MediaFileType::QuickTimeMovie, { 160, 90, 1'000'000, H264Profile::High, 60 }, 12, 60);
    std::filesystem::rename(other, file);
    auto rewritten = MediaAsset::open(file);
    ASSERT_TRUE(rewritten);
    // The old asset is still held here, so a new one cannot happen to get its address, and
    // different pointers do mean a new probe.
    EXPECT_NE(*rewritten, asset);
    EXPECT_EQ((*rewritten)->firstTrack(MediaType::Video)->naturalWidth, 160);
    EXPECT_EQ((*rewritten)->duration(), MediaTime(12, 60));
    EXPECT_EQ(asset->firstTrack(MediaType::Video)->naturalWidth, 320) << "an asset held stays as probed";
}

TEST_F(MediaReaderTest, AFileIsClosedWithTheLastAssetOrReaderReadingIt)
{
    {
        std::ofstream(path("not-a-movie.mov")) << "this is not a movie";
    }
    const std::string file = path("closed.mov");
    writeMovie(file, MediaFileType::QuickTimeMovie, { 320, 180, 2'000'000, H264Profile::High, 30 }, 30, 30);
    // Taken once both files are written, so that what follows is measured against reading alone.
    // The blocks below end the lives of assets and readers before each new count.
    const std::size_t before = openFileCount();
    EXPECT_FALSE(MediaAsset::open(path("not-a-movie.mov")));
    EXPECT_EQ(openFileCount(), before) << "a failed probe keeps nothing open";
    {
        auto asset = MediaAsset::open(file);
        ASSERT_TRUE(asset);
        EXPECT_GT(openFileCount(), before) << "the probe's demuxer is held for the first reader";
    }
    EXPECT_EQ(openFileCount(), before) << "an asset nobody read closes its probe's demuxer";
    {
        auto asset = *MediaAsset::open(file);
        const int track = asset->firstTrack(MediaType::Video)->trackID;
        // The first takes the probe's demuxer, the second opens the file anew.
        for (int reader = 0; reader < 2; ++reader) {
            auto read = MediaReader::openVideo(asset, track);
            ASSERT_TRUE(read);
            int frames = 0;
            while ((*read)->nextVideoFrame())
                ++frames;
            EXPECT_EQ(frames, 30);
        }
    }
    EXPECT_EQ(openFileCount(), before) << "every reader closed what it read";
}

TEST_F(MediaReaderTest, TimeRangesAndScalingLimitWhatIsRead)
{
    auto asset = movie();
    const int track = asset->firstTrack(MediaType::Video)->trackID;
    struct Case {
        MediaTimeRange range;
        int first, last;
    };
    // The end of a range is exclusive: 15/60 plus 15/60 ends just as frame 30 starts, so 29 is the
    // last. In the second case 31/120 is 15.5 frames and a quarter second adds 15, ending at 30.5:
    // frames 15 and 30 are both partly inside and both are read. The third range outlasts the
    // movie and stops at its last frame.
    const Case cases[] = {
        { MediaTimeRange(MediaTime(15, 60), MediaTime(15, 60)), 15, 29 },
        { MediaTimeRange(MediaTime(31, 120), MediaTime(1, 4)), 15, 30 }, // starts inside frame 15, ends inside 30
        { MediaTimeRange(MediaTime(0, 1), MediaTime(10, 1)), 0, 59 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.debugDescription());
        auto reader = MediaReader::openVideo(asset, track, { 160, 90 }, c.range);
        ASSERT_TRUE(reader);
        std::vector<int> seen;
        while (auto frame = (*reader)->nextVideoFrame()) {
            EXPECT_EQ(frame->image.width(), 160);
            EXPECT_EQ(frame->image.height(), 90);
            seen.push_back(int(frame->presentationTime.convertScale(60).value()));
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), c.first);
        EXPECT_EQ(seen.back(), c.last);
        // With the first and last frame already checked, the count shows up a frame dropped or
        // repeated in between.
        EXPECT_EQ(int(seen.size()), c.last - c.first + 1);
    }
}

TEST_F(MediaReaderTest, AudioIsTrimmedToTheSampleAndResampledOnRequest)
{
    auto asset = MediaAsset::open(tonePath());
    ASSERT_TRUE(asset);
    const int track = (*asset)->firstTrack(MediaType::Audio)->trackID;
    EXPECT_EQ((*asset)->duration(), MediaTime(1, 1));

    // AAC packs 1024 samples to a frame, and 48000 is no multiple of that, so the decoder puts out
    // more than was written unless the reader trims it.
    auto whole = MediaReader::openAudio(*asset, track);
    EXPECT_EQ(countFrames(**whole), 48000) << "the padding of the last AAC frame is not part of the track";

    MediaTime first;
    auto ranged = MediaReader::openAudio(*asset, track, {}, MediaTimeRange(MediaTime(1, 4), MediaTime(1, 4)));
    ASSERT_TRUE(ranged);
    EXPECT_EQ(countFrames(**ranged, &first), 12000);
    EXPECT_EQ(first, MediaTime(12000, 48000));

    auto mono16k = MediaReader::openAudio(*asset, track, { 16000, 1 });
    ASSERT_TRUE(mono16k);
    EXPECT_EQ((*mono16k)->outputChannelCount(), 1);
    // Resampling may gain or lose a few samples at the ends, so 40 of 16000 (2.5 ms) are allowed
    // here, while reads at the file's own rate must match exactly.
    EXPECT_NEAR(double(countFrames(**mono16k)), 16000, 40);

    // Seeking: the next samples start exactly there and carry on in phase.
    auto seeking = MediaReader::openAudio(*asset, track);
    ASSERT_TRUE((*seeking)->seek(MediaTime(1, 2)));
    auto b = (*seeking)->nextAudioBuffer();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->presentationTime(), MediaTime(24000, 48000));
    // Compares the first channel of the interleaved stereo with the sine that was written. The
    // phase moves about 0.058 radians per sample, so being two samples off would average about
    // 0.04, twice the limit; what remains below it is left for AAC's losses.
    double error = 0;
    for (int i = 0; i < 64; ++i)
        error += std::abs(b->floatSamples()[i * 2] - 0.5 * std::sin(2 * M_PI * 440 * (24000 + i) / 48000.0));
    EXPECT_LT(error / 64, 0.02);
    // The buffer already taken counts as well: together with the rest it must make up the second
    // half, 24000 frames.
    EXPECT_EQ(b->frameCount() + countFrames(**seeking), 24000);
}

// The waveform strip reads whole stems at their own rate and counts frames.
TEST_F(MediaReaderTest, ShortStemsKeepTheirExactLength)
{
    // 1000 and 999 fit in a single AAC frame of 1024 samples, 1499 needs a second. The session and
    // the samples both start at 3 s, so that offset must not turn up as extra frames.
    for (int frames : { 1000, 999, 1499 }) {
        SCOPED_TRACE(frames);
        const std::string file = path(("short" + std::to_string(frames) + ".m4a").c_str());
        auto writer = MediaWriter::create(file, MediaFileType::AppleM4A);
        MediaWriterInput* input = *(*writer)->addAudioInput({ 48000, 2, 128000 });
        (*writer)->startWriting();
        (*writer)->startSession(MediaTime(3, 1));
        input->appendAudio(tone(AudioSampleFormat::Int16, 48000, 2, 0, frames, MediaTime(3, 1)));
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
        ASSERT_EQ((*writer)->status(), MediaWriterStatus::Completed);
        auto asset = MediaAsset::open(file);
        ASSERT_TRUE(asset);
        auto reader = MediaReader::openAudio(*asset, (*asset)->firstTrack(MediaType::Audio)->trackID);
        EXPECT_EQ(countFrames(**reader), frames);
    }
}

TEST_F(MediaReaderTest, MissingFilesAndTracksAreClearErrors)
{
    auto missing = MediaAsset::open(path("nothing.mov"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, MediaErrorKind::CannotOpenFile);
    {
        std::ofstream(path("junk.mov")) << "this is not a movie";
    }
    auto junk = MediaAsset::open(path("junk.mov"));
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind, MediaErrorKind::UnsupportedFormat);

    auto asset = movie();
    EXPECT_FALSE(MediaReader::openAudio(asset, 1)) << "track 1 is video";
    auto noTrack = MediaReader::openVideo(asset, 7);
    ASSERT_FALSE(noTrack);
    EXPECT_EQ(noTrack.error().kind, MediaErrorKind::NoSuchTrack);
    auto tones = MediaAsset::open(tonePath());
    EXPECT_EQ((*tones)->firstTrack(MediaType::Video), nullptr);
    // A generator can be built on an asset without video; the error comes only when an image is
    // asked for.
    auto thumb = ThumbnailGenerator(*tones).copyImage(MediaTime::zero());
    ASSERT_FALSE(thumb);
    EXPECT_EQ(thumb.error().kind, MediaErrorKind::NoSuchTrack);
}

TEST_F(MediaReaderTest, ThumbnailsAreFittedAndTurnedUpright)
{
    ThumbnailGenerator generator(movie());
    generator.setMaximumSize(QSize(160, 160));
    // Frame 500 lies more than seven seconds past the end of the movie and must give the last
    // picture, hence the min with 59 below.
    for (int frame : { 0, 30, 59, 500 }) {
        SCOPED_TRACE(frame);
        auto image = generator.copyImage(MediaTime(frame, 60));
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(image->size(), QSize(160, 90));
        EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
        const QRgb c = image->pixel(80, 45);
        const Bgra want = colourOf(std::min(frame, 59));
        EXPECT_NEAR(qBlue(c), want.b, 8);
        EXPECT_NEAR(qRed(c), want.r, 8);
        EXPECT_EQ(qAlpha(c), 255);
    }

    // A clip stored sideways: red with a blue block at the stored top-left
    // corner, and a display matrix (written by ffmpeg) turning it a quarter
    // counter-clockwise, as ffmpeg's own auto-rotation shows it.
    const std::string stored = path("stored.mov"), rotated = path("rotated.mov");
    // False if ffmpeg cannot be started, takes over 30 seconds or exits with an error, so a
    // machine without it fails the assertions below.
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start("ffmpeg", QStringList { "-v", "error", "-y" } + args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(run({ "-f", "lavfi", "-i", "color=c=red:s=320x180:d=0.2,drawbox=x=0:y=0:w=40:h=40:c=blue:t=fill",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", QString::fromStdString(stored) }));
    // The stream is copied, not encoded again: the stored pixels stay 320x180 and only the display
    // matrix is new.
    ASSERT_TRUE(run({ "-i", QString::fromStdString(stored), "-c", "copy", "-metadata:s:v:0", "rotate=90",
        QString::fromStdString(rotated) }));
    auto asset = MediaAsset::open(rotated);
    ASSERT_TRUE(asset);
    // 270 degrees clockwise is the same as the quarter turn counter-clockwise that the corner
    // checks below look for.
    EXPECT_EQ((*asset)->firstTrack(MediaType::Video)->rotationDegrees, 270);
    ThumbnailGenerator upright(*asset);
    upright.setMaximumSize(QSize(640, 360));
    EXPECT_EQ(upright.copyImage(MediaTime::zero())->size(), QSize(180, 320)) << "never enlarged";
    upright.setMaximumSize(QSize(160, 160));
    auto image = upright.copyImage(MediaTime(1, 10));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(90, 160));
    // Turned, the picture is 180x320, then halved to 90x160, so the 40-pixel block covers 20
    // pixels and (10, 150) is its middle. The two top corners must be red: a clip left unturned,
    // or turned the other way, would show blue in one of them.
    EXPECT_GT(qBlue(image->pixel(10, image->height() - 10)), 150) << "stored top-left ends up bottom-left";
    EXPECT_GT(qRed(image->pixel(10, 10)), 150);
    EXPECT_GT(qRed(image->pixel(image->width() - 10, 10)), 150);
    upright.setAppliesPreferredTrackTransform(false);
    EXPECT_EQ(upright.copyImage(MediaTime::zero())->size(), QSize(160, 90));
}

// Frames are shown with the matrix and range their tags give, untagged ones
// with BT.601 below 720 lines and BT.709 from there; odd sizes to the last
// row and column. One flat colour far apart under each choice (red 208 under
// limited BT.601, 221 under limited BT.709), encoded losslessly.
TEST_F(MediaReaderTest, DecodedColoursFollowTheTaggedMatrixAndRange)
{
    // Full-range BT.601 gives red 197, so that choice stands apart too. Blue does not separate the
    // limited-range matrices, as it falls below 0 under both and is clamped; red and green do.
    constexpr int kY = 110, kU = 70, kV = 190;
    struct Case {
        const char* file;
        int width, height;
        QStringList options; // codec and tags
        bool bt709, fullRange;
    };
    const QStringList lossless = { "-c:v", "libx264", "-qp", "0" };
    // The untagged HD case has exactly 720 lines, the first height that takes BT.709. The odd size
    // goes through FFV1, which is lossless by itself, because libx264 refuses odd dimensions in
    // yuv420p.
    const Case cases[] = {
        { "bt709.mov", 64, 36, lossless + QStringList { "-colorspace", "bt709", "-color_range", "tv" }, true, false },
        { "bt601full.mov", 64, 36, lossless + QStringList { "-colorspace", "smpte170m", "-color_range", "pc" }, false,
            true },
        { "untaggedsd.mov", 64, 36, lossless, false, false },
        { "untaggedhd.mov", 1280, 720, lossless, true, false },
        { "odd.mkv", 65, 37, { "-c:v", "ffv1", "-colorspace", "bt709", "-color_range", "tv" }, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t luma = size_t(c.width) * c.height;
        // Chroma planes round up: 65x37 has 33x19 chroma samples, which makes 2405 + 2 * 627 =
        // 3659 bytes a frame. ffmpeg cuts the raw file by this size, so rounding down would shift
        // every plane after the first.
        const size_t chroma = size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
        std::string frame(luma, char(kY));
        frame += std::string(chroma, char(kU)) + std::string(chroma, char(kV));
        const std::string raw = path("flat.yuv");
        {
            // The block closes the stream, so all the bytes are on file before ffmpeg reads them.
            // Each case reuses the same raw file, truncated first.
            std::ofstream out(raw, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 3; ++i)
                out << frame;
        }
        QProcess ffmpeg;
        // Options ahead of -i describe the headerless input, which ffmpeg could not work out by
        // itself; the case's codec and tags come after it and apply to the output.
        ffmpeg.start("ffmpeg",
            QStringList { "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                QString("%1x%2").arg(c.width).arg(c.height), "-r", "30", "-i", QString::fromStdString(raw) }
                + c.options + QStringList { QString::fromStdString(path(c.file)) });
        ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().data();
        auto asset = MediaAsset::open(path(c.file));
        ASSERT_TRUE(asset);
        auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
        ASSERT_TRUE(reader);
        auto decoded = (*reader)->nextVideoFrame();
        ASSERT_TRUE(decoded);
        const auto want = exactBgr(kY, kU, kV, c.bt709, c.fullRange);
        // The last pixel of the odd size, (64, 36), takes its colour from the chroma column and
        // row that exist only through rounding up.
        for (const auto& [x, y] :
            { std::pair { 0, 0 }, { c.width / 2, c.height / 2 }, { c.width - 1, c.height - 1 } }) {
            const Bgra got = pixelAt(decoded->image, x, y);
            EXPECT_NEAR(got.b, want[0], 1.0) << x << "," << y;
            EXPECT_NEAR(got.g, want[1], 1.0) << x << "," << y;
            EXPECT_NEAR(got.r, want[2], 1.0) << x << "," << y;
            EXPECT_EQ(got.a, 255) << x << "," << y;
        }
    }
}
