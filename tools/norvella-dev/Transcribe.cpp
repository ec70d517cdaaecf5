// norvella-dev transcribe <audio or video file>: runs the speech transcriber
// with the on-device recognizer over the file's first audio track and prints
// {"segments":[{"start","end","text","words":[{"text","start","end"}]}],
//  "stats":{...}} (the run's statistics). Progress goes to stderr.
#include <cstdio>
#include <iostream>

#include "DevCommand.h"
#include "Model/JsonSupport.h"
#include "Platform/Speech/PocketSphinxRecognizer.h"
#include "Timeline/SpeechTranscriber.h"

namespace {

Json statsJson(const SpeechTranscriber::RunStats& stats)
{
    // Each inner pair starts with a string, so the JSON library builds one object from the list
    // rather than an array of arrays.
    return { { "locale", stats.locale }, { "totalChunks", stats.totalChunks },
        { "serverFallbackAttempts", stats.serverFallbackAttempts }, { "serverFallbackUsed", stats.serverFallbackUsed },
        { "serverFallbackFailures", stats.serverFallbackFailures },
        { "speechWithoutWords", stats.speechWithoutWords } };
}

// Returns 2 for a wrong argument count, 1 when transcription fails and 0 once the JSON is printed.
// Progress and errors stay off stdout, so its output can be parsed as JSON.
int transcribe(const QStringList& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: norvella-dev transcribe <audio or video file>\n");
        return 2;
    }
    SpeechTranscriber transcriber(PocketSphinxRecognizer::factory());
    // The callback prints the fraction with three decimals, so 0.5 gives "progress 0.500".
    const TranscriptionResult result = transcriber.transcribe(
        args[0].toStdString(), [](double fraction) { std::fprintf(stderr, "progress %.3f\n", fraction); });
    if (!result) {
        std::fprintf(stderr, "transcribe: %s\n", localizedDescription(result.error()).c_str());
        return 1;
    }
    Json segments = Json::array();
    for (const TranscriptionSegment& s : *result) {
        // Starting from an explicit array makes a segment without words print [] instead of null.
        Json words = Json::array();
        for (const SubtitleWord& w : s.words)
            words.push_back({ { "text", w.text }, { "start", w.sourceStart }, { "end", w.sourceEnd } });
        segments.push_back({ { "start", s.start }, { "end", s.end }, { "text", s.text }, { "words", words } });
    }
    // The statistics belong to the transcriber's last run, so read them from this same object
    // before it transcribes anything else.
    const Json out = { { "segments", segments }, { "stats", statsJson(transcriber.lastRunStats()) } };
    std::cout << out.dump(2) << std::endl;
    return 0;
}

} // namespace

NORVELLA_DEV_COMMAND("transcribe", "<file>  speech of a file's audio as timed segments (JSON)", transcribe);
