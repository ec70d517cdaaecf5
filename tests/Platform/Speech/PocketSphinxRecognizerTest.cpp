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
// as 16 kHz mono signed 16-bit samples.
std::vector<int16_t> spokenSamples(const QString& text, double padSeconds)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    const QString raw = dir.filePath("speech.raw");
    if (!run("espeak-ng", { "-s", "140", "-w", wav, text }))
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
        ASSERT_GE(result->size(), 5u);
        double previousEnd = 0;
        for (const RecognizedSegment& s : *result) {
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
    EXPECT_TRUE(quiet->empty());
    const RecognitionOutcome none = recognizer.recognize({}, RecognitionMode::onDevice);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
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
    // Quiet noise with loud bursts at the given [start, end) seconds.
    auto audio = [](double seconds, std::vector<std::pair<double, double>> bursts) {
        std::vector<int16_t> samples(size_t(seconds * rate));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 7919) % 41) - 20;
        for (const auto& [start, end] : bursts)
            for (size_t i = size_t(start * rate); i < size_t(end * rate); ++i)
                samples[i] = int16_t(8000 * std::sin(double(i) * 0.2));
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
