// A started application on fakes: private home folders and settings file, a
// manual clock, a recorder, account and dialogs the test drives, and a count
// of terminations instead of leaving the event loop.
#pragma once

#include <memory>

#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include "App/NorvellaApp.h"
#include "AppFakes.h"
#include "Compositor/PreparedCanvasRenderer.h"
#include "Platform/System/Clock.h"
#include "Platform/System/SettingsStore.h"
#include "Support/TestHome.h"

struct AppFixture {
    struct Options {
        bool underTestHarness = true;
        // A returning user: the onboarding was completed in the settings.
        // Only the onboarding's own tests start as a new user.
        bool completedOnboarding = true;
        QUrl updateFeed;
        bool start = true;
        // The editor windows hold the real editor (real player and builder)
        // instead of placeholders.
        bool realEditor = false;
    };

    AppFixture()
        : AppFixture(Options {})
    {
    }
    explicit AppFixture(Options options);
    ~AppFixture();

    NorvellaApp& app() { return *application; }
    FakeRecorder& recorder() { return *static_cast<FakeRecorder*>(application->recorder()); }
    // A session folder under the private home, with "session.json" when asked.
    QString makeSessionFolder(const QString& name, bool withManifest = true);

    // Goes last: the program may end after this test, and no preview
    // renderer may be in the making then.
    PreparedCanvasRenderer::MakingsEndedAtExit rendererMakingsEnded;
    TestHome home;
    std::unique_ptr<SettingsStore> settings;
    ManualClock clock;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    FakeAccount account;
    QNetworkAccessManager network;
    QList<QUrl> openedUrls;
    int terminations = 0;
    std::unique_ptr<NorvellaApp> application;
};
