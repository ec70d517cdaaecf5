// The segment model: insertion shifts later content, scaling retimes a range
// and carries its rate, track ids, durations.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "CompositionFixtures.h"
#include "Platform/Media/Composition.h"

namespace {

// Exercises the composition model on its own, without reading any frames: inserts and scales
// ranges, then compares the resulting segments, durations and track ids with values worked out by
// hand. One 10 s movie, written once for the suite, serves as the source throughout. Segment lists
// are checked by expectSegments as pairs of target and source ranges, and the time mapping by
// segmentAt followed by sourceTime.
MediaTime sec(double s)
{
    return MediaTime::fromSeconds(s, 600);
}
MediaTimeRange range(double start, double end)
{
    return MediaTimeRange::fromStartEnd(sec(start), sec(end));
}

class CompositionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const std::string path = s_dir->filePath("stem.mov").toStdString();
        // 100 frames at 10 fps last 10 s, which bounds the source ranges the tests may insert.
        ASSERT_EQ(fixtures::writeIndexedMovie(path, 32, 32, 10, 100), "");
        s_asset = *MediaAsset::open(path);
    }
    static void TearDownTestSuite()
    {
        s_asset.reset();
        delete s_dir;
    }
    static int videoTrack() { return s_asset->firstTrack(MediaType::Video)->trackID; }

    static QTemporaryDir* s_dir;
    static std::shared_ptr<const MediaAsset> s_asset;
};
QTemporaryDir* CompositionTest::s_dir = nullptr;
std::shared_ptr<const MediaAsset> CompositionTest::s_asset;

// (target start, target end, source start, source end) in seconds; NaN source for an empty segment.
struct Seg {
    double ts, te, ss, se;
};

// Compares the whole list in order. A wrong count stops the helper before it indexes past the end,
// but a fatal assert returns only from here, and the calling test carries on.
void expectSegments(const CompositionTrack& track, const std::vector<Seg>& want)
{
    ASSERT_EQ(track.segments().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const CompositionTrackSegment& s = track.segments()[i];
        // Adds the segment index to failure messages, which would otherwise look the same for
        // every pass of the loop.
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_NEAR(s.target.start.seconds(), want[i].ts, 1e-9);
        EXPECT_NEAR(s.target.end().seconds(), want[i].te, 1e-9);
        // NaN is unequal even to itself, so the marker for an empty segment has to be tested with
        // isnan.
        if (std::isnan(want[i].ss)) {
            EXPECT_TRUE(s.isEmpty());
        } else {
            ASSERT_FALSE(s.isEmpty());
            EXPECT_NEAR(s.source.start.seconds(), want[i].ss, 1e-9);
            EXPECT_NEAR(s.source.end().seconds(), want[i].se, 1e-9);
        }
    }
}

TEST_F(CompositionTest, InsertingShiftsLaterContentAndFillsGaps)
{
    Composition composition;
    CompositionTrack* track = composition.addTrack(MediaType::Video);
    ASSERT_TRUE(track);
    ASSERT_TRUE(track->insertTimeRange(range(0, 2), s_asset, videoTrack(), sec(0)));
    // Into the middle: the segment splits and its second half moves later.
    ASSERT_TRUE(track->insertTimeRange(range(5, 6), s_asset, videoTrack(), sec(1)));
    // Past the end: an empty segment fills the gap.
    ASSERT_TRUE(track->insertTimeRange(range(8, 9), s_asset, videoTrack(), sec(4)));
    // Nothing to insert.
    ASSERT_TRUE(track->insertTimeRange(range(3, 3), s_asset, videoTrack(), sec(1)));
    const double nan = std::nan("");
    // The insert at 1 s splits source [0, 2) into [0, 1) and [1, 2), the latter now playing at 2
    // s. That makes the track 3 s long, so the insert at 4 s leaves [3, 4) to be filled.
    expectSegments(*track, { { 0, 1, 0, 1 }, { 1, 2, 5, 6 }, { 2, 3, 1, 2 }, { 3, 4, nan, nan }, { 4, 5, 8, 9 } });
    EXPECT_NEAR(composition.duration().seconds(), 5, 1e-9);
    EXPECT_EQ(track->segmentAt(sec(1.5))->source.start, sec(5));
    EXPECT_TRUE(track->segmentAt(sec(3.5))->isEmpty());
    // Ranges exclude their end, so the time equal to the duration belongs to no segment.
    EXPECT_EQ(track->segmentAt(sec(5)), nullptr);

    ASSERT_TRUE(track->insertEmptyTimeRange(range(0, 0.5)));
    // The empty half second becomes segment 0 and the former first segment moves to index 1; the
    // total grows from 5 s to 5.5 s.
    EXPECT_NEAR(track->segments()[1].target.start.seconds(), 0.5, 1e-9);
    EXPECT_NEAR(composition.duration().seconds(), 5.5, 1e-9);
}

TEST_F(CompositionTest, InsertRejectsWhatCannotPlayAndChangesNothing)
{
    Composition composition;
    composition.addTrack(MediaType::Audio);
    composition.addTrack(MediaType::Video);
    CompositionTrack* audio = composition.track(1);
    CompositionTrack* video = composition.track(2);
    EXPECT_FALSE(audio->insertTimeRange(range(0, 1), s_asset, videoTrack(), sec(0))); // video into audio
    EXPECT_FALSE(audio->insertTimeRange(range(0, 1), s_asset, 99, sec(0))); // no such track
    EXPECT_FALSE(audio->insertTimeRange(range(0, 1), nullptr, 1, sec(0)));
    // A negative insertion time is refused, and so is a negative source duration in the next
    // check.
    EXPECT_FALSE(video->insertTimeRange(range(0, 1), s_asset, videoTrack(), sec(-1)));
    EXPECT_FALSE(video->insertTimeRange(MediaTimeRange(sec(0), sec(-1)), s_asset, videoTrack(), sec(0)));
    // The rejected calls must leave no partial result behind, neither an empty filler segment nor
    // a longer duration.
    EXPECT_TRUE(audio->segments().empty());
    EXPECT_TRUE(video->segments().empty());
    EXPECT_EQ(composition.duration(), MediaTime::zero());
}

TEST_F(CompositionTest, ScalingLatestFirstGivesTheSpeedExample)
{
    // 10 s; [6, 8) at 0.5 then [2, 4) at 2: 11 s, every range at its own place.
    Composition composition;
    composition.addTrack(MediaType::Video);
    composition.addTrack(MediaType::Video);
    CompositionTrack* video = composition.track(1);
    CompositionTrack* audioLike = composition.track(2);
    ASSERT_TRUE(video->insertTimeRange(range(0, 10), s_asset, videoTrack(), sec(0)));
    ASSERT_TRUE(audioLike->insertTimeRange(range(0, 4), s_asset, videoTrack(), sec(0)));
    // Same content as the first track but already cut at 4 s, where the second scaled range ends.
    // Its segment list may differ, so the two tracks are compared by source time.
    ASSERT_TRUE(audioLike->insertTimeRange(range(4, 10), s_asset, videoTrack(), sec(4)));
    // Order matters: shrinking [2, 4) first would move the later content one second earlier, and
    // [6, 8) would no longer name the intended part. The first call adds 2 s and the second
    // removes 1 s, so 10 s become 11 s.
    composition.scaleTimeRange(range(6, 8), sec(4));
    composition.scaleTimeRange(range(2, 4), sec(1));
    EXPECT_EQ(composition.duration(), sec(11));
    expectSegments(*video, { { 0, 2, 0, 2 }, { 2, 3, 2, 4 }, { 3, 5, 4, 6 }, { 5, 9, 6, 8 }, { 9, 11, 8, 10 } });
    // The rate is source length over target length: 2 s played in 1 s gives 2.0, and 2 s stretched
    // over 4 s gives 0.5.
    EXPECT_NEAR(video->segments()[1].rate(), 2.0, 1e-12);
    EXPECT_NEAR(video->segments()[3].rate(), 0.5, 1e-12);
    // Two tracks cut differently stay in step.
    for (double t : { 0.5, 2.5, 4.0, 6.0, 10.5 })
        EXPECT_EQ(video->segmentAt(sec(t))->sourceTime(sec(t)), audioLike->segmentAt(sec(t))->sourceTime(sec(t))) << t;
    EXPECT_EQ(video->segmentAt(sec(2.5))->sourceTime(sec(2.5)), sec(3));
    // The slow segment starts at 5 s with source 6, so one second into it the source has moved by
    // half a second.
    EXPECT_EQ(video->segmentAt(sec(6))->sourceTime(sec(6)), sec(6.5));
}

TEST_F(CompositionTest, ScalingIgnoresInvalidRangesAndRangesPastTheEnd)
{
    Composition composition;
    CompositionTrack* video = composition.addTrack(MediaType::Video);
    ASSERT_TRUE(video->insertTimeRange(range(0, 4), s_asset, videoTrack(), sec(0)));
    // Three ways to be ignored: a range starting after the 4 s of content, an empty range and an
    // invalid new duration.
    composition.scaleTimeRange(range(5, 6), sec(3));
    composition.scaleTimeRange(range(1, 1), sec(3));
    composition.scaleTimeRange(range(1, 2), MediaTime::invalid());
    EXPECT_EQ(composition.duration(), sec(4));
    // The count shows that the ignored calls did not even split the segment at the range borders.
    ASSERT_EQ(video->segments().size(), 1u);
}

TEST_F(CompositionTest, TrackIdsAreFreshAndPreferredIdsAreHonoured)
{
    Composition composition;
    EXPECT_EQ(composition.addTrack(MediaType::Video)->trackID(), 1);
    EXPECT_EQ(composition.addTrack(MediaType::Audio)->trackID(), 2);
    // An id already in use gives null, as does the negative one below; neither uses up an id, and
    // a larger id may leave a gap.
    EXPECT_EQ(composition.addTrack(MediaType::Audio, 2), nullptr);
    EXPECT_EQ(composition.addTrack(MediaType::Audio, -3), nullptr);
    EXPECT_EQ(composition.addTrack(MediaType::Audio, 7)->trackID(), 7);
    EXPECT_TRUE(composition.removeTrack(7));
    EXPECT_FALSE(composition.removeTrack(7));
    // A removed id is not handed out again.
    EXPECT_EQ(composition.addTrack(MediaType::Audio)->trackID(), 8);
    // Audio tracks 2 and 8 remain; the refused requests and the removed track 7 do not count.
    EXPECT_EQ(composition.tracks(MediaType::Audio).size(), 2u);
    EXPECT_EQ(composition.tracks(MediaType::Video).size(), 1u);
}

} // namespace
