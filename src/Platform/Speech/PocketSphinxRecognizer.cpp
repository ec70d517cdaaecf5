#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pocketsphinx.h>

#include <sphinxbase/err.h>

#include "Platform/Speech/PocketSphinxRecognizer.h"
#include "Platform/System/Log.h"

namespace {
// The decoder's defaults ran at about 3 times realtime on one core; these
// bounds on the search give about 4.5 times with little loss on clear speech.
constexpr const char* kMaxHmmsPerFrame = "3000";
constexpr const char* kPhoneLookaheadWindow = "5";
// The library's voice detector drops silent frames before the search, which
// moves every later word earlier by the silence it dropped: word times must
// stay on the audio's own clock.
constexpr const char* kRemoveSilence = "no";
// Digital silence (a muted stretch of a stem) makes the features degenerate
// and the search hears words in it; one level of noise keeps them sound. A
// fixed seed keeps recognitions repeatable.
constexpr const char* kDither = "yes";
constexpr const char* kDitherSeed = "1";

void silenceLibraryLog()
{
    // The library's log is process-wide and chatty (it prints its whole
    // configuration): switched off once, before any decoder is made.
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}
} // namespace

struct PocketSphinxRecognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    int framesPerSecond = 100;

    ~Decoder()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

std::string PocketSphinxRecognizer::defaultModelFolder()
{
    return NORVELLA_POCKETSPHINX_MODELDIR;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(std::string modelFolder)
    : m_modelFolder(std::move(modelFolder))
{
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

SpeechRecognizerFactory PocketSphinxRecognizer::factory()
{
    return [] { return std::make_shared<PocketSphinxRecognizer>(); };
}

bool PocketSphinxRecognizer::isAvailable()
{
    if (m_loadTried)
        return m_decoder != nullptr;
    m_loadTried = true;

    namespace fs = std::filesystem;
    const fs::path folder = fs::path(m_modelFolder) / "en-us";
    const std::string hmm = (folder / "en-us").string();
    const std::string lm = (folder / "en-us.lm.bin").string();
    const std::string dict = (folder / "cmudict-en-us.dict").string();
    std::error_code ec;
    if (!fs::is_directory(hmm, ec) || !fs::is_regular_file(lm, ec) || !fs::is_regular_file(dict, ec)) {
        qCWarning(Log::timeline(), "Speech model not found in %s", m_modelFolder.c_str());
        return false;
    }

    silenceLibraryLog();
    auto decoder = std::make_unique<Decoder>();
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
        dict.c_str(), "-maxhmmpf", kMaxHmmsPerFrame, "-pl_window", kPhoneLookaheadWindow, "-remove_silence",
        kRemoveSilence, "-dither", kDither, "-seed", kDitherSeed, nullptr);
    if (!decoder->config) {
        qCWarning(Log::timeline(), "Speech model configuration was refused");
        return false;
    }
    decoder->decoder = ps_init(decoder->config);
    if (!decoder->decoder) {
        qCWarning(Log::timeline(), "Speech model in %s does not load", m_modelFolder.c_str());
        return false;
    }
    decoder->framesPerSecond = cmd_ln_int32_r(decoder->config, "-frate");
    if (decoder->framesPerSecond <= 0)
        decoder->framesPerSecond = 100;
    m_decoder = std::move(decoder);
    return true;
}

std::string PocketSphinxRecognizer::spokenWord(const std::string& entry)
{
    if (entry.empty() || entry == "<s>" || entry == "</s>" || entry == "<sil>")
        return {};
    if (entry.front() == '[' && entry.back() == ']')
        return {}; // [NOISE], [BREATH], ...
    if (entry.size() >= 4 && entry.starts_with("++") && entry.ends_with("++"))
        return {}; // ++UM++ and other fillers
    std::string word = entry;
    // "read(2)": the second pronunciation of "read".
    if (const size_t open = word.rfind('('); open != std::string::npos && open > 0 && word.back() == ')') {
        bool digits = open + 2 < word.size();
        for (size_t i = open + 1; i + 1 < word.size(); ++i)
            digits = digits && word[i] >= '0' && word[i] <= '9';
        if (digits)
            word.erase(open);
    }
    return word;
}

namespace {

constexpr size_t kFrame = SpeechRecognizer::kSampleRate / 100; // 10 ms

// One second-order section of the audio cookbook's filters, run once over a
// whole stretch of samples.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;

    static Biquad highPass(double hertz) { return make(hertz, true); }
    static Biquad lowPass(double hertz) { return make(hertz, false); }
    double run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

private:
    static Biquad make(double hertz, bool high)
    {
        const double w = 2 * M_PI * hertz / SpeechRecognizer::kSampleRate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / (2 * M_SQRT1_2); // Butterworth: Q = 1/sqrt(2)
        const double a0 = 1 + alpha;
        const double edge = high ? (1 + c) / 2 : (1 - c) / 2;
        return { edge / a0, (high ? -(1 + c) : 1 - c) / a0, edge / a0, -2 * c / a0, (1 - alpha) / a0 };
    }
};

// The samples within the voice's band: below 250 Hz lie hum, rumble and the
// thump of a door, above 3.5 kHz the hiss of a rustle and the snap of a key.
std::vector<float> voiceBand(std::span<const int16_t> samples)
{
    Biquad high1 = Biquad::highPass(250);
    Biquad high2 = Biquad::highPass(250);
    Biquad low = Biquad::lowPass(3500);
    std::vector<float> band(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        band[i] = float(low.run(high2.run(high1.run(samples[i]))));
    return band;
}

// The 30 ms of `size` samples around 10 ms frame `f`: [first, second).
std::pair<size_t, size_t> aroundFrame(size_t size, size_t f)
{
    constexpr size_t kWindow = 3 * kFrame;
    const size_t centre = f * kFrame + kFrame / 2;
    return { centre > kWindow / 2 ? centre - kWindow / 2 : 0, std::min(size, centre + kWindow / 2) };
}

// Whether 10 ms frame `f` is voiced: most of its sound lies in the voice's
// band, and that band repeats itself at a pitch a voice has (70 to 500 Hz)
// over the 30 ms around the frame. A click, a rustle or a short knock is too
// short or too irregular to repeat; a hum or a thump lies below the band.
bool isVoiced(std::span<const int16_t> samples, const std::vector<float>& band, size_t f)
{
    constexpr size_t kShortestPeriod = SpeechRecognizer::kSampleRate / 500;
    constexpr size_t kLongestPeriod = SpeechRecognizer::kSampleRate / 70;
    constexpr double kBandShare = 0.3;
    constexpr double kRepetition = 0.6;

    const size_t begin = f * kFrame;
    const size_t end = std::min(samples.size(), begin + kFrame);
    double all = 0;
    double inBand = 0;
    for (size_t i = begin; i < end; ++i) {
        all += double(samples[i]) * samples[i];
        inBand += double(band[i]) * band[i];
    }
    if (!(inBand >= kBandShare * all) || all <= 0)
        return false;

    const auto [from, to] = aroundFrame(band.size(), f);
    for (size_t lag = kShortestPeriod; lag <= kLongestPeriod && from + lag + kFrame <= to; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i + lag < to; ++i) {
            const double x = band[i];
            const double y = band[i + lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0 && yy > 0 && xy >= kRepetition * std::sqrt(xx * yy))
            return true;
    }
    return false;
}

// The sum of `count` band samples from `first`, under a Hann window,
// against a sinusoid of `hertz` whose phase is 0 at sample `origin`; and the
// windowed sound's energy.
struct ToneSum {
    std::complex<double> sum;
    double energy = 0;
};
ToneSum toneSum(const std::vector<float>& band, size_t first, size_t count, size_t origin, double hertz)
{
    const double step = 2 * M_PI * hertz / SpeechRecognizer::kSampleRate;
    const std::complex<double> turn = std::polar(1.0, -step);
    std::complex<double> phase = std::polar(1.0, -step * double(first - origin));
    ToneSum tone;
    for (size_t i = 0; i < count; ++i) {
        const double x = band[first + i] * (0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(count)));
        tone.sum += x * phase;
        tone.energy += x * x;
        phase *= turn;
    }
    return tone;
}

// The frequency of the band in [from, to) if it is one sinusoid, else none.
// A sinusoid crosses zero once a period, so the upward crossings give its
// frequency roughly; the phase it turns through from the first half of the
// window to the second gives it finely, also over noise. How much of the
// sound a sinusoid of that frequency holds tells whether the band is one (a
// knock's ring, a beep) or several (a voice's harmonics, whose crossings
// follow no one of them).
std::optional<double> toneHertz(const std::vector<float>& band, size_t from, size_t to)
{
    constexpr double kToneShare = 0.8;
    double first = -1;
    double last = -1;
    int periods = -1;
    for (size_t i = from + 1; i < to; ++i) {
        if (band[i - 1] < 0 && band[i] >= 0) {
            last = double(i - 1) + band[i - 1] / (band[i - 1] - band[i]);
            first = first < 0 ? last : first;
            ++periods;
        }
    }
    if (periods < 2)
        return std::nullopt;
    const double rough = periods * SpeechRecognizer::kSampleRate / (last - first);
    const size_t half = (to - from) / 2;
    const ToneSum early = toneSum(band, from, half, from, rough);
    const ToneSum late = toneSum(band, from + half, half, from, rough);
    const double turned = std::arg(late.sum * std::conj(early.sum));
    const double hertz = rough + turned * SpeechRecognizer::kSampleRate / (2 * M_PI * double(half));

    // The share of the windowed sound one sinusoid holds: 1 for a steady
    // tone, a little less for a decaying one. (Over n samples a Hann window
    // sums to n / 2 and its squares to 3n / 8, so a steady sinusoid's sum
    // has a squared size of n / 3 times its windowed energy.)
    const size_t n = 2 * half;
    const ToneSum whole = toneSum(band, from, n, from, hertz);
    const double share = whole.energy > 0 ? 3 * std::norm(whole.sum) / (whole.energy * double(n)) : 0;
    if (share < kToneShare)
        return std::nullopt;
    return hertz;
}

// Whether the voiced frames [first, last) are a ring rather than a vowel:
// loudest from the start (struck, or a beep switched on), and for half of
// them or more one sinusoid that holds its frequency, as a tapped desk or
// mug rings. A voice swells into a vowel and has harmonics, and where one of
// them stands alone (a high voice) its pitch moves.
bool isRing(const std::vector<float>& band, size_t first, size_t last)
{
    // The strike: coding the stem (AAC) smears it over some 20 ms, and a
    // slow ring's first frames are about as loud as each other.
    constexpr size_t kStrikeFrames = 3;
    constexpr double kLouderAfter = 1.26; // 1 dB
    // Coding the stem also wobbles a ring's frequency, by up to 2 %.
    constexpr double kSteady = 0.02; // of the frequency
    // Measured within the band: a room's rumble swells below it.
    std::vector<double> loudness(last - first, 0);
    for (size_t f = first; f < last; ++f)
        for (size_t i = f * kFrame; i < std::min(band.size(), (f + 1) * kFrame); ++i)
            loudness[f - first] += double(band[i]) * band[i];
    const auto strikeEnd = loudness.begin() + long(std::min(loudness.size(), kStrikeFrames));
    const double strike = *std::max_element(loudness.begin(), strikeEnd);
    if (std::any_of(strikeEnd, loudness.end(), [&](double e) { return e > kLouderAfter * strike; }))
        return false;
    std::vector<double> tones;
    for (size_t f = first; f < last; ++f) {
        const auto [from, to] = aroundFrame(band.size(), f);
        if (const std::optional<double> hertz = toneHertz(band, from, to))
            tones.push_back(*hertz);
    }
    if (2 * tones.size() < last - first)
        return false;
    std::nth_element(tones.begin(), tones.begin() + long(tones.size() / 2), tones.end());
    const double median = tones[tones.size() / 2];
    const auto steady = std::count_if(
        tones.begin(), tones.end(), [&](double hertz) { return std::abs(hertz - median) <= kSteady * median; });
    return 2 * size_t(steady) >= last - first;
}

} // namespace

std::vector<PocketSphinxRecognizer::Stretch> PocketSphinxRecognizer::speechStretches(std::span<const int16_t> samples)
{
    constexpr size_t kJoinFrames = 50; // pauses under 0.5 s stay inside a stretch
    constexpr size_t kPadFrames = 25; // 0.25 s of lead-in and tail
    // A vowel: voiced for 60 ms on end. A plucked or ringing click is voiced
    // for a frame or four at most; a longer ring is told by its one steady
    // tone.
    constexpr size_t kVowelFrames = 6;
    // Sound this close to a vowel is part of the speech (the consonants and
    // breaths around it); sound further away is not.
    constexpr size_t kAroundVowelFrames = 30;
    // Quieter than -50 dBFS is silence whatever the noise floor.
    constexpr double kSilentPower = 32768.0 * 32768.0 * 1e-5;
    const size_t frames = samples.size() / kFrame + (samples.size() % kFrame ? 1 : 0);
    if (frames == 0)
        return {};
    std::vector<double> power(frames, 0);
    for (size_t f = 0; f < frames; ++f) {
        const size_t begin = f * kFrame;
        const size_t end = std::min(samples.size(), begin + kFrame);
        double sum = 0;
        for (size_t i = begin; i < end; ++i)
            sum += double(samples[i]) * double(samples[i]);
        power[f] = sum / double(end - begin);
    }
    // Speech stands some 9 dB above the noise floor (the quietest tenth).
    std::vector<double> sorted = power;
    std::nth_element(sorted.begin(), sorted.begin() + long(frames / 10), sorted.end());
    const double threshold = std::max(kSilentPower, sorted[frames / 10] * 8.0);

    // A loud frame counts as speech only near a vowel, so clicks, rustles
    // and knocks in a pause make no stretch, and neither do they alone.
    const std::vector<float> band = voiceBand(samples);
    std::vector<char> vowel(frames, 0);
    for (size_t f = 0; f < frames;) {
        size_t end = f;
        while (end < frames && power[end] > threshold && isVoiced(samples, band, end))
            ++end;
        if (end - f >= kVowelFrames && !isRing(band, f, end))
            std::fill(vowel.begin() + long(f), vowel.begin() + long(end), 1);
        f = end + 1;
    }
    std::vector<size_t> toVowel(frames, SIZE_MAX); // frames to the nearest vowel frame
    for (size_t f = 0, last = SIZE_MAX; f < frames; ++f) {
        last = vowel[f] ? f : last;
        toVowel[f] = last == SIZE_MAX ? SIZE_MAX : f - last;
    }
    for (size_t f = frames, next = SIZE_MAX; f-- > 0;) {
        next = vowel[f] ? f : next;
        if (next != SIZE_MAX)
            toVowel[f] = std::min(toVowel[f], next - f);
    }

    std::vector<Stretch> stretches;
    std::optional<size_t> openedAt;
    size_t lastLoud = 0;
    auto close = [&] {
        const size_t first = *openedAt > kPadFrames ? *openedAt - kPadFrames : 0;
        const size_t last = std::min(frames, lastLoud + 1 + kPadFrames);
        const size_t begin = first * kFrame;
        const size_t end = std::min(samples.size(), last * kFrame);
        if (!stretches.empty() && begin <= stretches.back().end)
            stretches.back().end = end; // the paddings meet
        else
            stretches.push_back({ begin, end });
        openedAt.reset();
    };
    for (size_t f = 0; f < frames; ++f) {
        if (power[f] <= threshold || toVowel[f] > kAroundVowelFrames)
            continue;
        if (openedAt && f - lastLoud > kJoinFrames)
            close();
        if (!openedAt)
            openedAt = f;
        lastLoud = f;
    }
    if (openedAt)
        close();
    return stretches;
}

RecognitionOutcome PocketSphinxRecognizer::recognize(
    std::span<const int16_t> samples, RecognitionMode mode, const Progress& progress)
{
    if (mode == RecognitionMode::server)
        return std::unexpected(SpeechRecognitionError { "Server recognition is not available" });
    if (!isAvailable())
        return std::unexpected(SpeechRecognitionError { "The speech model is not available" });

    // Each stretch of speech is decoded as an utterance of its own: over a
    // long utterance with long silences the search loses whole phrases, and
    // silence holds no words to find.
    Recognition recognition;
    for (const Stretch& stretch : speechStretches(samples)) {
        const size_t before = recognition.segments.size();
        const double at = double(stretch.begin) / kSampleRate;
        const auto decoded
            = decodeUtterance(samples.subspan(stretch.begin, stretch.end - stretch.begin), at, recognition.segments);
        if (!decoded)
            return std::unexpected(decoded.error());
        if (recognition.segments.size() == before)
            recognition.speechWithoutWords.push_back({ at, double(stretch.end - stretch.begin) / kSampleRate });
        // Decoding is nearly all of the time; the silence between stretches
        // costs nothing and counts as done with the stretch before it.
        if (progress)
            progress(double(stretch.end) / double(samples.size()));
    }
    if (progress)
        progress(1.0);
    return recognition;
}

std::expected<void, SpeechRecognitionError> PocketSphinxRecognizer::decodeUtterance(
    std::span<const int16_t> samples, double offsetSeconds, std::vector<RecognizedSegment>& segments)
{
    ps_decoder_t* ps = m_decoder->decoder;
    if (ps_start_utt(ps) < 0)
        return std::unexpected(SpeechRecognitionError { "The recognizer could not start" });
    // The decoder normalises a whole utterance at once.
    const int searched = ps_process_raw(ps, samples.data(), samples.size(), FALSE, TRUE);
    const int ended = ps_end_utt(ps);
    if (searched < 0 || ended < 0)
        return std::unexpected(SpeechRecognitionError { "The recognizer failed on the audio" });

    const double frameSeconds = 1.0 / m_decoder->framesPerSecond;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* entry = ps_seg_word(seg);
        std::string word = spokenWord(entry ? entry : "");
        if (word.empty())
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        // The end frame is inclusive: the word lasts until that frame is over.
        const double start = offsetSeconds + startFrame * frameSeconds;
        const double end = offsetSeconds + (endFrame + 1) * frameSeconds;
        segments.push_back({ std::move(word), start, end - start });
    }
    return {};
}
