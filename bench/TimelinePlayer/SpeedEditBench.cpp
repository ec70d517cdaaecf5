// A speed edit on the one-hour session of bench/Model, with small stems
// (screen and camera 2 fps at 320 x 200 and 160 x 90, an hour of silent
// system audio and microphone), played by the real preview player and
// builder: the time from the edit until the rebuilt composition is the
// player's item and its first frame is on the surface. Speed ranges change
// the composition's time axis, so every such edit rebuilds it.
//
// The stems are written once with ffmpeg into /tmp/norvella-speed-edit-bench
// (delete it to write them again). Run with the services wrapper so the
// player's sound has a server:
//   scripts/with-test-services.sh build/bench/timeline_speed_edit_bench
// The machine is shared: compare builds within one run of each.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Assets/UserAssets.h"
#include "Model/EditStateEncoding.h"
#include "OneHourSession.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerSurface.h"
#include "Platform/System/SettingsStore.h"
#include "Timeline/TimelinePlayer.h"
#include "Timeline/TimelinePlayerServices.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFolder = "/tmp/norvella-speed-edit-bench";

bool ffmpeg(const QStringList& input, const QStringList& output, const fs::path& file)
{
    if (fs::exists(file))
        return true;
    const QString duration = QString::number(OneHourSession::duration);
    QStringList arguments { "-v", "error", "-y" };
    arguments << input << "-t" << duration << output << QString::fromStdString(file.string());
    return QProcess::execute("ffmpeg", arguments) == 0;
}

bool writeSession()
{
    fs::create_directories(kFolder);
    std::ofstream(kFolder / "session.json", std::ios::binary) << OneHourSession::manifest();
    EditState edits = EditState::defaultState(OneHourSession::duration);
    edits.keystrokeEvents = OneHourSession::keystrokes();
    std::ofstream(kFolder / "edits.json", std::ios::binary) << *encodeEditState(edits);
    const QStringList video { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "60" };
    const QStringList audio { "-c:a", "aac", "-b:a", "32k" };
    return ffmpeg({ "-f", "lavfi", "-i", "color=c=gray:s=320x200:r=2" }, video, kFolder / "screen.mov")
        && ffmpeg({ "-f", "lavfi", "-i", "color=c=teal:s=160x90:r=2" }, video, kFolder / "camera.mov")
        && ffmpeg({ "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo" }, audio, kFolder / "system_audio.m4a")
        && ffmpeg({ "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono" }, audio, kFolder / "mic.m4a");
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Alternates the speed of one range between 2× and 1.5×; each edit is timed
// until the new item's first frame is shown.
void BM_SpeedEditUntilPlaying(benchmark::State& state)
{
    if (!writeSession()) {
        state.SkipWithError("ffmpeg could not write the stems");
        return;
    }
    // The presets and catalogs of a scratch folder: the bench stores nothing.
    QTemporaryDir scratch;
    SettingsStore settings(scratch.filePath(QStringLiteral("Norvella.conf")));
    UserAssets assets(AssetCatalogServices { &settings, scratch.path(), {}, nullptr });
    TimelinePlayer player(TimelinePlayerServices::system(assets));
    QCoro::waitFor(player.loadSession(kFolder));
    PlayerSurface* surface = player.playerLayer();
    if (!player.isLoaded() || !surface || !spinUntil([&] { return !player.isRebuilding(); })) {
        state.SkipWithError("the session did not load");
        return;
    }
    player.addSpeedRange(600, 60, 2);
    const Uuid id = player.speedRanges().at(0).id;
    player.waitForSaves();
    if (!spinUntil([&] { return !player.isRebuilding(); })) {
        state.SkipWithError("the first rebuild did not end");
        return;
    }
    int frames = 0;
    QObject::connect(surface, &PlayerSurface::frameChanged, surface, [&frames] { ++frames; });
    int i = 0;
    for (auto _ : state) {
        const auto before = player.videoPlayer()->currentItem();
        const auto start = std::chrono::steady_clock::now();
        player.setSpeedRangeSpeed(id, ++i % 2 ? 1.5 : 2.0);
        bool replaced = spinUntil([&] { return player.videoPlayer()->currentItem() != before; });
        const int shownBefore = frames;
        replaced = replaced && spinUntil([&] { return frames > shownBefore; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!replaced) {
            state.SkipWithError("the rebuilt item never played");
            return;
        }
        player.waitForSaves();
    }
    player.tearDown();
}
BENCHMARK(BM_SpeedEditUntilPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("digital.zarne.norvella.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
