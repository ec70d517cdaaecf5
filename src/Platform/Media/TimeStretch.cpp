/*
 * Stretches or squeezes audio through one of two engines behind a common interface, chosen once at
 * construction. Pushed input goes straight to the engine, which appends whatever it can produce to
 * its output queue, and pull() empties that queue. The queue counts samples while the public calls
 * count frames, so the channel count is multiplied in or divided out at the border. finish() ends
 * the input and uses the queue's running total to bring the whole output to its exact length.
 */
#include "Platform/Media/TimeStretch.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <rubberband/RubberBandStretcher.h>

namespace {

// Interleaved output waiting to be pulled.
class OutputQueue {
public:
    // Returns where to write the new samples. The pointer holds only until the queue next changes,
    // since resizing or compacting may move the data.
    float* grow(int64_t samples)
    {
        const std::size_t old = m_data.size();
        m_data.resize(old + static_cast<std::size_t>(samples));
        m_produced += samples;
        return m_data.data() + old;
    }
    // Takes back samples from the end, so at most size() of them: cutting further would leave the
    // read position beyond the data.
    void shrinkBy(int64_t samples)
    {
        m_data.resize(m_data.size() - static_cast<std::size_t>(samples));
        m_produced -= samples;
    }
    // Every sample ever appended (pulled ones included).
    int64_t produced() const { return m_produced; }
    int64_t size() const { return static_cast<int64_t>(m_data.size() - m_read); }
    int64_t take(float* out, int64_t samples)
    {
        const int64_t n = std::min(samples, size());
        std::memcpy(out, m_data.data() + m_read, static_cast<std::size_t>(n) * sizeof(float));
        m_read += static_cast<std::size_t>(n);
        // Compacts only once more than half is already read, so fewer samples are moved than are
        // dropped and small pulls stay cheap.
        if (m_read > 65536 && m_read * 2 > m_data.size()) {
            m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(m_read));
            m_read = 0;
        }
        return n;
    }

private:
    std::vector<float> m_data;
    // Index in m_data of the first sample not yet taken; never beyond its end.
    std::size_t m_read = 0;
    int64_t m_produced = 0;
};

} // namespace

// What TimeStretch needs from an algorithm. Engines write only to output and count in frames;
// everything they append is interleaved.
struct TimeStretch::Engine {
    virtual ~Engine() = default;
    virtual int64_t wanted() const = 0;
    virtual void push(const float* interleaved, int64_t frames) = 0;
    virtual void finish() = 0;
    // Pushes silence to drain what the engine still holds back.
    virtual void drain(int64_t frames) { (void)frames; }
    OutputQueue output;
};

namespace {

using RubberBand::RubberBandStretcher;

class SpectralEngine final : public TimeStretch::Engine {
public:
    SpectralEngine(int sampleRate, int channels, double ratio)
        : m_channels(channels)
        , m_stretcher(static_cast<size_t>(sampleRate), static_cast<size_t>(channels),
              RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster
                  | RubberBandStretcher::OptionChannelsTogether,
              ratio, 1.0)
        , m_planar(static_cast<std::size_t>(channels))
    {
        m_stretcher.setMaxProcessSize(kBlock);
        // Real-time mode starts late by its latency: feed the preferred pad of
        // silence and drop the delay it reports, so output lines up with input.
        const auto pad = static_cast<int64_t>(m_stretcher.getPreferredStartPad());
        // Must be set before the silence below is processed, because retrieve() already drops from
        // that first output.
        m_discard = static_cast<int64_t>(m_stretcher.getStartDelay());
        if (pad > 0) {
            std::vector<float> silence(static_cast<std::size_t>(pad * channels), 0.0f);
            process(silence.data(), pad, false);
        }
    }

    int64_t wanted() const override
    {
        // The stretcher may ask for 0 while it has output waiting; the hint still has to be at
        // least 1.
        return std::max<int64_t>(1, static_cast<int64_t>(m_stretcher.getSamplesRequired()));
    }

    void push(const float* interleaved, int64_t frames) override
    {
        // Cut into blocks because no call may exceed the size given to setMaxProcessSize().
        while (frames > 0) {
            const int64_t n = std::min<int64_t>(frames, kBlock);
            process(interleaved, n, false);
            interleaved += n * m_channels;
            frames -= n;
        }
    }

    // Nothing to do here: the stretcher is never told that the input ended, and its tail is pushed
    // out by the silence from drain().
    void finish() override { }

    void drain(int64_t frames) override
    {
        std::vector<float> silence(static_cast<std::size_t>(std::min<int64_t>(frames, kBlock) * m_channels), 0.0f);
        push(silence.data(), std::min<int64_t>(frames, kBlock));
    }

private:
    static constexpr int64_t kBlock = 4096;

    void process(const float* interleaved, int64_t frames, bool final)
    {
        // m_planar is scratch space for both directions. The input in it must be handed to the
        // stretcher before retrieve() resizes and overwrites it.
        for (auto& ch : m_planar)
            ch.resize(static_cast<std::size_t>(frames));
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < m_channels; ++c)
                m_planar[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = interleaved[i * m_channels + c];
        std::vector<const float*> pointers;
        for (auto& ch : m_planar)
            pointers.push_back(ch.data());
        m_stretcher.process(pointers.data(), static_cast<size_t>(frames), final);
        retrieve();
    }

    void retrieve()
    {
        int avail = m_stretcher.available();
        while (avail > 0) {
            for (auto& ch : m_planar)
                ch.resize(static_cast<std::size_t>(avail));
            std::vector<float*> pointers;
            for (auto& ch : m_planar)
                pointers.push_back(ch.data());
            const auto got = static_cast<int64_t>(m_stretcher.retrieve(pointers.data(), static_cast<size_t>(avail)));
            // Drops the start delay, over several rounds if need be: with 1000 frames to discard
            // and 600 retrieved, all 600 go; of the next 600, 400 go and 200 reach the queue.
            int64_t skip = std::min(got, m_discard);
            m_discard -= skip;
            float* out = output.grow((got - skip) * m_channels);
            for (int64_t i = skip; i < got; ++i)
                for (int c = 0; c < m_channels; ++c)
                    *out++ = m_planar[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
            avail = m_stretcher.available();
        }
    }

    int m_channels;
    RubberBandStretcher m_stretcher;
    std::vector<std::vector<float>> m_planar;
    // Output frames still to be dropped from the start; only ever counts down to 0.
    int64_t m_discard = 0;
};

class VarispeedEngine final : public TimeStretch::Engine {
public:
    VarispeedEngine(int sampleRate, int channels, double ratio)
        : m_channels(channels)
    {
        // Input taken as if recorded at rate/ratio and played at rate: twice
        // as fast reads 96 kHz worth of samples into 48 kHz, an octave up.
        const int inRate = std::max(1, static_cast<int>(std::lround(sampleRate / ratio)));
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        // On failure swr_free() also nulls m_swr, which turns push() and finish() into no-ops;
        // TimeStretch::finish() then fills the expected length with silence.
        if (swr_alloc_set_opts2(
                &m_swr, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr)
                < 0
            || swr_init(m_swr) < 0)
            swr_free(&m_swr);
        av_channel_layout_uninit(&layout);
    }
    ~VarispeedEngine() override { swr_free(&m_swr); }

    int64_t wanted() const override { return 1024; }

    void push(const float* interleaved, int64_t frames) override
    {
        if (!m_swr || frames <= 0)
            return;
        convert(reinterpret_cast<const uint8_t*>(interleaved), static_cast<int>(frames));
    }

    void finish() override
    {
        // A null input tells the resampler to give out the samples its filter still holds.
        if (m_swr)
            convert(nullptr, 0);
    }

private:
    void convert(const uint8_t* in, int frames)
    {
        // This is an upper bound, so the queue grows by it and is trimmed to what was really
        // written. With room for 1100 stereo frames and 1024 converted, 152 samples are taken
        // back; an error counts as 0 and removes them all.
        const int capacity = swr_get_out_samples(m_swr, frames);
        if (capacity <= 0)
            return;
        float* out = output.grow(int64_t(capacity) * m_channels);
        auto* dst = reinterpret_cast<uint8_t*>(out);
        const uint8_t* src[1] = { in };
        const int got = swr_convert(m_swr, &dst, capacity, in ? src : nullptr, frames);
        output.shrinkBy(int64_t(capacity - std::max(got, 0)) * m_channels);
    }

    int m_channels;
    SwrContext* m_swr = nullptr;
};

} // namespace

TimeStretch::TimeStretch(TimePitchAlgorithm algorithm, int sampleRate, int channels, double timeRatio)
    : m_algorithm(algorithm)
    , m_sampleRate(sampleRate)
    , m_channels(std::max(1, channels))
    , m_ratio(std::clamp(std::isfinite(timeRatio) && timeRatio > 0 ? timeRatio : 1.0, 1.0 / 16, 16.0))
{
    // The engines are built from the members, not the arguments, so they see at least one channel
    // and a ratio that is finite and within bounds.
    if (algorithm == TimePitchAlgorithm::Spectral)
        m_engine = std::make_unique<SpectralEngine>(m_sampleRate, m_channels, m_ratio);
    else
        m_engine = std::make_unique<VarispeedEngine>(m_sampleRate, m_channels, m_ratio);
}

TimeStretch::~TimeStretch() = default;

int64_t TimeStretch::inputFramesWanted() const
{
    return m_finished ? 0 : m_engine->wanted();
}

void TimeStretch::push(const float* interleaved, int64_t frames)
{
    if (m_finished || frames <= 0)
        return;
    // Counts real input only; the silence fed by drain() bypasses this, so it does not lengthen
    // the expected output.
    m_inputFrames += frames;
    m_engine->push(interleaved, frames);
}

// The target is rounded in frames before the channels are multiplied in, so it never splits a
// frame: 1001 stereo frames at 0.5 give 501 frames, or 1002 samples.
void TimeStretch::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_engine->finish();
    // The engines keep some of the tail back (filter and window latency):
    // feed silence until the output is long enough, then cut it to length,
    // so a stretched segment lasts exactly its scaled duration.
    const int64_t expected = std::llround(static_cast<double>(m_inputFrames) * m_ratio) * m_channels;
    OutputQueue& out = m_engine->output;
    // The cap bounds the loop if the output never gets there. A round without new output ends it
    // only for Varispeed, whose drain() does nothing; Spectral may take several blocks before it
    // yields more.
    for (int i = 0; i < 256 && out.produced() < expected; ++i) {
        const int64_t before = out.produced();
        m_engine->drain(4096);
        if (out.produced() == before && m_algorithm == TimePitchAlgorithm::Varispeed)
            break;
    }
    // Samples already pulled cannot be taken back, so the cut stops at what is still queued.
    if (out.produced() > expected)
        out.shrinkBy(std::min(out.produced() - expected, out.size()));
    if (out.produced() < expected) {
        const int64_t missing = expected - out.produced();
        float* tail = out.grow(missing);
        std::fill(tail, tail + missing, 0.0f);
    }
}

int64_t TimeStretch::available() const
{
    return m_engine->output.size() / m_channels;
}

int64_t TimeStretch::pull(float* interleaved, int64_t frames)
{
    // Returns less than asked when the queue runs short: 512 stereo frames wanted with 300 queued
    // gives 300.
    return m_engine->output.take(interleaved, frames * m_channels) / m_channels;
}
