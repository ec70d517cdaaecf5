#include <algorithm>
#include <cmath>
#include <cstdint>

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

void SourceClockFollower::measure(int64_t heardNs, std::optional<int64_t> offsetNs)
{
    if (m_current && heardNs - m_currentStartNs < kSecondNs) {
        if (offsetNs && (!m_current->offsetNs || *offsetNs < *m_current->offsetNs))
            *m_current = { heardNs, offsetNs };
        return;
    }
    if (m_current) {
        m_seconds.push_back(*m_current);
        while (!m_seconds.empty() && heardNs - m_seconds.front().atNs > int64_t(kFitSeconds * kNanos))
            m_seconds.pop_front();
        fit();
    }
    m_current = Second { heardNs, offsetNs };
    m_currentStartNs = heardNs;
}

void SourceClockFollower::fit()
{
    std::vector<Second> inTime;
    for (const Second& second : m_seconds)
        if (second.offsetNs)
            inTime.push_back(second);
    m_steered = int(inTime.size()) >= kInTimeFromSeconds
        && double(inTime.size()) >= kInTimeShare * double(m_seconds.size()) - 1e-9;
    if (!m_steered || inTime.size() < kFitFromSeconds || inTime.back().atNs - inTime.front().atNs < kFitFromSpanNs)
        return;
    // The median of the slopes between every two seconds at least a second
    // apart.
    std::vector<double> slopes;
    for (size_t i = 0; i < inTime.size(); ++i)
        for (size_t j = i + 1; j < inTime.size(); ++j) {
            const int64_t apartNs = inTime[j].atNs - inTime[i].atNs;
            if (apartNs >= kSecondNs)
                slopes.push_back(double(*inTime[j].offsetNs - *inTime[i].offsetNs) / double(apartNs));
        }
    if (slopes.empty())
        return;
    m_fitSlope = std::clamp(median(slopes), -kMaxSkew, kMaxSkew);
    // The offset grows as the source's count falls behind: a slow clock.
    m_skew = -m_fitSlope;
}

std::optional<double> SourceClockFollower::offsetAt(int64_t atNs) const
{
    if (!m_steered)
        return std::nullopt;
    // The latest second in time and the one being measured as they stand,
    // on at the rate measured, the earlier of them (a read is only ever
    // late): the fitted line itself lags behind a clock that changes its
    // rate.
    const auto latest = std::find_if(m_seconds.rbegin(), m_seconds.rend(), [](const Second& s) { return s.offsetNs; });
    const auto onFrom
        = [&](const Second& second) { return double(*second.offsetNs) + m_fitSlope * double(atNs - second.atNs); };
    if (m_current && m_current->offsetNs)
        return latest == m_seconds.rend() ? onFrom(*m_current) : std::min(onFrom(*latest), onFrom(*m_current));
    return latest == m_seconds.rend() ? std::nullopt : std::optional<double>(onFrom(*latest));
}

std::optional<double> SourceClockFollower::skew() const
{
    return m_skew;
}

void SourceClockFollower::steer(int64_t nowNs, int64_t lagNs)
{
    // Where the sound handed on lies against where it was heard: sound
    // handed on too early (a positive lag) needs more frames to fill the
    // time it lies before. A source that cannot be measured now passes
    // through as it came.
    // Less than kSteerFromSeconds off is left as it is: a source in time
    // passes through untouched until its rate is measured.
    const std::optional<double> offset = offsetAt(nowNs);
    const double lag = offset ? (*offset + double(lagNs)) / kNanos : 0.0;
    const double beyond = std::max(std::abs(lag) - kSteerFromSeconds, 0.0);
    const double steer = std::clamp(std::copysign(beyond, lag) / kSteerSeconds, -kMaxSteer, kMaxSteer);
    // Frames handed out per frame taken in.
    const double ratio = m_steered ? (1 + steer) / (1 + m_skew.value_or(0)) : 1.0;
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
