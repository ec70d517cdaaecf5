/*
 * Pins down the arithmetic of MediaTime, a count of ticks over a timescale, and of MediaTimeRange,
 * a start with a duration. The cases go from making times out of seconds, through sums and
 * comparisons across timescales, to special values, scaling and ranges. Equality here means the
 * same instant, not the same pair of numbers, so checks that care about the representation read
 * value() and timescale() separately. The tests share no state and can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Platform/Media/MediaTime.h"

TEST(MediaTime, SecondsRoundToNearestTickAtTimescale600)
{
    struct Case {
        double seconds;
        int64_t value;
    };
    // Each value is seconds * 600 rounded to a whole tick: 0.1 s gives 60 and -2.5 s gives -1500.
    const Case cases[] = {
        { 0.0, 0 },
        { 1.0, 600 },
        { 0.1, 60 },
        { 1.0 / 60.0, 10 },
        { 0.0008, 0 }, // 0.48 ticks
        { 0.00084, 1 }, // 0.504 ticks
        { 1.0 / 1200.0, 1 }, // exactly half: away from zero
        { -1.0 / 1200.0, -1 },
        { 55.0, 33000 },
        { -2.5, -1500 },
    };
    for (const Case& c : cases) {
        MediaTime t = MediaTime::fromSeconds(c.seconds);
        EXPECT_EQ(t.timescale(), 600) << c.seconds;
        EXPECT_EQ(t.value(), c.value) << c.seconds;
    }
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan("")).isValid());
    EXPECT_EQ(MediaTime::fromSeconds(std::numeric_limits<double>::infinity()), MediaTime::positiveInfinity());
    // Too large for int64 at the preferred timescale: the timescale gives way.
    MediaTime huge = MediaTime::fromSeconds(1e17, 1000);
    EXPECT_TRUE(huge.isNumeric());
    // 1e17 s at timescale 1000 would need 1e20 ticks, while int64 ends near 9.2e18, so the
    // timescale has to drop below about 93.
    EXPECT_LT(huge.timescale(), 1000);
    // Doubles near 1e17 lie 16 apart, so the tolerance covers their rounding.
    EXPECT_NEAR(huge.seconds(), 1e17, 1e3);
}

TEST(MediaTime, ArithmeticIsExactAcrossTimescales)
{
    // 1/60 has no exact double, so a sum kept in seconds could drift over 6000 steps; whole ticks
    // give 6000/60 = 100 exactly.
    MediaTime frame(1, 60);
    MediaTime t = MediaTime::zero();
    for (int i = 0; i < 6000; ++i)
        t += frame;
    EXPECT_EQ(t, MediaTime(100, 1));
    EXPECT_EQ(t.seconds(), 100.0);

    // The least common multiple of 600 and 1000 is 3000, so the sum is 5/3000 + 3/3000 = 8/3000.
    MediaTime sum = MediaTime(1, 600) + MediaTime(1, 1000);
    EXPECT_EQ(sum.timescale(), 3000);
    EXPECT_EQ(sum.value(), 8);
    EXPECT_EQ(MediaTime(1, 2) - MediaTime(300, 600), MediaTime::zero());
    EXPECT_EQ(MediaTime(1, 3), MediaTime(200, 600));
    EXPECT_LT(MediaTime(1, 3), MediaTime(201, 600));
    EXPECT_EQ(-MediaTime(5, 10), MediaTime(-1, 2));

    // Co-prime large timescales: LCM beyond int32 falls back to the max timescale.
    MediaTime odd = MediaTime(1, 1000000007) + MediaTime(1, 999999937);
    EXPECT_EQ(odd.timescale(), MediaTime::kMaxTimescale);
    // Half a tick at the largest timescale is the most that rounding to the nearest tick can lose.
    EXPECT_NEAR(odd.seconds(), 1.0 / 1000000007 + 1.0 / 999999937, 0.5 / MediaTime::kMaxTimescale);

    // A sum that overflows int64 at the shared timescale keeps its magnitude.
    MediaTime big(std::numeric_limits<int64_t>::max() / 2 + 10, 600);
    // Twice this value is 19 more than int64 can hold, so a plain addition of the ticks would
    // overflow.
    MediaTime doubled = big + big;
    EXPECT_TRUE(doubled.isNumeric());
    EXPECT_NEAR(doubled.seconds() / big.seconds(), 2.0, 1e-9);
}

TEST(MediaTime, SpecialValuesOrderAndPropagate)
{
    // The full order is negative infinity, numbers, indefinite, positive infinity, invalid.
    // Because invalid sorts last, min() with one invalid argument returns the other.
    const MediaTime inf = MediaTime::positiveInfinity(), ninf = MediaTime::negativeInfinity();
    EXPECT_LT(ninf, MediaTime(-1000, 1));
    EXPECT_LT(MediaTime(1000000, 1), MediaTime::indefinite());
    EXPECT_LT(MediaTime::indefinite(), inf);
    EXPECT_LT(inf, MediaTime::invalid());
    EXPECT_EQ(MediaTime::invalid(), MediaTime());
    EXPECT_EQ(MediaTime::min(MediaTime(3, 1), MediaTime::invalid()), MediaTime(3, 1));

    EXPECT_EQ(inf + MediaTime(1, 1), inf);
    // Infinity absorbs finite times, but infinity minus infinity has no meaningful result and
    // becomes invalid, which then spreads through further sums.
    EXPECT_FALSE((inf - inf).isValid());
    EXPECT_EQ(MediaTime(1, 1) - inf, ninf);
    EXPECT_FALSE((MediaTime() + MediaTime(1, 1)).isValid());
    EXPECT_FALSE(MediaTime(1, 0).isValid());
    EXPECT_TRUE(std::isnan(MediaTime().seconds()));
    EXPECT_FALSE(MediaTime::zero().isPositive());
    EXPECT_TRUE(MediaTime(1, 600).isPositive());
}

TEST(MediaTime, ScalingAndConversionRound)
{
    EXPECT_EQ(MediaTime(1, 3).convertScale(600).value(), 200);
    EXPECT_EQ(MediaTime(1, 7).convertScale(600).value(), 86); // 85.71
    EXPECT_EQ(MediaTime(1, 7).convertScale(600, MediaTimeRounding::TowardZero).value(), 85);
    // -600/7 is -85.71, so rounding down gives -86 and rounding up gives -85; a negative input
    // tells these modes apart from rounding by magnitude.
    EXPECT_EQ(MediaTime(-1, 7).convertScale(600, MediaTimeRounding::TowardNegativeInfinity).value(), -86);
    EXPECT_EQ(MediaTime(-1, 7).convertScale(600, MediaTimeRounding::TowardPositiveInfinity).value(), -85);
    // A range of 3 s played at speed 1.5 lasts 2 s.
    EXPECT_EQ(MediaTime(1800, 600).multipliedBy(1.0 / 1.5), MediaTime(2, 1));
    // The integer ratio avoids a factor such as 2/3 that a double cannot hold: 1800 * 2 / 3 = 1200
    // ticks.
    EXPECT_EQ(MediaTime(1800, 600).multipliedByRatio(2, 3), MediaTime(1200, 600));
    EXPECT_EQ(MediaTime(1, 60).multiplied(120), MediaTime(2, 1));
    EXPECT_FALSE(MediaTime(1, 1).multipliedByRatio(1, 0).isValid());
}

// Ranges are half-open: 1 s is inside and the end, 3 s, is not. Ranges that do not meet intersect
// in a valid, empty range, whereas an invalid operand makes the result invalid.
TEST(MediaTimeRange, ContainsIntersectsAndRejectsNegativeDurations)
{
    MediaTimeRange r(MediaTime(1, 1), MediaTime(2, 1));
    EXPECT_EQ(r.end(), MediaTime(3, 1));
    EXPECT_TRUE(r.containsTime(MediaTime(1, 1)));
    EXPECT_TRUE(r.containsTime(MediaTime(1799, 600)));
    EXPECT_FALSE(r.containsTime(MediaTime(3, 1)));

    MediaTimeRange other = MediaTimeRange::fromStartEnd(MediaTime(2, 1), MediaTime(10, 1));
    EXPECT_EQ(r.intersection(other), MediaTimeRange(MediaTime(2, 1), MediaTime(1, 1)));
    MediaTimeRange apart(MediaTime(5, 1), MediaTime(1, 1));
    EXPECT_TRUE(r.intersection(apart).isEmpty());
    EXPECT_TRUE(r.intersection(apart).isValid());

    EXPECT_FALSE(MediaTimeRange(MediaTime(1, 1), MediaTime(-1, 1)).isValid());
    EXPECT_FALSE(MediaTimeRange().isValid());
    EXPECT_FALSE(r.intersection(MediaTimeRange()).isValid());
}
