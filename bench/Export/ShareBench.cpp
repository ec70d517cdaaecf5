// The share against a local export, in one run: a 60 s 1080p session rendered
// at the "Upload Optimized" settings (1080p, standard quality, 30 fps) into a
// file of the user's, and shared to the loopback fake service and worker
// (render, parts streamed while it renders, the rest, part 1, completion).
// The frames are noise drawn by the test compositor, so that the encoder
// spends its whole bit rate and the parts really stream during the render;
// both runs draw the same frames. Target: share wall time at most 1.1 times
// the local export's (counter "share_over_local").
#include <chrono>

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Cloud/FakeAccountControl.h"
#include "Export/EffectsExporter.h"
#include "Export/ExportRunController.h"
#include "ExportRunTestSupport.h"
#include "Platform/System/Clock.h"
#include "Support/FakeHttpService.h"
#include "Timeline/SessionLoader.h"

namespace fs = std::filesystem;

namespace {
constexpr int kFrames = 60 * 30;

double runToEnd(ExportRunController& run, const std::function<void()>& start)
{
    const auto begin = std::chrono::steady_clock::now();
    start();
    while (run.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void ShareVersusLocalExport(benchmark::State& state)
{
    QTemporaryDir dir;
    const fs::path folder
        = exporttest::writeSession(fs::path(dir.path().toStdString()) / "session", 1920, 1080, kFrames);
    const SessionInfo session = SessionLoader().loadSession(folder)->sessionInfo;

    FakeHttpService service;
    exporttest::serveShare(service);
    FakeAccountControl account({ service.origin(), service.origin() });
    account.token = QByteArray("tok");
    account.setIsAuthenticated(true);

    auto control = std::make_shared<exporttest::CopyCompositorControl>();
    control->noise = true;
    ExportRunController::Services services;
    services.account = &account;
    services.origins = { service.origin(), service.origin() };
    services.timers = &TimerSource::system();
    services.clock = &Clock::system();
    auto compositor = exporttest::copyCompositor(control);
    services.makeExporter = [compositor](const SessionInfo& info) {
        return std::make_shared<EffectsExporter>(info, Clock::system(), nullptr, compositor);
    };
    ExportRunController run(services);
    ExportSettings settings;
    settings.resolution = ExportResolution::hd1080p;
    settings.quality = ExportQuality::standard;
    settings.frameRate = ExportFrameRate::fps30;
    const QString local = dir.filePath(QStringLiteral("recording.mp4"));
    const QString shareFile = QString::fromStdString((folder / EffectsExporter::kShareFileName).string());

    double localSeconds = 0;
    double shareSeconds = 0;
    for (auto _ : state) {
        localSeconds = runToEnd(run, [&] { run.performExport(session, settings, local); });
        if (run.exportState().kind != ExportState::Kind::completed)
            state.SkipWithError(run.exportState().message.toUtf8().constData());
        shareSeconds = runToEnd(run, [&] {
            run.performStreamingUpload(
                session, {}, QStringLiteral("Bench"), [settings] { return settings; }, shareFile);
        });
        if (run.exportState().kind != ExportState::Kind::shared)
            state.SkipWithError(run.exportState().message.toUtf8().constData());
        state.SetIterationTime(shareSeconds);
    }
    state.counters["local_s"] = localSeconds;
    state.counters["share_s"] = shareSeconds;
    state.counters["share_over_local"] = shareSeconds / localSeconds;
    state.counters["file_MB"] = double(fs::file_size(shareFile.toStdString())) / 1e6;
    state.counters["parts"] = double(service.requests("PUT", "/w/part").size());
}
BENCHMARK(ShareVersusLocalExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
