// norvella-dev transcribe on real speech: espeak-ng phrases placed with ffmpeg
// at known times in a 111 s AAC stem, some of them across the chunk joins
// (53-55 s and 106-108 s). The recognizer often mishears synthetic speech, so
// texts are not compared: where the words lie and how they are grouped is.
#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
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

namespace {

// The rate the pieces of a stem are made at, the microphone's.
const QString kPieceRate = QStringLiteral("48000");

// Twelve keyboard-like clicks, 4 ms of noise at about -10 dBFS each, 150 ms
// apart (1.65 s in all), as a wav made with sox.
QString clicks(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    run("sox",
        { "-n", "-r", kPieceRate, "-c", "1", "-b", "16", path, "synth", "0.004", "whitenoise", "vol", "0.3", "pad", "0",
            "0.146", "repeat", "11" });
    return path;
}

// Knocks on a desk or a mug: a 500 Hz ring decaying by e every 20 ms, at
// -1 dBFS, every 300 ms (6.9 s in all).
QString knocks(const QTemporaryDir& dir, const QString& name)
{
    const int rate = kPieceRate.toInt();
    std::vector<int16_t> samples(size_t(6.9 * rate), 0);
    for (size_t at = 0; at < samples.size(); at += size_t(0.3 * rate))
        for (size_t i = 0; i < size_t(0.2 * rate) && at + i < samples.size(); ++i) {
            const double t = double(i) / rate;
            samples[at + i] = int16_t(29000 * std::exp(-t / 0.02) * std::sin(2 * M_PI * 500 * t));
        }
    const QString raw = dir.filePath(name + ".raw");
    QFile file(raw);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2))
            != qint64(samples.size() * 2))
        return {};
    file.close();
    const QString path = dir.filePath(name);
    run("sox", { "-t", "raw", "-r", kPieceRate, "-e", "signed-integer", "-b", "16", "-c", "1", raw, path });
    return path;
}

// A hum: voiced as speech is, with a pitch that moves, but no word (0.6 s).
QString hum(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    run("sox",
        { "-n", "-r", kPieceRate, "-c", "1", "-b", "16", path, "synth", "0.6", "sawtooth", "110-130", "sawtooth",
            "220-260", "vol", "0.2" });
    return path;
}

QString silence(const QTemporaryDir& dir, const QString& name, double seconds)
{
    const QString path = dir.filePath(name);
    run("sox", { "-n", "-r", kPieceRate, "-c", "1", "-b", "16", path, "trim", "0", QString::number(seconds) });
    return path;
}

// `text` spoken by espeak-ng without its own silence around it.
QString phrase(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString spoken = dir.filePath(name + "-spoken.wav");
    const QString path = dir.filePath(name + ".wav");
    run("espeak-ng", { "-s", "140", "-w", spoken, text });
    run("sox",
        { spoken, "-r", kPieceRate, path, "silence", "1", "0.01", "0.1%", "reverse", "silence", "1", "0.01", "0.1%",
            "reverse" });
    return path;
}

// The pieces one after the other over quiet room noise (brown noise at
// about -39 dBFS), as an AAC stem: the room's noise sets the floor that
// sound in a pause stands above.
QString aacStem(const QTemporaryDir& dir, const QStringList& pieces, const QString& name)
{
    const QString joined = dir.filePath(name + "-joined.wav");
    const QString room = dir.filePath(name + "-room.wav");
    const QString mixed = dir.filePath(name + ".wav");
    const QString stem = dir.filePath(name);
    if (!run("sox", pieces + QStringList { joined }))
        return {};
    const QString seconds = QString::number(wavSeconds(joined));
    if (!run("sox",
            { "-n", "-r", kPieceRate, "-c", "1", "-b", "16", room, "synth", seconds, "brownnoise", "vol", "0.02" })
        || !run("sox", { "-m", joined, room, mixed })
        || !run("ffmpeg", { "-nostdin", "-loglevel", "error", "-y", "-i", mixed, "-ar", "48000", "-c:a", "aac", stem }))
        return {};
    return stem;
}

// A stem of phrases with pauses between them, one of which holds a sound.
struct PausedPhrases {
    std::vector<Phrase> phrases;
    double soundStart = 0;
    double soundEnd = 0;
    QString stem;
};

// Three phrases, the first pause 1 s long, the second `pauseSeconds` with
// `sound` in its middle; a second of silence before and after.
PausedPhrases pausedPhrases(const QTemporaryDir& dir, const QString& sound, double pauseSeconds)
{
    const QStringList texts
        = { "please remember to save your work often", "thank you for watching", "the meeting starts at nine" };
    PausedPhrases made;
    QStringList pieces { silence(dir, "lead.wav", 1.0) };
    double at = 1.0;
    for (int i = 0; i < texts.size(); ++i) {
        const QString wav = phrase(dir, QString("phrase%1").arg(i), texts[i]);
        const double seconds = wavSeconds(wav);
        EXPECT_GT(seconds, 0.5);
        made.phrases.push_back({ texts[i], at, at + seconds });
        pieces << wav;
        at += seconds;
        if (i == 0) {
            pieces << silence(dir, "short.wav", 1.0);
            at += 1.0;
        } else if (i == 1) {
            const double soundSeconds = wavSeconds(sound);
            const double lead = (pauseSeconds - soundSeconds) / 2;
            pieces << silence(dir, "before.wav", lead) << sound << silence(dir, "after.wav", lead);
            made.soundStart = at + lead;
            made.soundEnd = made.soundStart + soundSeconds;
            at += pauseSeconds;
        }
    }
    pieces << silence(dir, "tail.wav", 1.0);
    made.stem = aacStem(dir, pieces, "mic.m4a");
    return made;
}

} // namespace

// Clicks or knocks in a pause between phrases make no word there, and
// without speech they make no segment at all, over the noise of a quiet
// room; the phrases around them, one of them after a pause of only a
// second, are all still heard.
TEST(SpeechTranscriberE2E, clicksAndKnocksAreNoSpeech)
{
    const struct {
        const char* what;
        QString (*make)(const QTemporaryDir&, const QString&);
        double pauseSeconds;
    } noises[] = { { "clicks", clicks, 3.0 }, { "knocks", knocks, 8.0 } };
    for (const auto& noise : noises) {
        SCOPED_TRACE(noise.what);
        QTemporaryDir dir;
        const PausedPhrases made = pausedPhrases(dir, noise.make(dir, "noise.wav"), noise.pauseSeconds);
        ASSERT_FALSE(made.stem.isEmpty());

        QByteArray out;
        ASSERT_TRUE(run(QStringLiteral(NORVELLA_DEV_PATH), { "transcribe", made.stem }, &out));
        const Json result = Json::parse(out.toStdString());
        std::vector<bool> subtitled(made.phrases.size(), false);
        for (const Json& segment : result["segments"]) {
            const double start = segment["start"];
            const double end = segment["end"];
            EXPECT_FALSE(start < made.soundEnd && end > made.soundStart) << segment.dump();
            for (const Json& w : segment["words"])
                EXPECT_FALSE(double(w["start"]) < made.soundEnd && double(w["end"]) > made.soundStart) << w.dump();
            for (size_t i = 0; i < made.phrases.size(); ++i)
                subtitled[i] = subtitled[i] || (start < made.phrases[i].end && end > made.phrases[i].start);
        }
        for (size_t i = 0; i < made.phrases.size(); ++i)
            EXPECT_TRUE(subtitled[i]) << made.phrases[i].text.toStdString() << "\n" << out.toStdString();
        EXPECT_EQ(result["stats"]["speechWithoutWords"], 0) << out.toStdString();

        QTemporaryDir alone;
        const QString onlyNoise = aacStem(alone,
            { silence(alone, "lead.wav", 1.5), noise.make(alone, "noise.wav"), silence(alone, "tail.wav", 1.5) },
            "mic.m4a");
        ASSERT_FALSE(onlyNoise.isEmpty());
        ASSERT_TRUE(run(QStringLiteral(NORVELLA_DEV_PATH), { "transcribe", onlyNoise }, &out));
        EXPECT_TRUE(Json::parse(out.toStdString())["segments"].empty()) << out.toStdString();
    }
}

namespace {

struct Generated {
    int exitCode = -1;
    QString err;
    QString out;
    Json edits; // "edits.json" afterwards
};

// norvella-dev generate-subtitles on a session whose microphone recorded
// `stem`, holding one subtitle "Kept" beforehand.
Generated generateSubtitles(const QString& stem)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("session");
    QDir().mkpath(folder);
    EXPECT_TRUE(QFile::copy(stem, folder + "/mic.m4a"));
    QByteArray seconds;
    run("ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", stem }, &seconds);
    const QString duration = QString::fromUtf8(seconds.trimmed());
    run("ffmpeg",
        { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "color=c=gray:size=160x120:rate=30:duration=" + duration, "-c:v", "libx264", "-pix_fmt", "yuv420p",
            folder + "/screen.mov" });
    QFile session(folder + "/session.json");
    EXPECT_TRUE(session.open(QIODevice::WriteOnly));
    session.write(QString(R"({"version": 1, "duration_seconds": %1, "sources": {
  "screen": {"enabled": true, "file": "screen.mov", "width": 160, "height": 120},
  "system_audio": {"enabled": false}, "mic": {"enabled": true, "file": "mic.m4a"}, "camera": {"enabled": false}},
  "cursor_events": [], "keystroke_events": [], "camera_pip_events": []})")
                      .arg(duration)
                      .toUtf8());
    session.close();
    QFile edits(folder + "/edits.json");
    EXPECT_TRUE(edits.open(QIODevice::WriteOnly));
    edits.write(
        QString(R"({"regions": [{"id": "11111111-2222-4333-8444-555555555555", "sourceStart": 0, "sourceEnd": %1}],
  "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "sourceStart": 1, "sourceEnd": 2, "text": "Kept"}]})")
            .arg(duration)
            .toUtf8());
    edits.close();

    Generated generated;
    QProcess tool;
    tool.start(QStringLiteral(NORVELLA_DEV_PATH), { "generate-subtitles", folder });
    EXPECT_TRUE(tool.waitForFinished(300000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    generated.exitCode = tool.exitCode();
    generated.err = QString::fromUtf8(tool.readAllStandardError());
    generated.out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(edits.open(QIODevice::ReadOnly));
    generated.edits = Json::parse(edits.readAll().toStdString());
    return generated;
}

} // namespace

// generate-subtitles on a session whose microphone heard only clicks or
// knocks says so and fails, and the subtitles the session had stay, as in
// the editor.
TEST(SpeechTranscriberE2E, generatingFromNoSpeechSaysSoAndKeepsTheSubtitles)
{
    for (const auto make : { clicks, knocks }) {
        QTemporaryDir work;
        const QString stem = aacStem(work,
            { silence(work, "lead.wav", 1.5), make(work, "noise.wav"), silence(work, "tail.wav", 1.5) }, "mic.m4a");
        ASSERT_FALSE(stem.isEmpty());
        const Generated generated = generateSubtitles(stem);
        SCOPED_TRACE(generated.err.toStdString());
        EXPECT_NE(generated.exitCode, 0);
        EXPECT_TRUE(generated.err.contains("No speech found"));
        EXPECT_FALSE(generated.out.contains("subtitles"));
        ASSERT_EQ(generated.edits["subtitles"].size(), 1u) << generated.edits.dump();
        EXPECT_EQ(generated.edits["subtitles"][0]["text"], "Kept");
    }
}

// After a run that made words of all the speech it heard, nothing is said
// of parts it found little in; a hum in a pause, heard as speech but made
// no word of, is told.
TEST(SpeechTranscriberE2E, generatingTellsOfSpeechThatMadeNoWords)
{
    const struct {
        const char* what;
        QString (*make)(const QTemporaryDir&, const QString&);
        bool told;
    } cases[] = { { "phrases", [](const QTemporaryDir& d, const QString& n) { return silence(d, n, 0.6); }, false },
        { "phrases and a hum", hum, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const PausedPhrases made = pausedPhrases(dir, c.make(dir, "pause.wav"), 4.0);
        ASSERT_FALSE(made.stem.isEmpty());
        const Generated generated = generateSubtitles(made.stem);
        SCOPED_TRACE(generated.err.toStdString());
        EXPECT_EQ(generated.exitCode, 0);
        EXPECT_EQ(generated.err.contains("found little in parts of the audio"), c.told);
        EXPECT_GE(generated.edits["subtitles"].size(), made.phrases.size()) << generated.edits.dump();
    }
}
