// End to end through the real sound server: a pipe source as the default
// microphone whose sample clock runs 0.2 % fast or slow against the host
// clock, and one that delivers nothing for its first 25 seconds, recorded by
// "norvella-dev record". The sound follows the host clock: each silent
// marker of the tone lies in "mic.m4a" within the jitter of where it was
// heard, the tone has no hole, and a late first sound keeps its time.
#include <string>

#include <gtest/gtest.h>

#include "ClockTake.h"

class RecordClockE2ETest : public ::testing::TestWithParam<ClockTake> { };

TEST_P(RecordClockE2ETest, TheSoundFollowsTheHostClock)
{
    const ClockTake& take = GetParam();
    const ClockTakeResult result = runClockTake(take);
    ASSERT_TRUE(result.failure.empty()) << result.failure;
    std::printf("clock %+.2f %%%s: %s\n", (take.clockRatio - 1) * 100, take.echoCancellation ? ", echo cancelled" : "",
        describe(result).c_str());
    // The first sound lies where it was heard, from the stem's start: the
    // take's first tone right as it goes live.
    EXPECT_NEAR(result.onsetSeconds, 0.05, 0.15);
    ASSERT_EQ(result.markers.size(), 6u);
    // From the tenth second on, while the rate is being learnt.
    for (const ClockTakeResult::Marker& marker : result.markers) {
        ASSERT_TRUE(marker.offsetSeconds) << "no marker near " << marker.heardSeconds << " s";
        EXPECT_NEAR(*marker.offsetSeconds, 0, 0.03) << "the marker heard at " << marker.heardSeconds << " s";
        // No sound lost or repeated around it.
        ASSERT_TRUE(marker.lengthSeconds);
        EXPECT_NEAR(*marker.lengthSeconds, 0.5, 0.025) << "the marker heard at " << marker.heardSeconds << " s";
    }
    EXPECT_EQ(result.holes, 0) << "the first at " << result.firstHoleSeconds.value_or(-1) << " s, the longest "
                               << result.longestHoleSeconds * 1000 << " ms";
    EXPECT_NEAR(result.micSeconds, result.screenSeconds, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Takes, RecordClockE2ETest,
    ::testing::Values(ClockTake { .clockRatio = 1.002, .soundSeconds = 60 },
        ClockTake { .clockRatio = 0.998, .soundSeconds = 60, .echoCancellation = true }),
    [](const ::testing::TestParamInfo<ClockTake>& info) {
        return std::string(info.param.clockRatio > 1 ? "Fast" : "Slow")
            + (info.param.echoCancellation ? "EchoCancelled" : "");
    });

// A microphone that delivers nothing for the first 25 seconds of the take:
// the stem starts with silence up to its first sound, which lies where it was
// heard, and the tool does not take the late start for sound that stopped.
TEST(RecordClockE2ETest, ALateFirstSoundKeepsItsTime)
{
    const ClockTakeResult result = runClockTake({ .soundSeconds = 10, .lateStartSeconds = 25 });
    ASSERT_TRUE(result.failure.empty()) << result.failure;
    std::printf("25 s late: %s\n", describe(result).c_str());
    EXPECT_NEAR(result.onsetSeconds, 25.05, 0.15);
    EXPECT_NEAR(result.micSeconds, result.screenSeconds, 0.05);
    ASSERT_EQ(result.markers.size(), 1u);
    ASSERT_TRUE(result.markers[0].offsetSeconds);
    EXPECT_NEAR(*result.markers[0].offsetSeconds, 0, 0.03);
    EXPECT_EQ(result.holes, 0);
    EXPECT_EQ(result.toolSaid.find("stopped delivering"), std::string::npos) << result.toolSaid;
}
