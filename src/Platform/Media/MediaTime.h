// Exact rational media time (value / timescale) and time ranges.
//
// Every timestamp that crosses the media layer is a MediaTime so that frame
// times survive arithmetic without drift: 1/60 s stays exactly 1/60 s however
// many times it is added. Plain C++, no FFmpeg and no Qt, so any folder (the
// model included) may use it.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

// How a conversion to a smaller timescale rounds a value that does not fit
// exactly.
enum class MediaTimeRounding {
    NearestHalfAwayFromZero, // the default everywhere (as seconds-to-time conversions do)
    TowardZero,
    AwayFromZero,
    TowardPositiveInfinity,
    TowardNegativeInfinity,
};

class MediaTime {
public:
    // The timescale the editing code rounds times to (1/600 s divides 24, 25,
    // 30 and 60 fps frames exactly).
    static constexpr int32_t kDefaultTimescale = 600;
    static constexpr int32_t kMaxTimescale = 0x7fffffff;

    enum class Kind : uint8_t { Invalid, Numeric, PositiveInfinity, NegativeInfinity, Indefinite };

    // An invalid time (no value at all).
    constexpr MediaTime() = default;
    // value / timescale seconds. A timescale <= 0 gives an invalid time.
    constexpr MediaTime(int64_t value, int32_t timescale)
        : m_value(value)
        , m_timescale(timescale)
        , m_kind(timescale > 0 ? Kind::Numeric : Kind::Invalid)
    {
    }

    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime positiveInfinity() { return special(Kind::PositiveInfinity); }
    static constexpr MediaTime negativeInfinity() { return special(Kind::NegativeInfinity); }
    static constexpr MediaTime indefinite() { return special(Kind::Indefinite); }

    // `seconds` as a time at `preferredTimescale`, rounded to the nearest
    // tick (halves away from zero). NaN gives an invalid time, ±inf the
    // matching infinity; values beyond the int64 range saturate to infinity.
    static MediaTime fromSeconds(double seconds, int32_t preferredTimescale = kDefaultTimescale);

    constexpr int64_t value() const { return m_value; }
    constexpr int32_t timescale() const { return m_timescale; }
    constexpr Kind kind() const { return m_kind; }

    constexpr bool isValid() const { return m_kind != Kind::Invalid; }
    constexpr bool isNumeric() const { return m_kind == Kind::Numeric; }
    constexpr bool isInfinite() const { return m_kind == Kind::PositiveInfinity || m_kind == Kind::NegativeInfinity; }
    constexpr bool isIndefinite() const { return m_kind == Kind::Indefinite; }
    // Numeric and greater than zero.
    constexpr bool isPositive() const
    {
        return m_kind == Kind::Numeric ? m_value > 0 : m_kind == Kind::PositiveInfinity;
    }

    // Seconds as a double: NaN for invalid and indefinite, ±inf for infinities.
    double seconds() const;

    // The same instant at another timescale. Exact when possible, else rounded.
    // An overflowing value becomes the matching infinity.
    MediaTime convertScale(
        int32_t newTimescale, MediaTimeRounding rounding = MediaTimeRounding::NearestHalfAwayFromZero) const;

    // Rational arithmetic. Mixed timescales use their least common multiple
    // when it fits in int32, else kMaxTimescale with nearest rounding; a
    // value that would overflow halves the timescale until it fits.
    // Invalid operands give invalid; infinities follow IEEE-like rules
    // (inf - inf is invalid).
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    MediaTime operator-() const;
    MediaTime& operator+=(const MediaTime& o) { return *this = *this + o; }
    MediaTime& operator-=(const MediaTime& o) { return *this = *this - o; }

    // Multiply by an integer, by a ratio (exact, then rounded to this
    // timescale) and by a double (kept at this timescale, rounded).
    MediaTime multiplied(int64_t factor) const;
    MediaTime multipliedByRatio(int64_t numerator, int64_t denominator) const;
    MediaTime multipliedBy(double factor) const;

    // Total order: negative infinity < numbers < indefinite < positive
    // infinity < invalid (so min() of a valid and an invalid time is the valid
    // one). Numbers compare exactly across timescales (1/2 == 300/600).
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

    static MediaTime min(const MediaTime& a, const MediaTime& b) { return b < a ? b : a; }
    static MediaTime max(const MediaTime& a, const MediaTime& b) { return a < b ? b : a; }
    MediaTime absolute() const { return m_kind == Kind::Numeric && m_value < 0 ? -*this : *this; }

    // "1/60", "invalid", "+inf"… for logs and test failures.
    std::string debugDescription() const;

private:
    static constexpr MediaTime special(Kind kind)
    {
        MediaTime t;
        t.m_kind = kind;
        t.m_timescale = 1;
        return t;
    }

    int64_t m_value = 0;
    int32_t m_timescale = 0;
    Kind m_kind = Kind::Invalid;
};

// A span of media time: [start, start + duration).
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    constexpr MediaTimeRange() = default;
    constexpr MediaTimeRange(MediaTime rangeStart, MediaTime rangeDuration)
        : start(rangeStart)
        , duration(rangeDuration)
    {
    }
    static MediaTimeRange fromStartEnd(const MediaTime& start, const MediaTime& end)
    {
        return MediaTimeRange(start, end - start);
    }
    static MediaTimeRange invalid() { return {}; }

    MediaTime end() const { return start + duration; }
    // Valid when both ends are valid and the duration is not negative.
    bool isValid() const;
    bool isEmpty() const { return !isValid() || duration == MediaTime::zero(); }
    // start <= t < end.
    bool containsTime(const MediaTime& t) const;
    // The overlap of two ranges; an empty range at the later start when they
    // do not meet; invalid when either is.
    MediaTimeRange intersection(const MediaTimeRange& other) const;

    friend bool operator==(const MediaTimeRange& a, const MediaTimeRange& b)
    {
        return a.start == b.start && a.duration == b.duration;
    }
    std::string debugDescription() const;
};
