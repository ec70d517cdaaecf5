// Speech transcription as a multiple of realtime: the whole transcriber
// (chunk decoding, recognition, assembly, merge) on a 10-minute AAC stem of
// espeak-ng phrases between short silences, beside the recognizer alone on
// the same chunk samples decoded beforehand. Both multiples are over the
// stem's length. Made for one core: taskset -c 0.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Speech/PocketSphinxRecognizer.h"
#include "Timeline/SpeechTranscriber.h"

namespace {

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr double kStemSeconds = 600.0;

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(600000) && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ok;
}

// One minute of phrases with a second of silence after each, repeated to
// ten minutes, as an AAC stem. Made once per process.
const std::string& stemPath()
{
    static QTemporaryDir dir;
    static std::string path;
    if (!path.empty())
        return path;
    const QStringList phrases
        = { "the quick brown fox jumps over the lazy dog", "please open the window before the meeting starts",
              "seven silver spoons lay on the kitchen table", "we walked along the river until the sun went down",
              "the library closes at six tonight", "thank you all for watching this short video today" };
    QStringList parts;
    for (int i = 0; i < phrases.size(); ++i) {
        const QString wav = dir.filePath(QString("p%1.wav").arg(i));
        const QString padded = dir.filePath(QString("q%1.wav").arg(i));
        if (!run("espeak-ng", { "-s", "150", "-w", wav, phrases[i] })
            || !run("sox", { wav, "-r", "48000", padded, "pad", "0", "1" }))
            return path;
        parts << padded;
    }
    const QString block = dir.filePath("block.wav");
    if (!run("sox", parts + QStringList { block }))
        return path;
    const QString stem = dir.filePath("mic.m4a");
    if (!run("ffmpeg",
            { "-nostdin", "-loglevel", "error", "-y", "-stream_loop", "-1", "-i", block, "-t",
                QString::number(kStemSeconds), "-c:a", "aac", stem }))
        return path;
    path = stem.toStdString();
    return path;
}

void BM_TranscribeStem(benchmark::State& state)
{
    const std::string& stem = stemPath();
    if (stem.empty()) {
        state.SkipWithError("cannot make the stem (espeak-ng, sox, ffmpeg)");
        return;
    }
    size_t segments = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        SpeechTranscriber transcriber(PocketSphinxRecognizer::factory());
        const TranscriptionResult result = transcriber.transcribe(stem, {});
        if (!result) {
            state.SkipWithError(localizedDescription(result.error()).c_str());
            return;
        }
        segments = result->size();
    }
    state.counters["segments"] = double(segments);
    // The machine is shared: CPU time tells the cost when the core is not ours alone.
    state.counters["x_realtime_cpu"] = kStemSeconds * double(state.iterations()) / (processCpuSeconds() - cpuStart);
    state.counters["x_realtime"]
        = benchmark::Counter(kStemSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranscribeStem)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The samples the transcriber hands the recognizer, chunk by chunk.
std::vector<std::vector<int16_t>> chunkSamples(const std::shared_ptr<const MediaAsset>& asset)
{
    std::vector<std::vector<int16_t>> chunks;
    for (const MediaTimeRange& range : SpeechTranscriber::chunkRanges(asset->duration().seconds())) {
        auto reader = MediaReader::openAudio(
            asset, asset->firstTrack(MediaType::Audio)->trackID, { SpeechRecognizer::kSampleRate, 1 }, range);
        std::vector<int16_t> samples;
        while (reader && (*reader)->status() == MediaReaderStatus::Reading) {
            std::optional<AudioSampleBuffer> buffer = (*reader)->nextAudioBuffer();
            if (!buffer)
                break;
            for (float v : buffer->floatSamples())
                samples.push_back(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
        }
        chunks.push_back(std::move(samples));
    }
    return chunks;
}

void BM_RecognizerAlone(benchmark::State& state)
{
    const std::string& stem = stemPath();
    auto asset = stem.empty() ? nullptr : MediaAsset::open(stem).value_or(nullptr);
    if (!asset) {
        state.SkipWithError("cannot open the stem");
        return;
    }
    const std::vector<std::vector<int16_t>> chunks = chunkSamples(asset);
    PocketSphinxRecognizer recognizer;
    if (!recognizer.isAvailable()) {
        state.SkipWithError("speech model not available");
        return;
    }
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        for (const auto& samples : chunks)
            benchmark::DoNotOptimize(recognizer.recognize(samples, RecognitionMode::onDevice));
    }
    state.counters["chunks"] = double(chunks.size());
    state.counters["x_realtime_cpu"] = kStemSeconds * double(state.iterations()) / (processCpuSeconds() - cpuStart);
    state.counters["x_realtime"]
        = benchmark::Counter(kStemSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecognizerAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Finding the stretches of speech in one 55-second chunk (loudness, the
// voice's band and the voicing test) before any decoding: a small part of
// the recognizer's time.
void BM_SpeechStretches(benchmark::State& state)
{
    const std::string& stem = stemPath();
    auto asset = stem.empty() ? nullptr : MediaAsset::open(stem).value_or(nullptr);
    if (!asset) {
        state.SkipWithError("cannot open the stem");
        return;
    }
    const std::vector<int16_t> samples = chunkSamples(asset).front();
    for (auto _ : state)
        benchmark::DoNotOptimize(PocketSphinxRecognizer::speechStretches(samples));
    state.counters["x_realtime"]
        = benchmark::Counter(double(samples.size()) / SpeechRecognizer::kSampleRate * double(state.iterations()),
            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeechStretches)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
