// Seeks that decode forward to their frame, as the player's scrubbing does:
// on a stem written with the recorder's real-time settings (long GOP,
// B-pictures, half-second movie fragments), pictures nothing refers to are not decoded on the way, which
// must not change a single pixel of the frame shown; and a decode
// interrupted on its way goes on where it stopped.
#include <cstring>
#include <random>
#include <thread>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaWriter.h"
#include "Support/TestPictures.h"

namespace {

constexpr int kFps = 60;
constexpr int kFrames = 420; // two key frames apart, and some

class MediaReaderSeekTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const std::string path = s_dir->filePath("screen.mov").toStdString();
        auto writer = MediaWriter::create(path, MediaFileType::QuickTimeMovie, MediaWriterOptions { true, 0.5 });
        ASSERT_TRUE(writer);
        MediaWriterInput* input
            = *(*writer)->addVideoInput({ .width = 320, .height = 180, .averageBitRate = 2'000'000 });
        input->setExpectsMediaDataInRealTime(true);
        ASSERT_TRUE((*writer)->startWriting());
        (*writer)->startSession(MediaTime::zero());
        for (int i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(input->waitUntilReadyForMoreMediaData(30));
            ASSERT_TRUE(input->appendPixelBuffer(slidingPicture(i, 320, 180), MediaTime(i, kFps)));
        }
        input->markAsFinished();
        (*writer)->finishWriting();
        (*writer)->waitUntilFinished();
        s_asset = new std::shared_ptr<const MediaAsset>(*MediaAsset::open(path));
        // Every frame decoded in order, nothing skipped.
        auto reader = MediaReader::openVideo(*s_asset, (*s_asset)->firstTrack(MediaType::Video)->trackID);
        ASSERT_TRUE(reader);
        while (auto frame = (*reader)->nextVideoFrame())
            s_sums.push_back(pictureChecksum(frame->image));
        ASSERT_EQ(s_sums.size(), std::size_t(kFrames));
    }
    static void TearDownTestSuite()
    {
        // Left as found: a repeated run sets the suite up again.
        delete s_asset;
        s_asset = nullptr;
        delete s_dir;
        s_dir = nullptr;
        s_sums.clear();
    }
    std::unique_ptr<MediaReader> open()
    {
        auto reader = MediaReader::openVideo(*s_asset, (*s_asset)->firstTrack(MediaType::Video)->trackID);
        EXPECT_TRUE(reader);
        return reader ? std::move(*reader) : nullptr;
    }
    static int indexAt(const MediaTime& t) { return int(t.convertScale(kFps).value()); }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline std::shared_ptr<const MediaAsset>* s_asset = nullptr;
    static inline std::vector<uint64_t> s_sums;
};

} // namespace

TEST_F(MediaReaderSeekTest, FramesReachedBySkippingAreTheFramesDecodedInOrder)
{
    auto reader = open();
    std::mt19937 random(9);
    for (int k = 0; k < 40; ++k) {
        // A seek, then a few steps forward past frames that are skipped.
        const MediaTime target(int(random() % (kFrames - 20)), kFps);
        ASSERT_TRUE(reader->seek(target));
        auto frame = reader->nextVideoFrame(target);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->presentationTime, target);
        EXPECT_EQ(pictureChecksum(frame->image), s_sums[std::size_t(indexAt(target))]) << "frame " << indexAt(target);
        const MediaTime ahead = target + MediaTime(int(random() % 12) + 1, kFps) + MediaTime(1, 1000);
        frame = reader->nextVideoFrame(ahead);
        ASSERT_TRUE(frame);
        const int index = indexAt(frame->presentationTime);
        EXPECT_EQ(index, indexAt(ahead - MediaTime(1, 1000)));
        EXPECT_EQ(pictureChecksum(frame->image), s_sums[std::size_t(index)]) << "frame " << index;
    }
}

TEST_F(MediaReaderSeekTest, AnInterruptedDecodeGoesOnWhereItStopped)
{
    auto reader = open();
    int packets = 0;
    bool interrupting = true;
    reader->setInterruptPredicate([&] { return interrupting && ++packets > 20; });
    const MediaTime target(300, kFps); // 50 frames past the second key frame
    ASSERT_TRUE(reader->seek(target));
    EXPECT_FALSE(reader->nextVideoFrame(target));
    EXPECT_TRUE(reader->wasInterrupted());
    EXPECT_EQ(reader->status(), MediaReaderStatus::Reading);
    ASSERT_TRUE(reader->pendingFrameTime());
    EXPECT_LT(*reader->pendingFrameTime(), target);

    // The index knows the key frame a seek decodes from.
    const std::optional<MediaTime> key = reader->keyFrameAtOrBefore(target);
    ASSERT_TRUE(key);
    EXPECT_GT(*key, MediaTime(kFrames / 4, kFps));
    EXPECT_LE(*key, *reader->pendingFrameTime());

    // Turned to a later time, without seeking again.
    interrupting = false;
    const MediaTime later(310, kFps);
    auto frame = reader->nextVideoFrame(later);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(reader->wasInterrupted());
    EXPECT_EQ(frame->presentationTime, later);
    EXPECT_EQ(pictureChecksum(frame->image), s_sums[310]);
}

// With B-pictures a key frame is decoded before the frames shown just ahead
// of it, and the index lists it by that decoding time: a time just before
// it shows is still decoded from the key frame before, and a seek there
// lands on the exact frame.
TEST_F(MediaReaderSeekTest, AKeyFrameCountsFromTheTimeItShows)
{
    auto reader = open();
    const std::optional<MediaTime> second = reader->keyFrameAtOrBefore(MediaTime(kFrames - 1, kFps));
    ASSERT_TRUE(second);
    const int key = indexAt(*second);
    ASSERT_GT(key, 0);
    EXPECT_EQ(*second, MediaTime(key, kFps)) << "a frame's own time";
    for (int before = 1; before <= 3; ++before) {
        SCOPED_TRACE(before);
        const MediaTime t = MediaTime(key - before, kFps) + MediaTime(1, 1000);
        EXPECT_EQ(reader->keyFrameAtOrBefore(t), MediaTime::zero());
        ASSERT_TRUE(reader->seek(t));
        auto frame = reader->nextVideoFrame(t);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->presentationTime, MediaTime(key - before, kFps));
        EXPECT_EQ(pictureChecksum(frame->image), s_sums[std::size_t(key - before)]);
        EXPECT_EQ(reader->keyFrameAtOrBefore(MediaTime(key, kFps)), MediaTime(key, kFps));
    }
}

// A key frame read alone, for a scrub that cannot wait for exact frames, is
// the very frame a seek decodes from (same time, same pixels), whatever
// order the times come in; the reader then reads on from it exactly.
TEST_F(MediaReaderSeekTest, AKeyFrameReadAloneIsTheFrameASeekStartsFrom)
{
    auto reader = MediaReader::openVideo(
        *s_asset, (*s_asset)->firstTrack(MediaType::Video)->trackID, VideoReadSettings { .keyFramesOnly = true });
    ASSERT_TRUE(reader);
    const std::optional<MediaTime> second = (*reader)->keyFrameAtOrBefore(MediaTime(kFrames - 1, kFps));
    ASSERT_TRUE(second);
    const int key = indexAt(*second);
    ASSERT_GT(key, 0);
    const MediaTime skew(1, 1000); // a pointer's time between frames
    for (const MediaTime& t : { MediaTime(key + 40, kFps) + skew, MediaTime::zero(), MediaTime(key - 1, kFps) + skew,
             MediaTime(key, kFps), MediaTime(5, kFps) + skew, MediaTime(kFrames - 1, kFps) + skew }) {
        SCOPED_TRACE(t.seconds());
        const std::optional<MediaTime> expected = (*reader)->keyFrameAtOrBefore(t);
        ASSERT_TRUE(expected);
        auto frame = (*reader)->readKeyFrame(t);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->presentationTime, *expected);
        EXPECT_EQ(frame->duration, MediaTime(1, kFps));
        EXPECT_EQ(pictureChecksum(frame->image), s_sums[std::size_t(indexAt(*expected))]);
    }
    // On from the key frame last read, every frame as decoded in order.
    ASSERT_TRUE((*reader)->readKeyFrame(MediaTime(key + 3, kFps)));
    for (int index = key; index < key + 8; ++index) {
        auto frame = (*reader)->nextVideoFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->presentationTime, MediaTime(index, kFps));
        EXPECT_EQ(pictureChecksum(frame->image), s_sums[std::size_t(index)]) << "frame " << index;
    }
}

// Key-frame readers that share one opening of the file, reading on two
// threads at once (a scrub's readers ahead and its own), each get the very
// key frames they ask for, as a reader alone does.
TEST_F(MediaReaderSeekTest, KeyFrameReadersSharingTheFileReadOnSeveralThreadsAtOnce)
{
    const int trackID = (*s_asset)->firstTrack(MediaType::Video)->trackID;
    const std::shared_ptr<SharedMediaFile> file = SharedMediaFile::make();
    std::vector<std::unique_ptr<MediaReader>> readers;
    for (int i = 0; i < 2; ++i) {
        auto reader = MediaReader::openVideo(
            *s_asset, trackID, VideoReadSettings { .keyFramesOnly = true, .sharedFile = file });
        ASSERT_TRUE(reader);
        readers.push_back(std::move(*reader));
    }
    ASSERT_GT(indexAt(*readers[0]->keyFrameAtOrBefore(MediaTime(kFrames - 1, kFps))), 0) << "two key frames";
    std::vector<std::string> wrong[2];
    auto readAll = [&](int r) {
        for (int round = 0; round < 6; ++round) {
            for (int k = 0; k < kFrames; k += 23) {
                // One reader forward, the other backward: they meet.
                const int frame = r == 0 ? k : kFrames - 1 - k;
                const MediaTime t = MediaTime(frame, kFps) + MediaTime(1, 1000);
                const std::optional<MediaTime> key = readers[std::size_t(r)]->keyFrameAtOrBefore(t);
                auto read = readers[std::size_t(r)]->readKeyFrame(t);
                if (!key || !read || read->presentationTime != *key
                    || pictureChecksum(read->image) != s_sums[std::size_t(indexAt(*key))])
                    wrong[r].push_back("frame " + std::to_string(frame));
            }
        }
    };
    std::thread other(readAll, 1);
    readAll(0);
    other.join();
    EXPECT_EQ(wrong[0], std::vector<std::string>());
    EXPECT_EQ(wrong[1], std::vector<std::string>());
}

// A frame a few packets after its key frame, drained out of the decoder as
// the player's first picture and seeks near a key frame are, is the exact
// frame (time, length and pixels) in a decoder set up as the player's;
// the reader then reads on from it as after a seek there. One further on is
// refused, and the reader stays usable.
TEST_F(MediaReaderSeekTest, AFrameDrainedNearItsKeyFrameIsTheExactFrame)
{
    auto reader = MediaReader::openVideo(
        *s_asset, (*s_asset)->firstTrack(MediaType::Video)->trackID, VideoReadSettings { .favourSeeks = true });
    ASSERT_TRUE(reader);
    const std::optional<MediaTime> second = (*reader)->keyFrameAtOrBefore(MediaTime(kFrames - 1, kFps));
    ASSERT_TRUE(second);
    const int key = indexAt(*second);
    const MediaTime skew(1, 1000);
    constexpr int kPackets = 6;
    const std::pair<MediaTime, int> cases[]
        = { { MediaTime(key, kFps), key }, { MediaTime(key + 1, kFps) + skew, key + 1 },
              { MediaTime(key + 3, kFps), key + 3 }, { MediaTime::zero(), 0 }, { MediaTime(2, kFps) + skew, 2 } };
    for (const auto& [t, index] : cases) {
        SCOPED_TRACE(t.seconds());
        auto frame = (*reader)->readNearKeyFrame(t, kPackets);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->presentationTime, MediaTime(index, kFps));
        EXPECT_EQ(frame->duration, MediaTime(1, kFps));
        EXPECT_EQ(pictureChecksum(frame->image), s_sums[std::size_t(index)]);
        for (int next = index; next < index + 4; ++next) {
            auto on = (*reader)->nextVideoFrame();
            ASSERT_TRUE(on);
            EXPECT_EQ(on->presentationTime, MediaTime(next, kFps));
            EXPECT_EQ(pictureChecksum(on->image), s_sums[std::size_t(next)]) << "frame " << next;
        }
    }
    EXPECT_FALSE((*reader)->readNearKeyFrame(MediaTime(key + 40, kFps), kPackets));
    EXPECT_EQ((*reader)->status(), MediaReaderStatus::Reading);
    ASSERT_TRUE((*reader)->seek(MediaTime(key + 40, kFps)));
    auto frame = (*reader)->nextVideoFrame(MediaTime(key + 40, kFps));
    ASSERT_TRUE(frame);
    EXPECT_EQ(pictureChecksum(frame->image), s_sums[std::size_t(key + 40)]);
}
