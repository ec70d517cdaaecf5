// The preview sounds' work per tick of playback on the one-hour session of
// bench/Model (200,000 cursor events, every 50th a click; 10,000 key
// presses): the click and key-sound scans of one 0.05 s tick and the sounds
// they start, with click indicators and key sounds on and a four-sound pack
// loaded. The output is the fake one, so what is measured is the main
// thread's own work at each tick (the mixing is SoundEffectMixerBench's).
#include <fstream>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Assets/AssetCatalogServices.h"
#include "Assets/SoundPackCatalog.h"
#include "ExportTestSupport.h"
#include "Model/EditStateEncoding.h"
#include "OneHourSession.h"
#include "Platform/Audio/FakeSoundEffectOutput.h"
#include "Platform/Media/FakePlayer.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/SettingsStore.h"
#include "QuietPlayerBench.h"
#include "Timeline/TimelinePlayer.h"

namespace {

void BM_SoundsPerTick(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    const std::filesystem::path pack = root / "data/sound-packs/1";
    std::filesystem::create_directories(pack);
    for (const char* name : { "key", "key2", "enter", "space" })
        exporttest::writeLevelWav(pack / (std::string(name) + ".wav"), 44100, 1, 0.03, 0.3);
    SettingsStore settings(dir.filePath("Norvella.conf"));
    SoundPackCatalog packs(AssetCatalogServices { &settings, dir.filePath("data"), {}, nullptr });

    const std::filesystem::path folder = root / "session";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "session.json", std::ios::binary) << OneHourSession::manifest();
    EditState edits = EditState::defaultState(OneHourSession::duration);
    edits.keystrokeEvents = OneHourSession::keystrokes();
    edits.keystrokeSoundsEnabled = true;
    edits.soundPackId = 1;
    std::ofstream(folder / "edits.json", std::ios::binary) << *encodeEditState(edits);

    TimelinePlayerServices services;
    services.builder = std::make_shared<AnsweringBuilder>();
    services.makePlayer = [] { return std::make_unique<FakePlayer>(); };
    services.soundPacks = &packs;
    services.makeSoundEffectOutput = [] { return std::make_unique<FakeSoundEffectOutput>(); };
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    services.notifications = &NotificationCenter::defaultCenter();
    TimelinePlayer player(std::move(services));
    QCoro::waitFor(player.loadSession(folder));
    player.waitForSaves();
    player.setShowClickIndicators(true);
    player.play();
    if (!player.isPlaying() || !player.keystrokeSoundPlayer()) {
        state.SkipWithError("the session did not load with its sounds");
        return;
    }

    // Ticks walk through the hour, so each finds the clicks and key presses
    // of its own stretch.
    double t = 0;
    for (auto _ : state) {
        player.playClickSounds(t, t + 0.05);
        player.playKeystrokeSounds(t, t + 0.05);
        t = t + 0.05 >= OneHourSession::duration ? 0 : t + 0.05;
    }
}
BENCHMARK(BM_SoundsPerTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runQuietPlayerBenchmarks(argc, argv);
}
