// The export run against the loopback fake service: a session folder written
// by the test, the fake service and its upload worker (under "/w"), a signed-in
// fake account, a manual clock for the uploader's monitor ticks and retry
// waits, and the exporter on the copying test compositor.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <QStringList>
#include <QTemporaryDir>

#include "Cloud/FakeAccountControl.h"
#include "Export/ExportRunController.h"
#include "ExportTestSupport.h"
#include "Platform/System/Analytics.h"
#include "Platform/System/Clock.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace exporttest {

inline const QByteArray kShareLink = "https://x.example/v/V1";

// A session of `frames` frames at 30 fps of `width` × `height`, kept whole.
std::filesystem::path writeSession(const std::filesystem::path& folder, int width, int height, int frames);

// Answers a whole share of video "V1" on `service`, its upload worker under
// "/w": create, parts, completion, thumbnail, and the aborts of a failed run.
void serveShare(FakeHttpService& service);

struct ShareFixture {
    explicit ShareFixture(int width = 240, int height = 160, int frames = 60);
    ~ShareFixture();

    FakeHttpService service;
    ManualClock clock;
    RecordingAnalytics analytics;
    TestHome home;
    QTemporaryDir dir;
    std::filesystem::path folder;
    std::shared_ptr<FakeAccountControl> account;
    std::shared_ptr<CopyCompositorControl> control = std::make_shared<CopyCompositorControl>();
    QStringList copied;
    std::vector<QStringList> sharedVideos; // id, url, folder
    std::unique_ptr<ExportRunController> run;
    std::weak_ptr<EffectsExporter> lastExporter; // the newest run's, to see that nothing keeps it

    ExportRunController::Services services();
    SessionInfo session() const;
    QString shareFile() const;
    // The hidden files that shares render into before the movie takes the
    // share file's name (what a share killed mid-way leaves).
    std::vector<std::filesystem::path> unfinishedShareFiles() const;
    // Starts a share of the whole session at `settings`.
    void share(ExportSettings settings = smallSettings());
    // Runs the event loop until the run has ended, moving the manual clock on
    // while the uploader waits for it.
    bool waitForEnd(int timeoutMs = 60000);
    std::vector<int> partNumbers() const;
    QByteArray reassembled() const;
    std::size_t count(const QByteArray& method, const QByteArray& path) const;
    bool aborted() const;

    static ExportSettings smallSettings();
};

} // namespace exporttest
