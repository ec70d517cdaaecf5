/*
 * Carries out arithmetic, rescaling, ordering and printing of times held as an integer count over
 * a timescale, and the tests on ranges built from them. Sums and differences go through addSigned,
 * which settles the special kinds first, then forms a 128-bit fraction that numericAt brings back
 * to 64 bits, giving up resolution before range. Rescaling and ratio products share divideRounded
 * instead: they keep their timescale and saturate to an infinity. The range functions rest on the
 * comparison operator, so its ranking of special kinds decides their results too.
 */
#include <cmath>
#include <limits>
#include <numeric>

#include "Platform/Media/MediaTime.h"

namespace {

using Int128 = __int128;

constexpr Int128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Int128 kInt64Min = std::numeric_limits<int64_t>::min();

bool fitsInt64(Int128 v)
{
    return v >= kInt64Min && v <= kInt64Max;
}

Int128 abs128(Int128 v)
{
    return v < 0 ? -v : v;
}

// num / den rounded as asked; den must be positive.
Int128 divideRounded(Int128 num, Int128 den, MediaTimeRounding rounding)
{
    Int128 q = num / den; // truncates toward zero
    Int128 r = num % den;
    if (r == 0)
        return q;
    // The sign comes from num because q may already be 0: -1/3 gives q = 0 and r = -1. For -7/2, q
    // is -3 and r is -1, so rounding away from zero or down gives -4, and rounding up gives -3.
    const bool negative = num < 0;
    switch (rounding) {
    case MediaTimeRounding::TowardZero:
        return q;
    case MediaTimeRounding::AwayFromZero:
        return negative ? q - 1 : q + 1;
    case MediaTimeRounding::TowardPositiveInfinity:
        return negative ? q : q + 1;
    case MediaTimeRounding::TowardNegativeInfinity:
        return negative ? q - 1 : q;
    case MediaTimeRounding::NearestHalfAwayFromZero:
        break;
    }
    // The remainder carries the sign of num, hence the absolute value. Doubling it finds halves
    // without a fraction: 7/2 leaves 1, and 2 >= 2 moves 3 to 4.
    if (abs128(r) * 2 >= den)
        return negative ? q - 1 : q + 1;
    return q;
}

// The numeric time num/den (den > 0, possibly huge) expressed at timescale
// `preferred`, halving the timescale while the value overflows int64.
MediaTime numericAt(Int128 num, Int128 den, int64_t preferred)
{
    int64_t timescale = preferred;
    while (timescale >= 1) {
        // Each pass starts again from the exact fraction, so rounding errors do not add up as the
        // timescale halves. From addSigned, num stays below 2^95 and the timescale below 2^31, so
        // the product fits in 128 bits.
        Int128 v = divideRounded(num * timescale, den, MediaTimeRounding::NearestHalfAwayFromZero);
        if (fitsInt64(v))
            return MediaTime(static_cast<int64_t>(v), static_cast<int32_t>(timescale));
        timescale /= 2;
    }
    return num < 0 ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity();
}

// Gives each kind its place in the total order. The enum's own order differs, so comparing
// enumerators directly would sort wrongly.
int rank(MediaTime::Kind kind)
{
    switch (kind) {
    case MediaTime::Kind::NegativeInfinity:
        return 0;
    case MediaTime::Kind::Numeric:
        return 1;
    case MediaTime::Kind::Indefinite:
        return 2;
    case MediaTime::Kind::PositiveInfinity:
        return 3;
    case MediaTime::Kind::Invalid:
        return 4;
    }
    return 4;
}

MediaTime addSigned(const MediaTime& a, const MediaTime& b, int sign)
{
    using K = MediaTime::Kind;
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    if (a.isIndefinite() || b.isIndefinite())
        return MediaTime::indefinite();
    // Subtracting an infinity is adding the opposite one, so after this flip only the addition
    // rules are needed.
    K bKind = b.kind();
    if (sign < 0 && bKind == K::PositiveInfinity)
        bKind = K::NegativeInfinity;
    else if (sign < 0 && bKind == K::NegativeInfinity)
        bKind = K::PositiveInfinity;
    if (a.isInfinite() || bKind != K::Numeric) {
        if (a.isInfinite() && bKind != K::Numeric && a.kind() != bKind)
            return MediaTime::invalid(); // inf - inf
        // At least one side is infinite here and two infinities agree, so the infinite side
        // decides the result.
        K k = a.isInfinite() ? a.kind() : bKind;
        return k == K::PositiveInfinity ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    const int64_t ta = a.timescale(), tb = b.timescale();
    if (ta == tb) {
        Int128 v = Int128(a.value()) + sign * Int128(b.value());
        if (fitsInt64(v))
            return MediaTime(static_cast<int64_t>(v), ta);
        return numericAt(v, ta, ta);
    }
    const int64_t lcm = std::lcm(ta, tb);
    const int64_t target = lcm <= MediaTime::kMaxTimescale ? lcm : MediaTime::kMaxTimescale;
    // Both values are brought over the common denominator ta * tb. For 1/24 + 1/30, num is 30 + 24
    // = 54, den is 720 and target is 120, which gives 54 * 120 / 720 = 9, the time 9/120. The
    // result is not reduced.
    Int128 num = Int128(a.value()) * tb + sign * Int128(b.value()) * ta;
    return numericAt(num, Int128(ta) * tb, target);
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t preferredTimescale)
{
    if (std::isnan(seconds) || preferredTimescale <= 0)
        return invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    int64_t timescale = preferredTimescale;
    while (timescale >= 1) {
        double v = std::round(seconds * double(timescale)); // halves away from zero
        // The bound lies a little below 2^63 (about 9.223e18), so the cast to int64 stays defined.
        // 1e17 seconds at 600 is halved three times, to 75, where the value is 7.5e18.
        if (v < 9.2e18 && v > -9.2e18)
            return MediaTime(static_cast<int64_t>(v), static_cast<int32_t>(timescale));
        timescale /= 2;
    }
    return seconds > 0 ? positiveInfinity() : negativeInfinity();
}

double MediaTime::seconds() const
{
    switch (m_kind) {
    case Kind::Numeric:
        return double(m_value) / double(m_timescale);
    case Kind::PositiveInfinity:
        return std::numeric_limits<double>::infinity();
    case Kind::NegativeInfinity:
        return -std::numeric_limits<double>::infinity();
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

MediaTime MediaTime::convertScale(int32_t newTimescale, MediaTimeRounding rounding) const
{
    // Special kinds pass through before the timescale is checked, so an infinity stays one even
    // when newTimescale is not positive.
    if (m_kind != Kind::Numeric)
        return *this;
    if (newTimescale <= 0)
        return invalid();
    if (newTimescale == m_timescale)
        return *this;
    Int128 v = divideRounded(Int128(m_value) * newTimescale, m_timescale, rounding);
    if (!fitsInt64(v))
        return v < 0 ? negativeInfinity() : positiveInfinity();
    return MediaTime(static_cast<int64_t>(v), newTimescale);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b)
{
    return addSigned(a, b, 1);
}
MediaTime operator-(const MediaTime& a, const MediaTime& b)
{
    return addSigned(a, b, -1);
}

MediaTime MediaTime::operator-() const
{
    switch (m_kind) {
    case Kind::Numeric:
        // The lowest int64 has no positive counterpart. At timescale 600 the negated value 2^63
        // does not fit, so numericAt returns 2^62 at 300.
        if (m_value == std::numeric_limits<int64_t>::min())
            return numericAt(-Int128(m_value), m_timescale, m_timescale);
        return MediaTime(-m_value, m_timescale);
    case Kind::PositiveInfinity:
        return negativeInfinity();
    case Kind::NegativeInfinity:
        return positiveInfinity();
    default:
        return *this;
    }
}

MediaTime MediaTime::multiplied(int64_t factor) const
{
    return multipliedByRatio(factor, 1);
}

MediaTime MediaTime::multipliedByRatio(int64_t numerator, int64_t denominator) const
{
    if (!isValid() || denominator == 0)
        return invalid();
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    if (m_kind != Kind::Numeric) {
        if (m_kind == Kind::Indefinite)
            return *this;
        // Zero times an infinity has no defined value, as in floating point.
        if (numerator == 0)
            return invalid();
        return numerator < 0 ? -*this : *this;
    }
    Int128 v = divideRounded(Int128(m_value) * numerator, denominator, MediaTimeRounding::NearestHalfAwayFromZero);
    if (!fitsInt64(v))
        return v < 0 ? negativeInfinity() : positiveInfinity();
    return MediaTime(static_cast<int64_t>(v), m_timescale);
}

MediaTime MediaTime::multipliedBy(double factor) const
{
    if (!isValid() || std::isnan(factor))
        return invalid();
    if (m_kind != Kind::Numeric) {
        if (m_kind == Kind::Indefinite)
            return *this;
        if (factor == 0)
            return invalid();
        return factor < 0 ? -*this : *this;
    }
    // The product is formed in double, so values beyond 2^53 can lose their low digits. On
    // overflow fromSeconds halves the timescale before it turns to infinity, unlike
    // multipliedByRatio.
    return fromSeconds(double(m_value) * factor / double(m_timescale), m_timescale);
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b)
{
    // Two times of the same special kind compare equal, so invalid == invalid holds, unlike NaN.
    if (a.m_kind != b.m_kind || a.m_kind != MediaTime::Kind::Numeric) {
        return rank(a.m_kind) <=> rank(b.m_kind);
    }
    // Timescales of numeric times are positive, so cross-multiplying keeps the order: 1/2 against
    // 300/600 compares 600 with 600.
    const Int128 l = Int128(a.m_value) * b.m_timescale;
    const Int128 r = Int128(b.m_value) * a.m_timescale;
    return l < r ? std::strong_ordering::less : l > r ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::string MediaTime::debugDescription() const
{
    switch (m_kind) {
    case Kind::Invalid:
        return "invalid";
    case Kind::PositiveInfinity:
        return "+inf";
    case Kind::NegativeInfinity:
        return "-inf";
    case Kind::Indefinite:
        return "indefinite";
    case Kind::Numeric:
        break;
    }
    return std::to_string(m_value) + "/" + std::to_string(m_timescale);
}

bool MediaTimeRange::isValid() const
{
    // An infinite start or a positive infinite duration passes. The indefinite checks are needed
    // because indefinite ranks above zero and would satisfy the comparison.
    return start.isValid() && duration.isValid() && !start.isIndefinite() && !duration.isIndefinite()
        && duration >= MediaTime::zero();
}

bool MediaTimeRange::containsTime(const MediaTime& t) const
{
    if (!isValid() || !t.isValid() || t.isIndefinite())
        return false;
    return t >= start && t < end();
}

MediaTimeRange MediaTimeRange::intersection(const MediaTimeRange& other) const
{
    if (!isValid() || !other.isValid())
        return invalid();
    MediaTime s = MediaTime::max(start, other.start);
    MediaTime e = MediaTime::min(end(), other.end());
    // Without this, ranges that do not meet would get a negative duration and be invalid. For [0,
    // 1) and [2, 3), s is 2 and e goes from 1 to 2, leaving an empty range at 2.
    if (e < s)
        e = s;
    return MediaTimeRange(s, e - s);
}

std::string MediaTimeRange::debugDescription() const
{
    return "{" + start.debugDescription() + " +" + duration.debugDescription() + "}";
}
