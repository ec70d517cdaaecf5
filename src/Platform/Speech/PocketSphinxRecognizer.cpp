#include <algorithm>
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

std::vector<PocketSphinxRecognizer::Stretch> PocketSphinxRecognizer::speechStretches(std::span<const int16_t> samples)
{
    constexpr size_t kFrame = kSampleRate / 100; // 10 ms
    constexpr size_t kJoinFrames = 50; // pauses under 0.5 s stay inside a stretch
    constexpr size_t kPadFrames = 25; // 0.25 s of lead-in and tail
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
        if (power[f] <= threshold)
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

RecognitionOutcome PocketSphinxRecognizer::recognize(std::span<const int16_t> samples, RecognitionMode mode)
{
    if (mode == RecognitionMode::server)
        return std::unexpected(SpeechRecognitionError { "Server recognition is not available" });
    if (!isAvailable())
        return std::unexpected(SpeechRecognitionError { "The speech model is not available" });

    // Each stretch of speech is decoded as an utterance of its own: over a
    // long utterance with long silences the search loses whole phrases, and
    // silence holds no words to find.
    std::vector<RecognizedSegment> segments;
    for (const Stretch& stretch : speechStretches(samples)) {
        const auto decoded = decodeUtterance(
            samples.subspan(stretch.begin, stretch.end - stretch.begin), double(stretch.begin) / kSampleRate, segments);
        if (!decoded)
            return std::unexpected(decoded.error());
    }
    return segments;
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
