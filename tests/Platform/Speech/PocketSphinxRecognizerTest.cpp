#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/Speech/PocketSphinxRecognizer.h"

namespace {

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `text` spoken by espeak-ng between `padSeconds` of silence on each side,
// as 16 kHz mono signed 16-bit samples; `voice` is espeak-ng's options.
std::vector<int16_t> spokenSamples(const QString& text, double padSeconds, const QStringList& voice = {})
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    const QString raw = dir.filePath("speech.raw");
    if (!run("espeak-ng", voice + QStringList { "-s", "140", "-w", wav, text }))
        return {};
    const QString pad = QString::number(padSeconds);
    if (!run("sox",
            { wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw, "pad", pad, pad }))
        return {};
    std::ifstream in(raw.toStdString(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

} // namespace

TEST(PocketSphinxRecognizer, keepsOnlySpokenWordsOfTheHypothesis)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "hello", "hello" },
        { "<s>", "" },
        { "</s>", "" },
        { "<sil>", "" },
        { "[NOISE]", "" },
        { "[BREATH]", "" },
        { "++UM++", "" },
        { "read(2)", "read" },
        { "the(12)", "the" },
        { "a(b)", "a(b)" },
        { "o'clock", "o'clock" },
    };
    for (const auto& [entry, word] : cases)
        EXPECT_EQ(PocketSphinxRecognizer::spokenWord(entry), word) << entry;
}

TEST(PocketSphinxRecognizer, recognisesSpeechWithWordTimesInsideTheSpokenStretch)
{
    const double pad = 1.5;
    const std::vector<int16_t> samples
        = spokenSamples("the quick brown fox jumps over the lazy dog and runs into the forest", pad);
    ASSERT_FALSE(samples.empty()) << "espeak-ng or sox failed";
    const double total = double(samples.size()) / SpeechRecognizer::kSampleRate;

    PocketSphinxRecognizer recognizer;
    EXPECT_EQ(recognizer.localeIdentifier(), "en_US");
    ASSERT_TRUE(recognizer.isAvailable());
    // The decoder of the first recognition serves the next one too.
    for (int round = 0; round < 2; ++round) {
        const RecognitionOutcome result = recognizer.recognize(samples, RecognitionMode::onDevice);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        ASSERT_GE(result->segments.size(), 5u);
        double previousEnd = 0;
        for (const RecognizedSegment& s : result->segments) {
            EXPECT_FALSE(s.substring.empty());
            EXPECT_EQ(s.substring.find_first_of("<[(+ "), std::string::npos) << s.substring;
            EXPECT_GT(s.duration, 0);
            EXPECT_GE(s.timestamp, previousEnd - 1e-9) << s.substring;
            // Words stay on the audio's clock: none in the silence around
            // the phrase (a frame's slack).
            EXPECT_GE(s.timestamp, pad - 0.1) << s.substring;
            EXPECT_LE(s.timestamp + s.duration, total - pad + 0.1) << s.substring;
            previousEnd = s.timestamp + s.duration;
        }
    }
}

TEST(PocketSphinxRecognizer, refusesServerRequestsAndAnswersSilenceWithNothing)
{
    PocketSphinxRecognizer recognizer;
    const std::vector<int16_t> silence(SpeechRecognizer::kSampleRate * 2, 0);
    const RecognitionOutcome server = recognizer.recognize(silence, RecognitionMode::server);
    ASSERT_FALSE(server.has_value());
    EXPECT_EQ(server.error().message, "Server recognition is not available");

    const RecognitionOutcome quiet = recognizer.recognize(silence, RecognitionMode::onDevice);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_EQ(*quiet, Recognition());
    const RecognitionOutcome none = recognizer.recognize({}, RecognitionMode::onDevice);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, Recognition());
}

TEST(PocketSphinxRecognizer, isNotAvailableWithoutItsModel)
{
    QTemporaryDir empty;
    PocketSphinxRecognizer recognizer(empty.path().toStdString());
    EXPECT_FALSE(recognizer.isAvailable());
    const std::vector<int16_t> samples(1600, 0);
    EXPECT_FALSE(recognizer.recognize(samples, RecognitionMode::onDevice).has_value());
}

TEST(PocketSphinxRecognizer, findsStretchesOfSoundAboveTheNoiseFloor)
{
    constexpr int rate = SpeechRecognizer::kSampleRate;
    // Quiet noise with loud bursts at the given [start, end) seconds, voiced
    // as a vowel is: harmonics of a pitch that moves.
    auto audio = [](double seconds, std::vector<std::pair<double, double>> bursts) {
        std::vector<int16_t> samples(size_t(seconds * rate));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 7919) % 41) - 20;
        for (const auto& [start, end] : bursts) {
            double phase = 0;
            for (size_t i = size_t(start * rate); i < size_t(end * rate); ++i) {
                phase += 2 * M_PI * 140 * (1 + 0.05 * std::sin(2 * M_PI * 5 * double(i) / rate)) / rate;
                double voice = 0;
                for (int h = 1; h <= 8; ++h)
                    voice += 2500 * std::sin(h * phase);
                samples[i] = int16_t(voice);
            }
        }
        return samples;
    };
    using Stretch = PocketSphinxRecognizer::Stretch;
    auto at = [](double start, double end) { return Stretch { size_t(start * rate), size_t(end * rate) }; };

    EXPECT_TRUE(PocketSphinxRecognizer::speechStretches(audio(5, {})).empty());
    EXPECT_TRUE(PocketSphinxRecognizer::speechStretches({}).empty());
    // Padded by 0.25 s; a pause of 0.3 s stays inside, one of 2 s splits.
    EXPECT_EQ(PocketSphinxRecognizer::speechStretches(audio(10, { { 1, 2 }, { 2.3, 3 }, { 5, 6 } })),
        (std::vector<Stretch> { at(0.75, 3.25), at(4.75, 6.25) }));
    // The edges of the audio cut the padding.
    EXPECT_EQ(PocketSphinxRecognizer::speechStretches(audio(4, { { 0, 1 }, { 3, 4 } })),
        (std::vector<Stretch> { at(0, 1.25), at(2.75, 4) }));
}

namespace {

constexpr int kRate = SpeechRecognizer::kSampleRate;

// Noise from a fixed generator, uniform in -1...1.
struct Noise {
    uint32_t state = 12345;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

void addAt(std::vector<int16_t>& samples, double seconds, const std::vector<double>& sound)
{
    const size_t at = size_t(seconds * kRate);
    for (size_t i = 0; i < sound.size() && at + i < samples.size(); ++i)
        samples[at + i] = int16_t(std::clamp(samples[at + i] + sound[i] * 32767.0, -32768.0, 32767.0));
}

// Twelve keyboard-like clicks: 4 ms of noise at about -10 dBFS, 150 ms apart.
std::vector<double> clicks()
{
    Noise noise;
    std::vector<double> sound(size_t(1.8 * kRate), 0.0);
    for (int k = 0; k < 12; ++k)
        for (size_t i = 0; i < size_t(0.004 * kRate); ++i)
            sound[size_t(k * 0.15 * kRate) + i] = 0.3 * noise.next();
    return sound;
}

// A rustle: 0.6 s of noise, smoothed towards the low end, fading in and out.
std::vector<double> rustle()
{
    Noise noise;
    std::vector<double> sound(size_t(0.6 * kRate));
    double smooth = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        smooth = 0.7 * smooth + 0.3 * noise.next();
        const double fade = std::min({ 1.0, double(i) / 800, double(sound.size() - i) / 1600 });
        sound[i] = 0.5 * smooth * fade;
    }
    return sound;
}

// Twelve clicks that ring: 30 ms of a plucked 400 Hz tone each.
std::vector<double> ringingClicks()
{
    std::vector<double> sound(size_t(1.8 * kRate), 0.0);
    for (int k = 0; k < 12; ++k)
        for (size_t i = 0; i < size_t(0.03 * kRate); ++i) {
            const double t = double(i) / kRate;
            sound[size_t(k * 0.15 * kRate) + i] = 0.5 * std::exp(-t * 100) * std::sin(2 * M_PI * 400 * t);
        }
    return sound;
}

// Knocks on a desk or a mug: a 500 Hz ring decaying over some 60 ms, every
// 300 ms for 2 s.
std::vector<double> knocks()
{
    std::vector<double> sound(size_t(2.0 * kRate), 0.0);
    for (size_t at = 0; at + size_t(0.3 * kRate) <= sound.size(); at += size_t(0.3 * kRate))
        for (size_t i = 0; i < size_t(0.15 * kRate); ++i) {
            const double t = double(i) / kRate;
            sound[at + i] = 0.5 * std::exp(-t / 0.02) * std::sin(2 * M_PI * 500 * t);
        }
    return sound;
}

// A door closing: a thud at 80 Hz ringing out over 0.4 s after a short knock.
std::vector<double> door()
{
    Noise noise;
    std::vector<double> sound(size_t(0.4 * kRate));
    for (size_t i = 0; i < sound.size(); ++i) {
        const double t = double(i) / kRate;
        const double knock = i < 160 ? 0.4 * noise.next() : 0.0;
        sound[i] = knock + 0.7 * std::exp(-t * 9) * std::sin(2 * M_PI * 80 * t);
    }
    return sound;
}

} // namespace

// Clicks, knocks, a rustle and a door are loud but no speech: none of them
// makes a stretch, alone or in the pause of a phrase; the phrase still does,
// spoken low or high.
TEST(PocketSphinxRecognizer, noisesThatAreNoSpeechMakeNoStretch)
{
    const struct {
        const char* what;
        std::vector<double> sound;
    } noises[] = { { "clicks", clicks() }, { "ringing clicks", ringingClicks() }, { "knocks", knocks() },
        { "rustle", rustle() }, { "door", door() } };
    for (const auto& noise : noises) {
        // Over a faint noise floor, as a room has.
        std::vector<int16_t> quiet(size_t(4 * kRate), 0);
        Noise room;
        for (int16_t& sample : quiet)
            sample = int16_t(30 * room.next());
        addAt(quiet, 1.0, noise.sound);
        EXPECT_TRUE(PocketSphinxRecognizer::speechStretches(quiet).empty()) << noise.what;
    }

    // A high voice's pitch stands alone in the band much as a ring's tone
    // does, but it moves.
    const QStringList voices[] = { {}, { "-v", "en+f2", "-p", "99" } };
    for (const QStringList& voice : voices) {
        const std::vector<int16_t> phrase = spokenSamples("please remember to save your work", 0.5, voice);
        ASSERT_FALSE(phrase.empty()) << "espeak-ng or sox failed";
        const double speechEnd = double(phrase.size()) / kRate - 0.5;
        for (const auto& [what, sound] : { std::pair { "clicks", clicks() }, std::pair { "knocks", knocks() } }) {
            SCOPED_TRACE(what + (" after " + voice.join(' ').toStdString()));
            std::vector<int16_t> spoken = phrase;
            spoken.resize(spoken.size() + size_t(4 * kRate), 0);
            addAt(spoken, speechEnd + 1.0, sound);
            const auto stretches = PocketSphinxRecognizer::speechStretches(spoken);
            ASSERT_EQ(stretches.size(), 1u);
            EXPECT_LE(double(stretches[0].begin) / kRate, 0.5);
            EXPECT_LT(double(stretches[0].end) / kRate, speechEnd + 0.5);
        }
    }
}

// A hum is voiced like speech but holds no word: the recognition tells where
// it heard it, beside the words of a phrase.
TEST(PocketSphinxRecognizer, tellsSpeechItMadeNoWordsOf)
{
    QTemporaryDir dir;
    const QString hum = dir.filePath("hum.raw");
    ASSERT_TRUE(run("sox",
        { "-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", hum, "synth", "0.6",
            "sawtooth", "110-130", "sawtooth", "220-260", "vol", "0.2", "pad", "1", "1" }));
    std::ifstream in(hum.toStdString(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples = spokenSamples("the quick brown fox jumps over the lazy dog", 0.5);
    ASSERT_FALSE(samples.empty()) << "espeak-ng or sox failed";
    const double humStart = double(samples.size()) / kRate + 1.0;
    samples.resize(samples.size() + bytes.size() / 2);
    std::memcpy(samples.data() + samples.size() - bytes.size() / 2, bytes.data(), bytes.size() / 2 * 2);

    PocketSphinxRecognizer recognizer;
    const RecognitionOutcome result = recognizer.recognize(samples, RecognitionMode::onDevice);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_FALSE(result->segments.empty());
    EXPECT_LT(result->segments.back().timestamp, humStart - 0.5);
    ASSERT_EQ(result->speechWithoutWords.size(), 1u);
    const HeardSpan& heard = result->speechWithoutWords[0];
    EXPECT_LE(heard.timestamp, humStart);
    EXPECT_GE(heard.timestamp + heard.duration, humStart + 0.6);
    EXPECT_LE(heard.timestamp + heard.duration, humStart + 1.0);
}

// A recognition tells how far it has come after each stretch of speech.
TEST(PocketSphinxRecognizer, reportsProgressPerStretch)
{
    std::vector<int16_t> samples = spokenSamples("the quick brown fox", 0.5);
    const std::vector<int16_t> second = spokenSamples("jumps over the lazy dog", 2.0);
    ASSERT_FALSE(samples.empty() || second.empty()) << "espeak-ng or sox failed";
    samples.insert(samples.end(), second.begin(), second.end());
    PocketSphinxRecognizer recognizer;
    std::vector<double> fractions;
    const RecognitionOutcome result = recognizer.recognize(
        samples, RecognitionMode::onDevice, [&](double fraction) { fractions.push_back(fraction); });
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(fractions.size(), 3u); // two stretches, then the end
    EXPECT_GT(fractions[0], 0.1);
    EXPECT_LT(fractions[0], 0.6);
    EXPECT_GT(fractions[1], fractions[0]);
    EXPECT_DOUBLE_EQ(fractions[2], 1.0);
}
