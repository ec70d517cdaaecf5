// Opening and saving a long session: loading a one-hour recording (about
// 200,000 cursor events and 10,000 keystrokes) and saving an edit document
// with 10,000 keystrokes and 2,000 word-timed subtitles.
#include <fstream>
#include <random>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Model/EditStateEncoding.h"
#include "Model/KeystrokeEvent.h"
#include "OneHourSession.h"
#include "Timeline/SessionLoader.h"

namespace {
constexpr double kDuration = OneHourSession::duration;
constexpr int kCursorEvents = OneHourSession::cursorEvents;
constexpr int kSubtitles = 2'000;
using OneHourSession::keystrokes;
using OneHourSession::manifest;

// Subtitles start every 1.8 s and last 1.6 s, so they never overlap; the last runs from 3598.2 to
// 3599.8 s, just inside the recording.
EditState largeEditState()
{
    EditState state = EditState::defaultState(kDuration);
    state.keystrokeEvents = keystrokes();
    std::vector<Subtitle> subtitles;
    for (int i = 0; i < kSubtitles; ++i) {
        Subtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.sourceStart = i * 1.8;
        subtitle.sourceEnd = i * 1.8 + 1.6;
        subtitle.text = "this is what was said in this subtitle";
        std::vector<SubtitleWord> words;
        // The eighth word starts 1.4 s in and ends at 1.58 s, before its subtitle does.
        for (int w = 0; w < 8; ++w)
            words.push_back({ "word", subtitle.sourceStart + w * 0.2, subtitle.sourceStart + w * 0.2 + 0.18 });
        subtitle.words = std::move(words);
        subtitles.push_back(std::move(subtitle));
    }
    state.subtitles = std::move(subtitles);
    return state;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are flushed before a
    // loader opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Both files are written before the loop, so only loading, and destroying each result, is timed.
void BM_LoadOneHourSession(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const std::string bytes = manifest();
    writeFile(folder / "session.json", bytes);
    EditState edits = EditState::defaultState(kDuration);
    edits.keystrokeEvents = keystrokes();
    writeFile(folder / "edits.json", *encodeEditState(edits));
    const SessionLoader loader;
    for (auto _ : state) {
        auto result = loader.loadSession(folder);
        // The result is tested before it is read. A load counts as good with at least 180,000 of
        // the 200,000 cursor events, so a loader that thins them slightly still passes, while a
        // nearly empty session does not.
        if (!result || result->sessionInfo.cursorEvents.size() < kCursorEvents * 9 / 10)
            state.SkipWithError("session did not load");
        benchmark::DoNotOptimize(result);
    }
    // Size of session.json alone, in millions of bytes; edits.json is not counted.
    state.counters["manifest_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_LoadOneHourSession)->Unit(benchmark::kMillisecond);

void BM_EncodeLargeEditState(benchmark::State& state)
{
    // Built once outside the loop, because generating the keystrokes and subtitles would otherwise
    // be timed along with the encoding.
    const EditState edits = largeEditState();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = encodeEditState(edits);
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["document_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodeLargeEditState)->Unit(benchmark::kMillisecond);

// Encoding plus the atomic write (temporary file, fsync, rename).
void BM_SaveLargeEditState(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const EditState edits = largeEditState();
    for (auto _ : state) {
        // Every pass saves into the same folder, so passes after the first meet what an earlier
        // one left there.
        if (!SessionLoader::saveEditState(edits, folder))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveLargeEditState)->Unit(benchmark::kMillisecond);

void BM_DecodeLargeEditState(benchmark::State& state)
{
    // Encoded once up front; each pass decodes the same bytes, so encoding stays out of the
    // figure.
    const std::string bytes = *encodeEditState(largeEditState());
    for (auto _ : state) {
        auto decoded = decodeEditState(bytes);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeLargeEditState)->Unit(benchmark::kMillisecond);

// The opened one-hour session with a cut in the middle.
SessionInfo openedOneHourSession()
{
    // This folder is deleted when the function returns, so callers get only the loaded data and
    // must not expect the files behind it to exist.
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    writeFile(folder / "session.json", manifest());
    EditState edits = EditState::defaultState(kDuration);
    // The two regions leave out 1800 to 1810 s, keeping 3590 s. Events after the gap therefore
    // need a different shift from those before it, which a single region would not exercise.
    edits.regions = { TimeRegion { Uuid::random(), 0, 1800 }, TimeRegion { Uuid::random(), 1810, kDuration } };
    edits.keystrokeEvents = keystrokes();
    writeFile(folder / "edits.json", *encodeEditState(edits));
    return SessionLoader().loadSession(folder)->sessionInfo;
}

// The recorded cursor events moved onto the timeline through the regions.
void BM_TimelineCursorEvents(benchmark::State& state)
{
    const SessionInfo session = openedOneHourSession();
    for (auto _ : state) {
        auto events = session.editState.timelineCursorEvents(session.cursorEvents);
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_TimelineCursorEvents)->Unit(benchmark::kMillisecond);

// A copy of the opened session, as the preview's rebuild takes one.
void BM_CopySessionInfo(benchmark::State& state)
{
    const SessionInfo session = openedOneHourSession();
    for (auto _ : state) {
        // The copy is destroyed at the end of each pass, so the time covers freeing it as well as
        // making it.
        SessionInfo copy = session;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySessionInfo)->Unit(benchmark::kMillisecond);
} // namespace

// Expands to main, so it has to stay outside the unnamed namespace; it runs the benchmarks
// registered above.
BENCHMARK_MAIN();
