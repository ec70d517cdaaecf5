// The transcriber's chunking, sparse rule, assembly and merge, on audio files
// made with ffmpeg and a scripted recognizer.
#include <cmath>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Platform/Speech/ScriptedSpeechRecognizer.h"
#include "Timeline/SpeechTranscriber.h"

namespace {

using Segments = std::vector<TranscriptionSegment>;

// A file of `seconds` of a quiet tone (WAV keeps the length exact; "m4a"
// makes an AAC stem as the recorder writes it).
QString makeAudio(const QTemporaryDir& dir, double seconds, const QString& name = QStringLiteral("audio.wav"))
{
    const QString path = dir.filePath(name);
    QProcess p;
    p.start("ffmpeg",
        { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            QString("sine=frequency=300:sample_rate=44100:duration=%1").arg(seconds), "-ac", "2", path });
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    return path;
}

// Recognizer segments of one word each, back to back from `start`, each
// `seconds` long.
std::vector<RecognizedSegment> wordsBackToBack(int count, double start, double seconds)
{
    std::vector<RecognizedSegment> words;
    for (int i = 0; i < count; ++i)
        words.push_back({ "w" + std::to_string(i), start + i * seconds, seconds });
    return words;
}

Segments made(const std::vector<RecognizedSegment>& segments, double offset = 0)
{
    Segments out;
    for (const RecognizedSegment& s : segments)
        out.push_back(SpeechTranscriber::makeSegment(s, offset));
    return out;
}

TranscriptionSegment segment(std::string text, double start, double end)
{
    return SpeechTranscriber::makeSegment({ std::move(text), start, end - start }, 0);
}

std::vector<std::string> wordTexts(const TranscriptionSegment& s)
{
    std::vector<std::string> texts;
    for (const SubtitleWord& w : s.words)
        texts.push_back(w.text);
    return texts;
}

int wordCount(const std::string& text)
{
    int count = 0;
    bool inWord = false;
    for (char c : text) {
        if (c != ' ' && !inWord)
            ++count;
        inWord = c != ' ';
    }
    return count;
}

std::shared_ptr<ScriptedSpeechRecognizer> scripted()
{
    return std::make_shared<ScriptedSpeechRecognizer>();
}

SpeechRecognizerFactory factoryOf(std::shared_ptr<ScriptedSpeechRecognizer> recognizer)
{
    return [recognizer] { return recognizer; };
}

} // namespace

TEST(SpeechTranscriberChunks, coverTheDurationWithTwoSecondOverlaps)
{
    struct Case {
        double duration;
        std::vector<std::pair<double, double>> chunks;
    };
    const std::vector<Case> cases = {
        { 55.0, { { 0, 55 } } },
        { 20.0, { { 0, 20 } } },
        { 55.5, { { 0, 55 }, { 53, 55.5 } } },
        { 108.0, { { 0, 55 }, { 53, 108 } } },
        { 110.0, { { 0, 55 }, { 53, 108 }, { 106, 110 } } },
        { 161.5, { { 0, 55 }, { 53, 108 }, { 106, 161 }, { 159, 161.5 } } },
        { 0.0, {} },
        { -3.0, {} },
        { std::nan(""), {} },
    };
    for (const Case& c : cases) {
        const std::vector<MediaTimeRange> ranges = SpeechTranscriber::chunkRanges(c.duration);
        ASSERT_EQ(ranges.size(), c.chunks.size()) << c.duration;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].start.timescale(), 600);
            EXPECT_DOUBLE_EQ(ranges[i].start.seconds(), c.chunks[i].first) << c.duration;
            EXPECT_DOUBLE_EQ(ranges[i].end().seconds(), c.chunks[i].second) << c.duration;
        }
    }
}

TEST(SpeechTranscriberAssembly, makeSegmentSpreadsWordsOverTheMovedSegment)
{
    const TranscriptionSegment s = SpeechTranscriber::makeSegment({ "two  words", 1.0, 1.0 }, 53.0);
    EXPECT_EQ(s.text, "two  words");
    EXPECT_DOUBLE_EQ(s.start, 54.0);
    EXPECT_DOUBLE_EQ(s.end, 55.0);
    ASSERT_EQ(s.words.size(), 2u);
    EXPECT_EQ(s.words[1], (SubtitleWord { "words", 54.5, 55.0 }));

    // A negative duration spreads the words over nothing.
    const TranscriptionSegment back = SpeechTranscriber::makeSegment({ "a b", 2.0, -1.0 }, 0);
    EXPECT_DOUBLE_EQ(back.words[1].sourceStart, 2.0);
    EXPECT_DOUBLE_EQ(back.words[1].sourceEnd, 2.0);
}

TEST(SpeechTranscriberAssembly, groupsWordsByCountLengthAndPause)
{
    // Nine words of 0.3 s back to back: the first eight, then the ninth.
    Segments nine = SpeechTranscriber::assembleSegments(made(wordsBackToBack(9, 0, 0.3)));
    ASSERT_EQ(nine.size(), 2u);
    EXPECT_EQ(nine[0].text, "w0 w1 w2 w3 w4 w5 w6 w7");
    EXPECT_DOUBLE_EQ(nine[0].start, 0);
    EXPECT_DOUBLE_EQ(nine[0].end, 2.4);
    EXPECT_EQ(nine[0].words.size(), 8u);
    EXPECT_EQ(nine[1].text, "w8");
    EXPECT_DOUBLE_EQ(nine[1].start, 2.4);
    EXPECT_DOUBLE_EQ(nine[1].end, 2.7);

    // Words of 0.7 s: the sixth would take the group to 4.2 s, so it starts
    // the next one.
    Segments longWords = SpeechTranscriber::assembleSegments(made(wordsBackToBack(7, 0, 0.7)));
    ASSERT_EQ(longWords.size(), 2u);
    EXPECT_EQ(longWords[0].words.size(), 5u);
    EXPECT_DOUBLE_EQ(longWords[0].end, 3.5);
    EXPECT_DOUBLE_EQ(longWords[1].start, 3.5);

    // A segment without words is skipped and leaves its pause behind.
    Segments paused = SpeechTranscriber::assembleSegments(
        { segment("hello", 0, 0.5), segment("", 0.5, 2.0), segment("there", 2.0, 2.4), segment("you", 2.6, 3.0) });
    ASSERT_EQ(paused.size(), 2u);
    EXPECT_EQ(paused[0].text, "hello");
    EXPECT_DOUBLE_EQ(paused[0].end, 0.5);
    EXPECT_EQ(paused[1].text, "there you");
    EXPECT_DOUBLE_EQ(paused[1].start, 2.0);
    EXPECT_DOUBLE_EQ(paused[1].end, 3.0);

    // A last segment without length gets half a second.
    Segments last = SpeechTranscriber::assembleSegments({ segment("a", 1.0, 1.5), segment("b", 1.5, 1.5) });
    ASSERT_EQ(last.size(), 1u);
    EXPECT_DOUBLE_EQ(last[0].end, 2.0);
    EXPECT_EQ(last[0].words[1], (SubtitleWord { "b", 1.5, 2.0 }));

    EXPECT_TRUE(SpeechTranscriber::assembleSegments({}).empty());
}

TEST(SpeechTranscriberAssembly, closesShortGapsAndEndsWithTheSpeechAtPauses)
{
    struct Span {
        const char* text;
        double start;
        double end;
    };
    struct Case {
        const char* name;
        std::vector<Span> words; // one recognizer segment each
        std::vector<Span> segments; // what the assembly gives
        std::vector<std::vector<std::pair<double, double>>> wordSpans; // per segment
    };
    const std::vector<Case> cases = {
        { "short gaps are closed", { { "a", 0, 0.3 }, { "b", 0.6, 0.9 }, { "c", 1.2, 1.5 } }, { { "a b c", 0, 1.5 } },
            { { { 0, 0.6 }, { 0.6, 1.2 }, { 1.2, 1.5 } } } },
        { "a gap of exactly half a second is closed", { { "a", 0, 0.3 }, { "b", 0.8, 1.0 } }, { { "a b", 0, 1.0 } },
            { { { 0, 0.8 }, { 0.8, 1.0 } } } },
        { "a longer gap is kept and breaks the group", { { "a", 0, 0.3 }, { "b", 0.9, 1.2 } },
            { { "a", 0, 0.3 }, { "b", 0.9, 1.2 } }, { { { 0, 0.3 } }, { { 0.9, 1.2 } } } },
        { "the last word of a sentence ends with its speech",
            { { "they", 4.2, 4.5 }, { "exploit", 4.6, 5.25 }, { "next", 17.0, 17.4 } },
            { { "they exploit", 4.2, 5.25 }, { "next", 17.0, 17.4 } },
            { { { 4.2, 4.6 }, { 4.6, 5.25 } }, { { 17.0, 17.4 } } } },
        { "a word without length before a pause gets half a second", { { "a", 1.0, 1.0 }, { "b", 3.0, 3.4 } },
            { { "a", 1.0, 1.5 }, { "b", 3.0, 3.4 } }, { { { 1.0, 1.5 } }, { { 3.0, 3.4 } } } },
        { "a long single word keeps its own length", { { "hello", 0, 6.0 }, { "world", 10.0, 10.4 } },
            { { "hello", 0, 6.0 }, { "world", 10.0, 10.4 } }, { { { 0, 6.0 } }, { { 10.0, 10.4 } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Segments in;
        for (const Span& w : c.words)
            in.push_back(segment(w.text, w.start, w.end));
        const Segments out = SpeechTranscriber::assembleSegments(in);
        ASSERT_EQ(out.size(), c.segments.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].text, c.segments[i].text);
            EXPECT_DOUBLE_EQ(out[i].start, c.segments[i].start);
            EXPECT_DOUBLE_EQ(out[i].end, c.segments[i].end);
            ASSERT_EQ(out[i].words.size(), c.wordSpans[i].size());
            for (size_t k = 0; k < out[i].words.size(); ++k) {
                EXPECT_DOUBLE_EQ(out[i].words[k].sourceStart, c.wordSpans[i][k].first) << k;
                EXPECT_DOUBLE_EQ(out[i].words[k].sourceEnd, c.wordSpans[i][k].second) << k;
            }
        }
    }
}

TEST(SpeechTranscriberAssembly, cutsLongSegmentsIntoParts)
{
    struct Case {
        double seconds;
        int words;
        std::vector<int> parts;
    };
    const std::vector<Case> cases = {
        { 10.0, 12, { 4, 4, 4 } }, // k = 3, per = 4
        { 2.0, 30, { 8, 8, 8, 6 } }, // k = 1, per capped at 8
        { 13.0, 3, { 1, 1, 1 } }, // k = 4 > 3 words: a word a part
        { 5.0, 2, { 1, 1 } },
    };
    for (const Case& c : cases) {
        std::string text;
        for (int i = 0; i < c.words; ++i)
            text += (i ? " w" : "w") + std::to_string(i);
        // After a short group, which the long segment closes at its start.
        const Segments out = SpeechTranscriber::assembleSegments(
            { segment("intro", 0, 1.0), SpeechTranscriber::makeSegment({ text, 1.0, c.seconds }, 0),
                segment("outro", 1.0 + c.seconds, 2.0 + c.seconds) });
        ASSERT_EQ(out.size(), c.parts.size() + 2) << c.seconds << " s, " << c.words << " words";
        EXPECT_EQ(out.front().text, "intro");
        EXPECT_DOUBLE_EQ(out.front().end, 1.0);
        int first = 0;
        for (size_t p = 0; p < c.parts.size(); ++p) {
            const TranscriptionSegment& part = out[p + 1];
            EXPECT_EQ(wordCount(part.text), c.parts[p]);
            ASSERT_EQ(part.words.size(), size_t(c.parts[p]));
            EXPECT_EQ(part.words.front().text, "w" + std::to_string(first));
            EXPECT_NEAR(part.start, 1.0 + c.seconds * first / c.words, 1e-9);
            first += c.parts[p];
            EXPECT_NEAR(part.end, 1.0 + c.seconds * first / c.words, 1e-9);
            // The part's words lie inside it.
            EXPECT_NEAR(part.words.front().sourceStart, part.start, 1e-9);
            EXPECT_NEAR(part.words.back().sourceEnd, part.end, 1e-9);
        }
        EXPECT_EQ(out.back().text, "outro");
        EXPECT_DOUBLE_EQ(out.back().start, 1.0 + c.seconds);
    }
}

TEST(SpeechTranscriberAssembly, dropsShortAndBlankSegments)
{
    // "\t" is a word to the splitter but blank to the filter; 0.1 s is too short.
    const Segments out = SpeechTranscriber::assembleSegments({ segment("\t", 0, 1.0), segment("", 1.0, 3.0),
        segment("blip", 3.0, 3.1), segment("", 3.1, 5.0), segment("kept", 5.0, 5.2) });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "kept");
}

TEST(SpeechTranscriberMerge, dropsTheOverlapsRepeats)
{
    const TranscriptionSegment first = segment("one two three", 52.4, 54.6);
    // Starts after the last one ends: kept whole.
    const TranscriptionSegment next = segment("four", 54.6, 55.0);
    // Repeats and ends only 0.2 s later: dropped.
    const TranscriptionSegment repeat = segment("one two three", 52.5, 54.8);
    // Runs on to 55.5: only its words from 54.6 on stay, and its text says them.
    TranscriptionSegment runsOn = segment("two three four five", 53.5, 55.5);
    runsOn.words = { { "two", 53.5, 54.0 }, { "three", 54.0, 54.6 }, { "four", 54.6, 55.0 }, { "five", 55.0, 55.5 } };
    // Runs on, but every word starts before 54.6: nothing of it stays.
    TranscriptionSegment noneLater = segment("two three", 53.0, 55.2);
    noneLater.words = { { "two", 53.0, 54.0 }, { "three", 54.0, 55.2 } };

    EXPECT_EQ(SpeechTranscriber::mergeChunkSegments({ first }), Segments { first });
    EXPECT_EQ(SpeechTranscriber::mergeChunkSegments({ first, next }), (Segments { first, next }));
    EXPECT_EQ(SpeechTranscriber::mergeChunkSegments({ first, repeat }), Segments { first });
    EXPECT_EQ(SpeechTranscriber::mergeChunkSegments({ first, noneLater }), Segments { first });

    const Segments merged = SpeechTranscriber::mergeChunkSegments({ first, runsOn });
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_DOUBLE_EQ(merged[1].start, 54.6);
    EXPECT_DOUBLE_EQ(merged[1].end, 55.5);
    EXPECT_EQ(merged[1].text, "four five");
    EXPECT_EQ(wordTexts(merged[1]), (std::vector<std::string> { "four", "five" }));
}

TEST(SpeechTranscriberRun, sparseChunksGoToTheServer)
{
    QTemporaryDir dir;
    const QString oneChunk = makeAudio(dir, 55.0);

    struct Case {
        const char* name;
        std::vector<RecognizedSegment> onDevice;
        std::optional<RecognitionOutcome> server; // none: the server is not asked
        bool serverUsed;
    };
    const std::vector<RecognizedSegment> covered5225 = wordsBackToBack(209, 0, 0.25); // exactly 0.95
    std::vector<RecognizedSegment> covered522 = wordsBackToBack(208, 0, 0.25);
    covered522.push_back({ "last", 52.0, 0.2 });
    const std::vector<RecognizedSegment> more = wordsBackToBack(220, 0, 0.2);
    // Words of 0.25 s every 0.5 s: assembled they reach from 0 to 55 s, but
    // only half of that is speech.
    std::vector<RecognizedSegment> halfSpoken;
    for (int i = 0; i < 110; ++i)
        halfSpoken.push_back({ "w" + std::to_string(i), i * 0.5, 0.25 });
    const std::vector<Case> cases = {
        { "52.25 s covered is enough", covered5225, std::nullopt, false },
        { "52.2 s is sparse; the server's fewer segments lose", covered522,
            RecognitionOutcome(wordsBackToBack(8, 0, 0.3)), false },
        { "the server's equally many segments lose", wordsBackToBack(9, 0, 0.3),
            RecognitionOutcome(wordsBackToBack(9, 10, 0.3)), false },
        { "the server's more segments win", wordsBackToBack(9, 0, 0.3), RecognitionOutcome(more), true },
        { "closed gaps are no speech", halfSpoken, RecognitionOutcome(wordsBackToBack(8, 0, 0.3)), false },
        { "a failing server keeps the device's result", wordsBackToBack(9, 0, 0.3),
            RecognitionOutcome(std::unexpected(SpeechRecognitionError { "offline" })), false },
    };
    for (const Case& c : cases) {
        auto recognizer = scripted();
        recognizer->onDeviceAnswers = { c.onDevice };
        if (c.server)
            recognizer->serverAnswers = { *c.server };
        SpeechTranscriber transcriber(factoryOf(recognizer));
        const TranscriptionResult result = transcriber.transcribe(oneChunk.toStdString(), {});
        ASSERT_TRUE(result.has_value()) << c.name;

        const Segments expected
            = SpeechTranscriber::assembleSegments(made(c.serverUsed ? c.server->value().segments : c.onDevice));
        EXPECT_EQ(*result, expected) << c.name;
        const SpeechTranscriber::RunStats& stats = transcriber.lastRunStats();
        EXPECT_EQ(stats.locale, "en_US");
        EXPECT_EQ(stats.totalChunks, 1) << c.name;
        EXPECT_EQ(stats.serverFallbackAttempts, c.server ? 1 : 0) << c.name;
        EXPECT_EQ(stats.serverFallbackUsed, c.serverUsed ? 1 : 0) << c.name;
        EXPECT_EQ(stats.serverFallbackFailures, c.server && !c.server->has_value() ? 1 : 0) << c.name;
        EXPECT_EQ(recognizer->contractViolations(), 0) << c.name;
    }
}

// Speech the device heard but made no word of counts only where no server
// tried it again and no chunk made words of it; heard twice in an overlap,
// it counts once.
TEST(SpeechTranscriberRun, countsSpeechLeftWithoutWords)
{
    QTemporaryDir dir;
    const QString oneChunk = makeAudio(dir, 20.0);
    const QString twoChunks = makeAudio(dir, 108.0, QStringLiteral("long.wav"));
    const RecognitionOutcome offline = std::unexpected(SpeechRecognitionError { "offline" });
    const std::vector<RecognizedSegment> fourPhrases = { { "please remember", 1.0, 1.2 }, { "the meeting", 6.0, 1.0 },
        { "thank you", 11.0, 0.8 }, { "we walked", 16.0, 1.0 } };

    struct Case {
        const char* name;
        const QString& file;
        std::vector<RecognitionOutcome> onDevice;
        std::vector<RecognitionOutcome> server;
        int speechWithoutWords;
    };
    const std::vector<Case> cases = {
        // Sparse by the coverage rule, and the server fails: every stretch
        // made words all the same.
        { "a fully transcribed run", oneChunk, { fourPhrases }, { offline }, 0 },
        { "a stretch without words", oneChunk, { Recognition(fourPhrases, { { 8.0, 1.5 } }) }, { offline }, 1 },
        { "a server tried it again", oneChunk, { Recognition(fourPhrases, { { 8.0, 1.5 } }) },
            { RecognitionOutcome(std::vector<RecognizedSegment> {}) }, 0 },
        // Chunk 0 hears speech cut at its end (54.6 s) that chunk 1 (from
        // 53 s) makes words of, and both hear [53.5, 54.2] without words.
        { "across a chunk join", twoChunks,
            { Recognition({ { "hello", 10.0, 0.5 } }, { { 53.5, 0.7 }, { 54.6, 0.4 } }),
                Recognition({ { "later", 1.7, 0.5 } }, { { 0.5, 0.7 } }) },
            { offline, offline }, 1 },
    };
    for (const Case& c : cases) {
        auto recognizer = scripted();
        recognizer->onDeviceAnswers = c.onDevice;
        recognizer->serverAnswers = c.server;
        SpeechTranscriber transcriber(factoryOf(recognizer));
        const TranscriptionResult result = transcriber.transcribe(c.file.toStdString(), {});
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_FALSE(result->empty()) << c.name;
        EXPECT_EQ(transcriber.lastRunStats().serverFallbackAttempts, int(c.onDevice.size())) << c.name;
        EXPECT_EQ(transcriber.lastRunStats().speechWithoutWords, c.speechWithoutWords) << c.name;
        EXPECT_EQ(recognizer->contractViolations(), 0) << c.name;
    }
}

TEST(SpeechTranscriberRun, recognisesEachChunkAtItsPlaceAndMergesTheOverlap)
{
    QTemporaryDir dir;
    const QString path = makeAudio(dir, 108.0);
    auto recognizer = scripted();
    // Chunk 0 ends with "one two three" at 52.4 s; chunk 1 (from 53 s) hears
    // "two three" again and goes on.
    recognizer->onDeviceAnswers = {
        std::vector<RecognizedSegment> { { "hello", 10.0, 0.5 }, { "one two three", 52.4, 2.2 } },
        std::vector<RecognizedSegment> {
            { "two three", -0.5, 1.9 }, { "four", 1.8, 0.4 }, { "five", 2.2, 0.3 }, { "later", 20.0, 0.5 } },
    };
    recognizer->serverAnswers = { std::vector<RecognizedSegment> {}, std::vector<RecognizedSegment> {} };
    std::vector<double> progress;
    SpeechTranscriber transcriber(factoryOf(recognizer));
    const TranscriptionResult result
        = transcriber.transcribe(path.toStdString(), [&](double fraction) { progress.push_back(fraction); });
    ASSERT_TRUE(result.has_value()) << localizedDescription(result.error());

    EXPECT_EQ(progress, (std::vector<double> { 0.5, 1.0 }));
    const auto requests = recognizer->requests();
    ASSERT_EQ(requests.size(), 4u); // both chunks are sparse
    // 55 s at 16 kHz each; the decoder may hand a few samples more or less.
    EXPECT_NEAR(double(requests[0].sampleCount), 55.0 * 16000, 16000 * 0.05);
    EXPECT_NEAR(double(requests[2].sampleCount), 55.0 * 16000, 16000 * 0.05);
    EXPECT_EQ(requests[1].mode, RecognitionMode::server);

    std::vector<std::string> texts;
    for (const TranscriptionSegment& s : *result)
        texts.push_back(s.text);
    // Chunk 0 gives "hello" [10, 10.5] and "one two three" [52.4, 54.6];
    // chunk 1 gives "two three four five" [52.5, 55.5] (its short gap
    // closed), of which only "four" and "five" start after 54.6, and
    // "later" [73, 73.5] after a pause.
    EXPECT_EQ(texts, (std::vector<std::string> { "hello", "one two three", "four five", "later" }));
    EXPECT_DOUBLE_EQ((*result)[0].end, 10.5);
    EXPECT_DOUBLE_EQ((*result)[2].start, 54.6);
    EXPECT_DOUBLE_EQ((*result)[2].end, 55.5);
    EXPECT_EQ((*result)[2].words.size(), 2u);
    EXPECT_DOUBLE_EQ((*result)[3].start, 73.0);
    EXPECT_DOUBLE_EQ((*result)[3].end, 73.5);
    EXPECT_EQ(transcriber.lastRunStats().totalChunks, 2);
    EXPECT_EQ(transcriber.lastRunStats().serverFallbackAttempts, 2);
}

TEST(SpeechTranscriberRun, failuresSayWhatWentWrong)
{
    QTemporaryDir dir;
    const QString audio = makeAudio(dir, 120.0);

    // No recognizer at all: not available, with the user's locale.
    SpeechTranscriber none([] { return std::shared_ptr<SpeechRecognizer>(); });
    auto result = none.transcribe(audio.toStdString(), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(std::get<TranscriptionError>(result.error()).kind, TranscriptionError::Kind::notAvailable);
    EXPECT_EQ(none.lastRunStats().locale, SpeechTranscriber::currentLocaleIdentifier());
    EXPECT_EQ(localizedDescription(result.error()), "Speech recognition is not available on this device");

    auto unavailable = scripted();
    unavailable->available = false;
    unavailable->locale = "en_GB";
    SpeechTranscriber notReady(factoryOf(unavailable));
    result = notReady.transcribe(audio.toStdString(), {});
    EXPECT_EQ(std::get<TranscriptionError>(result.error()).kind, TranscriptionError::Kind::notAvailable);
    EXPECT_EQ(notReady.lastRunStats().locale, "en_GB");

    // A file that is not there: the media layer's error, unchanged.
    auto recognizer = scripted();
    SpeechTranscriber transcriber(factoryOf(recognizer));
    result = transcriber.transcribe((dir.path() + "/missing.m4a").toStdString(), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<MediaError>(result.error()));

    // A movie without sound.
    const QString silentMovie = dir.filePath("screen.mov");
    QProcess p;
    p.start("ffmpeg",
        { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x64:d=1", "-c:v", "libx264",
            silentMovie });
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    result = transcriber.transcribe(silentMovie.toStdString(), {});
    EXPECT_EQ(std::get<TranscriptionError>(result.error()).kind, TranscriptionError::Kind::noAudioTrack);
    EXPECT_EQ(localizedDescription(result.error()), "No audio track found to transcribe");

    // An on-device error in the second chunk ends the run; the statistics
    // tell how far it got.
    recognizer->onDeviceAnswers = { RecognitionOutcome(wordsBackToBack(220, 0, 0.25)),
        RecognitionOutcome(std::unexpected(SpeechRecognitionError { "decoder lost" })) };
    result = transcriber.transcribe(audio.toStdString(), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(localizedDescription(result.error()), "Speech recognition failed: decoder lost");
    EXPECT_EQ(transcriber.lastRunStats().totalChunks, 2);
    EXPECT_EQ(transcriber.lastRunStats().serverFallbackAttempts, 0);
}

TEST(SpeechTranscriberRun, aStopEndsTheRunBeforeTheNextChunk)
{
    QTemporaryDir dir;
    const QString audio = makeAudio(dir, 120.0);
    auto recognizer = scripted();
    std::stop_source stop;
    recognizer->answer = [&](const ScriptedSpeechRecognizer::Request&, int) -> RecognitionOutcome {
        stop.request_stop(); // the window closes during the first chunk
        return wordsBackToBack(220, 0, 0.25);
    };
    SpeechTranscriber transcriber(factoryOf(recognizer));
    const TranscriptionResult result = transcriber.transcribe(audio.toStdString(), {}, stop.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<TranscriptionStopped>(result.error()));
    EXPECT_EQ(recognizer->requests().size(), 1u);
}
