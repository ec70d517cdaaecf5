// Opening and saving a long session: loading a one-hour recording (about
// 200,000 cursor events and 10,000 keystrokes) and saving an edit document
// with 10,000 keystrokes and 2,000 word-timed subtitles.
#include <fstream>
#include <random>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Model/EditStateCoding.h"
#include "Model/KeystrokeEvent.h"
#include "Timeline/SessionLoader.h"

namespace {
constexpr double kDuration = 3600;
constexpr int kCursorEvents = 200'000;
constexpr int kKeystrokes = 10'000;
constexpr int kSubtitles = 2'000;

std::vector<KeystrokeEvent> keystrokes()
{
    std::mt19937 random(7);
    std::vector<KeystrokeEvent> events;
    for (int i = 0; i < kKeystrokes; ++i) {
        KeystrokeEvent event;
        event.sourceTime = std::round(kDuration * i / kKeystrokes * 1000) / 1000;
        event.keyCode = static_cast<std::uint16_t>(random() % 128);
        event.keyType = i % 20 == 0 ? "enter" : "key";
        event.displayString = i % 7 == 0 ? "Cmd+Shift+K" : "K";
        if (i % 7 == 0)
            event.modifiers = "cmd+shift";
        event.velocity = 0.1 + (random() % 900) / 1000.0;
        events.push_back(std::move(event));
    }
    return events;
}

std::string manifest()
{
    std::mt19937 random(3);
    Json json = Json::object();
    json["version"] = 1;
    json["duration_seconds"] = kDuration;
    json["sources"] = Json::parse(R"({"screen": {"enabled": true, "width": 2880, "height": 1800},
        "system_audio": {"enabled": true}, "mic": {"enabled": true},
        "camera": {"enabled": true, "width": 1280, "height": 720, "pip_corner": "bottom_right"}})");
    Json cursors = Json::array();
    for (int i = 0; i < kCursorEvents; ++i) {
        Json event = { { "type", i % 50 == 0 ? "click" : "move" },
            { "t", std::round(kDuration * i / kCursorEvents * 1000) / 1000 },
            { "x", static_cast<int>(random() % 2880) }, { "y", static_cast<int>(random() % 1800) },
            { "cursorType", "arrow" } };
        if (i % 50 == 0)
            event["button"] = "left";
        cursors.push_back(std::move(event));
    }
    json["cursor_events"] = std::move(cursors);
    Json keys = Json::array();
    for (const KeystrokeEvent& event : keystrokes())
        keys.push_back(keystrokeManifestEntry(event));
    json["keystroke_events"] = std::move(keys);
    Json camera = Json::array();
    for (int drag = 0; drag < 50; ++drag)
        for (int sample = 0; sample < 20; ++sample)
            camera.push_back({ { "t", drag * 70.0 + sample * 0.05 }, { "x", 0.5 }, { "y", 0.5 } });
    json["camera_pip_events"] = std::move(camera);
    return json.dump(2);
}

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
    std::ofstream(path, std::ios::binary) << bytes;
}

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
        if (!result || result->sessionInfo.cursorEvents.size() < kCursorEvents * 9 / 10)
            state.SkipWithError("session did not load");
        benchmark::DoNotOptimize(result);
    }
    state.counters["manifest_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_LoadOneHourSession)->Unit(benchmark::kMillisecond);

void BM_EncodeLargeEditState(benchmark::State& state)
{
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
        if (!SessionLoader::saveEditState(edits, folder))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveLargeEditState)->Unit(benchmark::kMillisecond);

void BM_DecodeLargeEditState(benchmark::State& state)
{
    const std::string bytes = *encodeEditState(largeEditState());
    for (auto _ : state) {
        auto decoded = decodeEditState(bytes);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeLargeEditState)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
