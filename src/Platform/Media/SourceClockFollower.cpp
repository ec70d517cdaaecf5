#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "Platform/Media/Median.h"
#include "Platform/Media/SourceClockFollower.h"

namespace {
constexpr int64_t kNanos = 1'000'000'000;
constexpr int64_t kSecondNs = kNanos;
// Seconds of least late reads needed, at least this far apart, before the
// rate is fitted through them.
constexpr size_t kFitFromSeconds = 3;
constexpr int64_t kFitFromSpanNs = 2 * kNanos;
// The compensation is set over this many seconds of sound, and set again at
// every read: it never runs out while the source delivers.
constexpr int kCompensationSeconds = 10;
constexpr int64_t kQuarterNs = kNanos / 4;
constexpr int64_t kJitterNs = int64_t(SourceClockSeconds::kJitterSeconds * kNanos);
} // namespace

struct SourceClockFollower::Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
};

SourceClockFollower::SourceClockFollower(int sampleRate, int channels)
    : m_sampleRate(sampleRate > 0 ? sampleRate : 1)
    , m_channels(channels > 0 ? channels : 1)
{
}

SourceClockFollower::~SourceClockFollower() = default;

void SourceClockFollower::fit(const SourceClockSeconds& seconds)
{
    // The sound handed on is followed, so the gaps cut into it (sound lost)
    // are no part of its clock.
    std::vector<SourceClockSeconds::Read> inTime;
    for (const SourceClockSeconds::Second& second : seconds.seconds())
        if (const auto& read = second.leastLateInTime)
            inTime.push_back({ read->atNs, read->offsetNs - read->gapsNs, 0 });
    m_mostlyInTime = double(inTime.size()) >= kInTimeShare * double(seconds.seconds().size()) - 1e-9;
    m_steered = m_mostlyInTime && int(inTime.size()) >= kInTimeFromSeconds;
    if (!m_steered || inTime.size() < kFitFromSeconds || inTime.back().atNs - inTime.front().atNs < kFitFromSpanNs)
        return;
    // The median of the slopes between every two seconds at least a second
    // apart.
    std::vector<double> slopes = clockSlopes(inTime, kSecondNs);
    if (slopes.empty())
        return;
    m_fitSlope = std::clamp(median(slopes), -kMaxSkew, kMaxSkew);
    // The offset grows as the source's count falls behind: a slow clock.
    m_skew = -m_fitSlope;
}

std::optional<double> SourceClockFollower::offsetAt(int64_t atNs, const SourceClockSeconds& seconds) const
{
    if (!m_steered)
        return std::nullopt;
    // The latest second in time and the one being measured as they stand,
    // on at the rate measured, the earlier of them (a read is only ever
    // late): the fitted line itself lags behind a clock that changes its
    // rate.
    const auto& whole = seconds.seconds();
    const auto latest
        = std::find_if(whole.rbegin(), whole.rend(), [](const auto& second) { return second.leastLateInTime; });
    const auto onFrom = [&](const SourceClockSeconds::Read& read) {
        return double(read.offsetNs - read.gapsNs) + m_fitSlope * double(atNs - read.atNs);
    };
    const auto& current = seconds.current();
    if (current && current->leastLateInTime)
        return latest == whole.rend() ? onFrom(*current->leastLateInTime)
                                      : std::min(onFrom(*latest->leastLateInTime), onFrom(*current->leastLateInTime));
    return latest == whole.rend() ? std::nullopt : std::optional<double>(onFrom(*latest->leastLateInTime));
}

std::optional<int64_t> SourceClockFollower::quickLag() const
{
    Quarter both = m_quarter;
    if (m_lastQuarter) {
        both.reads += m_lastQuarter->reads;
        both.inTime += m_lastQuarter->inTime;
        if (m_lastQuarter->leastLagNs)
            both.leastLagNs = std::min(both.leastLagNs.value_or(INT64_MAX), *m_lastQuarter->leastLagNs);
    }
    if (!m_mostlyInTime || !both.leastLagNs || double(both.inTime) < kInTimeShare * double(both.reads) - 1e-9)
        return std::nullopt;
    return both.leastLagNs;
}

std::optional<double> SourceClockFollower::skew() const
{
    return m_skew;
}

void SourceClockFollower::steer(int64_t nowNs, int64_t lagNs, int64_t readLagNs, const SourceClockSeconds& seconds)
{
    if (nowNs - m_quarter.startNs >= kQuarterNs || m_quarter.reads == 0) {
        if (m_quarter.reads > 0)
            m_lastQuarter = m_quarter;
        m_quarter = Quarter { nowNs, 0, 0, std::nullopt };
    }
    ++m_quarter.reads;
    if (std::abs(readLagNs) <= kJitterNs) {
        ++m_quarter.inTime;
        m_quarter.leastLagNs = std::min(m_quarter.leastLagNs.value_or(INT64_MAX), readLagNs);
    }
    // Where the sound handed on lies against where it was heard: sound
    // handed on too early (a positive lag) needs more frames to fill the
    // time it lies before. A source that cannot be measured now passes
    // through as it came.
    // Less than kSteerFromSeconds off is left as it is, and before the rate
    // is measured less than kQuickFromSeconds: a source in time passes
    // through untouched until its rate is measured.
    double lag = 0;
    double from = kSteerFromSeconds;
    double over = kSteerSeconds;
    const std::optional<double> offset = offsetAt(nowNs, seconds);
    const std::optional<int64_t> quick = quickLag();
    if (offset)
        lag = (*offset + double(lagNs)) / kNanos;
    // The line measured runs on from the last seconds in time, and lags
    // behind a clock that changed its rate: the reads of the last quarter
    // seconds tell it first.
    if (quick && (!offset || std::abs(double(*quick) / kNanos - lag) > kQuickFromSeconds)) {
        lag = double(*quick) / kNanos;
        from = kQuickFromSeconds;
        over = kQuickSteerSeconds;
    }
    const double beyond = std::max(std::abs(lag) - from, 0.0);
    const double steer = std::clamp(std::copysign(beyond, lag) / over, -kMaxSteer, kMaxSteer);
    // Frames handed out per frame taken in.
    const double ratio = m_steered ? (1 + steer) / (1 + m_skew.value_or(0)) : 1 + steer;
    // The resampler takes each frame handed out 1 - delta / distance of a
    // frame further into the source.
    const int distance = m_sampleRate * kCompensationSeconds;
    const auto delta = int(std::lround((1 - 1 / ratio) * distance));
    if (!m_resampler && delta == 0)
        return;
    if (!m_resampler) {
        auto resampler = std::make_unique<Resampler>();
        AVChannelLayout layout {};
        av_channel_layout_default(&layout, m_channels);
        if (swr_alloc_set_opts2(&resampler->context, &layout, AV_SAMPLE_FMT_FLT, m_sampleRate, &layout,
                AV_SAMPLE_FMT_FLT, m_sampleRate, 0, nullptr)
            < 0)
            return;
        // Many phases, interpolated between: a stretch of a few ppm moves
        // each frame by a fraction of a sample, not a whole one now and then.
        av_opt_set_int(resampler->context, "exact_rational", 0, 0);
        av_opt_set_int(resampler->context, "phase_shift", 10, 0);
        av_opt_set_int(resampler->context, "linear_interp", 1, 0);
        av_opt_set_int(resampler->context, "flags", SWR_FLAG_RESAMPLE, 0);
        if (swr_init(resampler->context) < 0)
            return;
        m_resampler = std::move(resampler);
    }
    swr_set_compensation(m_resampler->context, delta, distance);
}

void SourceClockFollower::resample(std::span<const float> samples, std::vector<float>& out)
{
    const int frames = int(samples.size() / size_t(m_channels));
    if (!m_resampler) {
        out.insert(out.end(), samples.begin(), samples.begin() + ptrdiff_t(frames) * m_channels);
        return;
    }
    const int room = swr_get_out_samples(m_resampler->context, frames);
    if (room <= 0)
        return;
    const size_t before = out.size();
    out.resize(before + size_t(room) * size_t(m_channels));
    auto* outData = reinterpret_cast<uint8_t*>(out.data() + before);
    const auto* inData = reinterpret_cast<const uint8_t*>(samples.data());
    const int made = swr_convert(m_resampler->context, &outData, room, frames > 0 ? &inData : nullptr, frames);
    out.resize(before + size_t(std::max(made, 0)) * size_t(m_channels));
}

void SourceClockFollower::drain(std::vector<float>& out)
{
    if (m_resampler)
        resample({}, out);
}

int64_t SourceClockFollower::delayFrames() const
{
    return m_resampler ? swr_get_delay(m_resampler->context, m_sampleRate) : 0;
}
