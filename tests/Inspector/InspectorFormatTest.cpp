/*
 * Feeds hand-picked values to the inspector's text formatters and id lookups and compares the
 * exact strings or pointers they return. The formatter tests walk a local table of inputs and
 * expected texts, with the failing input streamed into the message. The functions are called
 * directly, with no widget and no state shared between tests, so the tests can run in whatever
 * order.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Inspector/InspectorFormat.h"
#include "ItemFixtures.h"

using namespace InspectorFormat;

TEST(InspectorFormatTest, DurationsAndTimeSpans)
{
    struct Case {
        double start, end;
        const char* duration;
        const char* span;
    };
    // The last case shows that the duration comes from the unrounded ends: 12.5 - 0.25 is 12.25
    // and reads 12.2, while subtracting the shown 0.2 would give 12.3.
    const Case cases[] = {
        { 2.0, 4.5, "2.5s", "2.0 \u2013 4.5s" }, { 10.0, 12.5, "2.5s", "10.0 \u2013 12.5s" },
        { 0, 0, "0.0s", "0.0 \u2013 0.0s" }, { 59.96, 61.0, "1.0s", "60.0 \u2013 61.0s" },
        { 0.25, 12.5, "12.2s", "0.2 \u2013 12.5s" }, // exact ties go to the even digit, as in C
    };
    for (const Case& c : cases) {
        EXPECT_EQ(durationText(c.start, c.end).toStdString(), c.duration) << c.start << " " << c.end;
        EXPECT_EQ(timeSpanText(c.start, c.end).toStdString(), c.span) << c.start << " " << c.end;
    }
}

TEST(InspectorFormatTest, KeyframeTimesTruncateNeverRound)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Tenths are cut off: 75.46 is one minute and 15.46 seconds and reads 15.4, and rounding 59.99
    // would carry the seconds to 60.0. NaN and infinity fall back to the zero time.
    const Case cases[] = {
        { 75.46, "1:15.4" },
        { 59.99, "0:59.9" },
        { 600, "10:00.0" },
        { 0.05, "0:00.0" },
        { 0, "0:00.0" },
        { 6000.5, "100:00.5" }, // minutes are not limited to two digits
        { std::numeric_limits<double>::quiet_NaN(), "0:00.0" },
        { std::numeric_limits<double>::infinity(), "0:00.0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyframeTimeString(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(InspectorFormatTest, VolumeLevelsInDecibels)
{
    struct Case {
        float level;
        const char* text;
    };
    // The expected texts fit 30 dB per unit below 1 and 20 dB per unit above, not a logarithm: 0.5
    // gives -0.5 * 30 = -15, 1.5 gives +10, 0.01 gives -29.7, shown as -30. Close to 1 the sign
    // can outlive the digits: 1.006 gives 0.12 and reads "+0 dB". Zero, negative and NaN levels
    // read "-inf".
    const Case cases[] = {
        { 0.0f, "-inf" },
        { -0.5f, "-inf" },
        { std::numeric_limits<float>::quiet_NaN(), "-inf" },
        { 0.5f, "-15 dB" },
        { 1.0f, "0 dB" },
        { 1.004f, "0 dB" },
        { 1.006f, "+0 dB" },
        { 0.995f, "-0 dB" },
        { 1.5f, "+10 dB" },
        { 2.0f, "+20 dB" },
        { 0.01f, "-30 dB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(volumeDecibelString(c.level).toStdString(), c.text) << c.level;
}

TEST(InspectorFormatTest, SpeedPresetChipsAndSelection)
{
    const std::vector<std::string> texts { "0.5x", "1\u00d7", "1.5x", "2x" };
    for (size_t i = 0; i < kSpeedPresets.size(); ++i)
        EXPECT_EQ(speedPresetChipText(kSpeedPresets[i]).toStdString(), texts[i]);
    // Only exactly 1 gets the multiplication sign.
    EXPECT_EQ(speedPresetChipText(1.0000001).toStdString(), "1x");

    struct Case {
        double speed;
        int selected; // index into kSpeedPresets, -1 for none
    };
    // The match has a tolerance: 1.991 is 0.009 from 2 and selects it, while 0.99 is 0.01 from 1
    // and does not. An index of -1 equals no loop index, so no preset may match.
    const Case cases[] = { { 1.004, 1 }, { 1.02, -1 }, { 0.5, 0 }, { 0.99, -1 }, { 1.991, 3 }, { 0.25, -1 } };
    for (const Case& c : cases)
        for (size_t i = 0; i < kSpeedPresets.size(); ++i)
            EXPECT_EQ(isSpeedPresetSelected(c.speed, kSpeedPresets[i]), int(i) == c.selected)
                << c.speed << " preset " << kSpeedPresets[i];
}

TEST(InspectorFormatTest, TrackItemCounts)
{
    const std::vector<TimelineZoomRange> oneZoom(1), twoZooms(2);
    const std::vector<TimelineCameraPiPEvent> threeCamera(3);
    std::map<TrackID, std::vector<TimelineVolumeKeyframe>> lanes;
    lanes[TrackID::mic] = std::vector<TimelineVolumeKeyframe>(2);
    lanes[TrackID::systemAudio] = std::vector<TimelineVolumeKeyframe>(1);

    struct Case {
        TrackID track;
        // The case written with {} binds this reference to a temporary vector, which brace
        // initialization of the aggregate keeps alive as long as the table itself.
        const std::vector<TimelineZoomRange>& zooms;
        std::map<TrackID, std::vector<TimelineVolumeKeyframe>> lanes;
        const char* text;
    };
    const Case cases[] = {
        { TrackID::screen, oneZoom, lanes, "1 zoom range" },
        { TrackID::screen, twoZooms, lanes, "2 zoom ranges" },
        { TrackID::screen, {}, lanes, "0 zoom ranges" },
        { TrackID::camera, oneZoom, lanes, "3 keyframes" },
        { TrackID::mic, oneZoom, lanes, "2 keyframes" },
        { TrackID::systemAudio, oneZoom, lanes, "1 keyframe" },
        { TrackID::mic, oneZoom, {}, "0 keyframes" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(trackItemCountString(c.track, c.zooms, threeCamera, c.lanes).toStdString(), c.text)
            << rawValue(c.track);
}

TEST(InspectorFormatTest, LookupsTakeTheFirstMatch)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    const std::vector<TimelineSpeedRange> ranges { { b, 0, 1 }, { a, 2, 3 }, { a, 4, 5 } };
    // Has to stop the test on null, because the next line dereferences the result. The match with
    // start 2 must win over the later one with start 4.
    ASSERT_NE(firstWithId(ranges, a), nullptr);
    EXPECT_EQ(firstWithId(ranges, a)->start, 2);
    EXPECT_EQ(firstWithId(ranges, Uuid::random()), nullptr);
    EXPECT_EQ(firstWithId(std::vector<TimelineSpeedRange> {}, a), nullptr);

    std::map<TrackID, std::vector<TimelineVolumeKeyframe>> lanes;
    lanes[TrackID::systemAudio] = { ItemFixtures::volumeKeyframe(a, 1.0, 1.0f) };
    EXPECT_NE(volumeKeyframe(lanes, TrackID::systemAudio, a), nullptr);
    // On the other audio track only: not found; no lane at all: not found.
    EXPECT_EQ(volumeKeyframe(lanes, TrackID::mic, a), nullptr);
    // A lane that exists but is empty must behave like a missing lane.
    lanes[TrackID::mic] = {};
    EXPECT_EQ(volumeKeyframe(lanes, TrackID::mic, a), nullptr);
    EXPECT_EQ(volumeKeyframe({}, TrackID::systemAudio, a), nullptr);
}
