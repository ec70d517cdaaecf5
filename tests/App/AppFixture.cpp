/*
 * Builds the application on a private home and hands it the fakes through its environment.
 * Settings are prepared first, then the environment is filled and moved into the application,
 * which starts unless the options hold it back. Tests then act on the fixture's own members, which
 * the application uses by pointer.
 */
#include <QDir>
#include <QFile>

#include "App/EditorSceneContent.h"
#include "AppFixture.h"
#include "Assets/UserAssets.h"

AppFixture::AppFixture(Options options)
    : settings(std::make_unique<SettingsStore>(home.filePath(QStringLiteral(".config/Norvella/Norvella.conf"))))
{
    // Written before the application exists, so it finds the onboarding done from its first read.
    if (options.completedOnboarding)
        settings->setValue(NorvellaApp::kHasCompletedOnboardingKey, true);
    NorvellaApp::Environment env;
    // These are borrowed pointers: the fixture's members have to outlive the application.
    env.settings = settings.get();
    env.timers = &clock;
    env.clock = &clock;
    env.dialogs = dialogs;
    env.account = &account;
    // AppFixture::recorder() casts to FakeRecorder without a check and relies on this factory.
    env.makeRecorder = [](QObject* parent) -> RecorderControl* { return new FakeRecorder(parent); };
    env.updateFeed = options.updateFeed;
    env.network = &network;
    env.openExternalUrl = [this](const QUrl& url) { openedUrls.append(url); };
    env.terminate = [this] { ++terminations; };
    env.content = SceneContent::placeholders();
    if (options.realEditor) {
        env.assets = std::make_shared<UserAssets>(AssetCatalogServices {
            settings.get(), home.filePath(QStringLiteral(".local/share/Norvella")), {}, nullptr });
        EditorSceneContent::install(env, EditorSceneContent::standardSlots(env));
    }
    env.underTestHarness = options.underTestHarness;
    env.useSystemTray = false;
    application = std::make_unique<NorvellaApp>(std::move(env));
    if (options.start)
        application->start();
}

AppFixture::~AppFixture()
{
    // The application goes first, while everything it points to is still alive.
    application.reset();
}

QString AppFixture::makeSessionFolder(const QString& name, bool withManifest)
{
    const QString folder = QDir(home.path()).filePath(QStringLiteral("Videos/Norvella/") + name);
    QDir().mkpath(folder);
    if (withManifest) {
        QFile manifest(QDir(folder).filePath(QStringLiteral("session.json")));
        manifest.open(QIODevice::WriteOnly);
        manifest.write("{}");
    }
    return folder;
}
