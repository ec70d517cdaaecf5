// norvella-dev transcribe on real speech: espeak-ng phrases placed with ffmpeg
// at known times in a 111 s AAC stem, some of them across the chunk joins
// (53-55 s and 106-108 s). The recognizer often mishears synthetic speech, so
// texts are not compared: where the words lie and how they are grouped is.
#include <algorithm>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Model/JsonSupport.h"

namespace {

struct Phrase {
    QString text;
    double start = 0;
    double end = 0;
};

const QStringList kPhrases = {
    "the quick brown fox jumps over it", "seven silver spoons lay on the table", "please open the window before noon",
    "my brother likes green apples", "the train leaves the station at nine", "we walked along the river today",
    "she bought a new pair of shoes", "the children played in the garden", "turn left at the next corner",
    "the coffee was hot and strong", "a small dog barked at the mailman", "the meeting starts in ten minutes",
    "he wrote a letter to his mother",
    "the weather will be cold and windy tomorrow morning", // across the first join
    "they painted the fence bright blue", "a bird sang outside my window", "the library closes at six tonight",
    "please pass the salt and pepper", "our team won the final game", "the lamp on the desk is broken",
    "she reads the news every morning", "the market sells fresh bread daily", "we need more paper for the printer",
    "the baby slept through the night", "the store is closed on sunday", "he fixed the old bicycle himself",
    "thank you all for watching this short video today", // across the second join
};

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    if (!ok)
        ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return ok;
}

double wavSeconds(const QString& path)
{
    QByteArray out;
    run("soxi", { "-D", path }, &out);
    return out.trimmed().toDouble();
}

// Phrase starts every 4 s from 0.5 s, except the two placed across the joins
// (52.6 s and 105.4 s): no silence is longer than about 2.5 s.
std::vector<Phrase> makeStem(const QTemporaryDir& dir, const QString& stem, double totalSeconds)
{
    std::vector<Phrase> phrases;
    QStringList args { "-nostdin", "-loglevel", "error", "-y" };
    QString filter;
    QString mixInputs;
    for (int i = 0; i < kPhrases.size(); ++i) {
        const QString wav = dir.filePath(QString("phrase%1.wav").arg(i));
        if (!run("espeak-ng", { "-s", "150", "-w", wav, kPhrases[i] }))
            return {};
        const double start = i < 13 ? 0.5 + 4.0 * i : i == 13 ? 52.6 : i < 26 ? 56.6 + 4.0 * (i - 14) : 105.4;
        const double seconds = wavSeconds(wav);
        EXPECT_LT(seconds, 3.6) << kPhrases[i].toStdString();
        phrases.push_back({ kPhrases[i], start, start + seconds });
        args << "-i" << wav;
        filter += QString("[%1]adelay=%2:all=1[a%1];").arg(i).arg(qRound(start * 1000));
        mixInputs += QString("[a%1]").arg(i);
    }
    filter += mixInputs
        + QString("amix=inputs=%1:normalize=0:duration=longest,apad=whole_dur=%2")
              .arg(kPhrases.size())
              .arg(totalSeconds);
    args << "-filter_complex" << filter << "-t" << QString::number(totalSeconds) << "-ar"
         << "48000"
         << "-c:a"
         << "aac" << stem;
    if (!run("ffmpeg", args))
        return {};
    return phrases;
}

} // namespace

TEST(SpeechTranscriberE2E, transcribesPlacedPhrasesAcrossChunkJoins)
{
    QTemporaryDir dir;
    const QString stem = dir.filePath("mic.m4a");
    const std::vector<Phrase> phrases = makeStem(dir, stem, 111.0);
    ASSERT_EQ(phrases.size(), size_t(kPhrases.size()));
    EXPECT_LT(phrases[13].start, 53.0);
    EXPECT_GT(phrases[13].end, 55.0);
    EXPECT_LT(phrases[26].start, 106.0);
    EXPECT_GT(phrases[26].end, 108.0);

    QByteArray out;
    ASSERT_TRUE(run(QStringLiteral(NORVELLA_DEV_PATH), { "transcribe", stem }, &out));
    const Json result = Json::parse(out.toStdString());
    EXPECT_EQ(result["stats"]["totalChunks"], 3);
    EXPECT_EQ(result["stats"]["locale"], "en_US");
    EXPECT_EQ(result["stats"]["serverFallbackUsed"], 0);

    struct Word {
        std::string text;
        double start;
        double end;
    };
    std::vector<Word> words;
    double previousEnd = 0;
    for (const Json& segment : result["segments"]) {
        const double start = segment["start"];
        const double end = segment["end"];
        EXPECT_GE(start, previousEnd - 1e-6) << segment.dump();
        EXPECT_LE(end - start, 4.1) << segment.dump();
        EXPECT_LE(segment["words"].size(), 8u) << segment.dump();
        previousEnd = end;
        for (const Json& w : segment["words"])
            words.push_back({ w["text"], w["start"], w["end"] });
    }
    ASSERT_GE(words.size(), 60u) << out.toStdString();

    // No repeats at the joins: no word overlaps another.
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_GE(words[i].start, words[i - 1].end - 1e-6) << words[i - 1].text << " / " << words[i].text;

    // A word lies at a phrase when it starts within 0.5 s of one (a word's
    // end is stretched to the next word's start across the silence).
    const auto nearPhrase = [&](const Word& w) {
        return std::any_of(phrases.begin(), phrases.end(),
            [&](const Phrase& p) { return w.start >= p.start - 0.5 && w.start <= p.end + 0.5; });
    };
    const auto placed = std::count_if(words.begin(), words.end(), nearPhrase);
    EXPECT_GE(double(placed), 0.9 * double(words.size())) << out.toStdString();

    // Speech was heard at both joins.
    for (const Phrase& p : { phrases[13], phrases[26] }) {
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const Word& w) {
            return w.start >= p.start - 0.5 && w.start <= p.end + 0.5;
        })) << p.text.toStdString();
    }
}

// Phrases with pauses of 3, 8 and 12 s of digital silence and 10 s of quiet
// room noise between them: no subtitle and no word reaches into a pause by
// more than a second, and every phrase has a subtitle.
TEST(SpeechTranscriberE2E, subtitlesAndWordsEndWithTheSpeechBeforeAPause)
{
    QTemporaryDir dir;
    const QStringList texts = { "the quick brown fox jumps over the lazy dog",
        "hackers will exploit every weakness they find", "please remember to save your work often",
        "thank you for watching this short video", "the meeting starts at nine tomorrow morning" };
    // What lies after each phrase: digital silence, or brown noise at about
    // -39 dBFS.
    const struct {
        double seconds;
        bool noise;
    } pauses[] = { { 3, false }, { 8, false }, { 12, false }, { 10, true }, { 3, false } };
    QStringList pieces;
    const auto piece = [&](const QString& name, const QStringList& synth) {
        const QString path = dir.filePath(name);
        run("sox", QStringList { "-n", "-r", "22050", "-c", "1", "-b", "16", path } + synth);
        pieces << path;
    };
    piece("lead.wav", { "trim", "0", "1" });
    std::vector<Phrase> phrases;
    double at = 1.0;
    for (int i = 0; i < texts.size(); ++i) {
        const QString spoken = dir.filePath(QString("spoken%1.wav").arg(i));
        ASSERT_TRUE(run("espeak-ng", { "-s", "140", "-w", spoken, texts[i] }));
        // Without espeak-ng's own silence around it, a phrase is all sound:
        // the pauses are exactly those placed here.
        const QString wav = dir.filePath(QString("phrase%1.wav").arg(i));
        ASSERT_TRUE(run("sox",
            { spoken, wav, "silence", "1", "0.01", "0.1%", "reverse", "silence", "1", "0.01", "0.1%", "reverse" }));
        const double seconds = wavSeconds(wav);
        phrases.push_back({ texts[i], at, at + seconds });
        pieces << wav;
        at += seconds;
        const QString pause = QString::number(pauses[i].seconds);
        piece(QString("pause%1.wav").arg(i),
            pauses[i].noise ? QStringList { "synth", pause, "brownnoise", "vol", "0.02" }
                            : QStringList { "trim", "0", pause });
        at += pauses[i].seconds;
    }
    const QString joined = dir.filePath("speech.wav");
    ASSERT_TRUE(run("sox", pieces + QStringList { joined }));
    const QString stem = dir.filePath("mic.m4a");
    ASSERT_TRUE(
        run("ffmpeg", { "-nostdin", "-loglevel", "error", "-y", "-i", joined, "-ar", "48000", "-c:a", "aac", stem }));

    QByteArray out;
    ASSERT_TRUE(run(QStringLiteral(NORVELLA_DEV_PATH), { "transcribe", stem }, &out));
    const Json result = Json::parse(out.toStdString());
    // How far [start, end] reaches into the pause after phrase i (which
    // lasts until the next phrase, or the end of the file).
    const auto intoPause = [&](double start, double end) {
        double worst = 0;
        for (size_t i = 0; i < phrases.size(); ++i) {
            const double pauseStart = phrases[i].end;
            const double pauseEnd = i + 1 < phrases.size() ? phrases[i + 1].start : at;
            // The part of the span inside the pause, measured from the pause's
            // nearer edge.
            const double from = std::max(start, pauseStart);
            const double to = std::min(end, pauseEnd);
            if (to > from)
                worst = std::max(worst, std::min(to - pauseStart, pauseEnd - from));
        }
        return worst;
    };
    std::vector<bool> subtitled(phrases.size(), false);
    for (const Json& segment : result["segments"]) {
        const double start = segment["start"];
        const double end = segment["end"];
        EXPECT_LE(intoPause(start, end), 1.0) << segment.dump();
        for (const Json& w : segment["words"])
            EXPECT_LE(intoPause(w["start"], w["end"]), 1.0) << w.dump();
        for (size_t i = 0; i < phrases.size(); ++i)
            subtitled[i] = subtitled[i] || (start < phrases[i].end && end > phrases[i].start);
    }
    for (size_t i = 0; i < phrases.size(); ++i)
        EXPECT_TRUE(subtitled[i]) << phrases[i].text.toStdString() << "\n" << out.toStdString();
}
