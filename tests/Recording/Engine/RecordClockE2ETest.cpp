// End to end through the real sound server: a pipe source as the default
// microphone whose sample clock runs 0.2 % fast or slow against the host
// clock, and one that delivers nothing for its first 25 seconds, recorded by
// "norvella-dev record". The sound follows the host clock: each silent
// marker of the tone lies in "mic.m4a" within the jitter of where it was
// heard, the tone has no hole, and a late first sound keeps its time. One
// 4 % off, further than the follower reaches, is told.
#include <regex>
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
    EXPECT_EQ(result.toolSaid.find("too far off"), std::string::npos) << result.toolSaid;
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

// A pipe source whose clock runs 4 % fast or slow, further off than any sound
// card and than the follower reaches: its sound cannot be kept on the
// picture, and the stop's words and "session.json" say so, with how far off
// it ran and from when.
class RecordClockOutOfReachE2ETest : public ::testing::TestWithParam<double> { };

TEST_P(RecordClockOutOfReachE2ETest, AClockTooFarOffIsTold)
{
    const double ratio = GetParam();
    const ClockTakeResult result = runClockTake({ .clockRatio = ratio, .soundSeconds = 20 });
    ASSERT_TRUE(result.failure.empty()) << result.failure;
    std::printf("clock %+.2f %%: %s\n", (ratio - 1) * 100, describe(result).c_str());
    const std::regex told(
        R"(The clock of the microphone “[^”]+” ran ([0-9.]+) % (fast|slow), too far off to keep its sound in time with the picture: from ([0-9.]+) s on, [^.]+\.)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.toolSaid, match, told)) << result.toolSaid;
    std::printf("said: %s\n", match[0].str().c_str());
    EXPECT_NEAR(std::stod(match[1]), std::abs(ratio - 1) * 100, 0.3);
    EXPECT_EQ(match[2], ratio > 1 ? "fast" : "slow");
    // The tone is fed from the moment the take goes live.
    EXPECT_LT(std::stod(match[3]), 3.0);

    const Json mic = result.manifest["sources"]["mic"];
    ASSERT_TRUE(mic.contains("clock_out_of_reach")) << mic.dump();
    std::printf("session.json: %s\n", mic["clock_out_of_reach"].dump().c_str());
    EXPECT_NEAR(mic["clock_out_of_reach"]["skew"].get<double>(), ratio - 1, 0.004);
    EXPECT_NEAR(mic["clock_out_of_reach"]["from"].get<double>(), std::stod(match[3]), 0.06);
}

INSTANTIATE_TEST_SUITE_P(Takes, RecordClockOutOfReachE2ETest, ::testing::Values(1.04, 0.96),
    [](const ::testing::TestParamInfo<double>& info) { return std::string(info.param > 1 ? "Fast" : "Slow"); });
