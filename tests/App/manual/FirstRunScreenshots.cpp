// Renders what a newcomer sees on a display without a window manager, as the
// X server shows the whole screen, to PNG files for review: the onboarding
// (light, dark, light again after a run-time switch, and after "Check Again"
// on the camera row), the recording bar that follows "Get Started" (and with
// Keystrokes switched on from its tile, light, dark, light again), "My
// Videos" (light, dark, light again), and two editor windows after a second
// recording's editor opened over the first. Clicks go through XTest. The
// machine's own cameras are used (none on a machine without one).
// Not a test: run it by hand under Xvfb with a private HOME:
//   HOME=$(mktemp -d) xvfb-run -s "-screen 0 1920x1080x24" build/tests/App/app_first_run_screenshots /tmp/shots
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "App/CloudSceneContent.h"
#include "App/EditorSceneContent.h"
#include "App/NorvellaApp.h"
#include "App/RecorderSceneContent.h"
#include "App/WidgetDialogPresenter.h"
#include "Assets/UserAssets.h"
#include "Auth/AuthManager.h"
#include "ManualAppEnvironment.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FakeSecretStore.h"
#include "Platform/System/SettingsStore.h"
#include "RecorderUI/InputButton.h"
#include "RecorderUI/OnboardingView.h"
#include "RecorderUI/RecordingBarView.h"
#include "RecorderUI/RecordingView.h"
#include "X11TestDriver.h"

namespace fs = std::filesystem;

namespace {

QDir g_out;

void settle(int ms = 500)
{
    QTest::qWait(ms);
}

void saveScreen(const QString& name)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(g_out.filePath(name + QStringLiteral(".png")));
    std::printf("%s\n", qPrintable(name));
}

void clickWithXTest(X11TestDriver& x11, QWidget* widget)
{
    x11.movePointer(widget->mapToGlobal(widget->rect().center()));
    x11.settleQt();
    x11.click(1);
    x11.sync();
    settle();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_first_run_screenshots <output folder>\n");
        return 2;
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1]));
    g_out.mkpath(QStringLiteral("."));
    X11TestDriver x11;
    if (!x11.ok()) {
        std::fprintf(stderr, "app_first_run_screenshots: no X display with XTest\n");
        return 1;
    }
    x11.movePointer(QPoint(420, 300));

    ManualAppEnvironment manual;
    SettingsStore& settings = manual.settings;
    QNetworkAccessManager& network = manual.network;
    NorvellaApp::Environment& env = manual.env;
    env.assets = std::make_shared<UserAssets>(
        AssetCatalogServices { &settings, manual.scratch.filePath(QStringLiteral("assets")), {}, nullptr });
    // A first run: the onboarding comes first.
    env.underTestHarness = false;
    CloudSceneContent::install(env, network);
    RecorderSceneContent::install(env);
    EditorSceneContent::install(env, EditorSceneContent::standardSlots(env));
    NorvellaApp app(std::move(env));
    app.start();
    settle(1500);

    const auto eachAppearance = [&](const QString& name) {
        for (const char* appearance : { "light", "dark", "light-again" }) {
            const QString value = QString::fromLatin1(appearance).startsWith(QStringLiteral("light"))
                ? QStringLiteral("light")
                : QStringLiteral("dark");
            settings.setValue(QStringLiteral("appearancePreference"), value);
            settle();
            saveScreen(name + u'-' + QLatin1String(appearance));
        }
    };

    AppWindow* recorderWindow = app.recorderWindow();
    auto* onboarding = qobject_cast<OnboardingView*>(recorderWindow->content());
    if (!onboarding) {
        std::fprintf(stderr, "app_first_run_screenshots: the onboarding is not shown\n");
        return 1;
    }
    eachAppearance(QStringLiteral("onboarding"));
    if (QPushButton* check = onboarding->rowButton(OnboardingView::kCameraRow)) {
        clickWithXTest(x11, check);
        saveScreen(QStringLiteral("onboarding-camera-checked-again"));
    }
    clickWithXTest(x11, onboarding->getStartedButton());
    settle(1000);
    saveScreen(QStringLiteral("bar-after-onboarding"));
    // Keystrokes switched on from its tile: the tile shows no warning, as
    // there is nothing to grant.
    if (auto* bar = qobject_cast<RecordingView*>(recorderWindow->content())) {
        clickWithXTest(x11, bar->bar()->keystrokesButton());
        eachAppearance(QStringLiteral("bar-keystrokes-on"));
    }

    app.openMyVideosWindow();
    settle(1000);
    eachAppearance(QStringLiteral("my-videos"));
    app.myVideosWindow()->close();
    settle();

    // Two sessions; the first is open in its editor when the second
    // recording is stopped and its editor opens.
    const fs::path videos = fs::path(QDir::homePath().toStdString()) / "Videos" / "Norvella";
    for (const char* name : { "Older recording", "Newer recording" }) {
        fs::create_directories(videos);
        fs::copy(fs::path(NORVELLA_SOURCE_DIR) / "tests/Timeline/fixtures/session-basic", videos / name,
            fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    app.openEditorWindow(QUrl::fromLocalFile(QString::fromStdString((videos / "Older recording").string())));
    settle(2000);
    app.newRecording();
    settle(1000);
    saveScreen(QStringLiteral("editor-and-recorder"));
    app.openCompletedSession(QUrl::fromLocalFile(QString::fromStdString((videos / "Newer recording").string())));
    settle(2500);
    saveScreen(QStringLiteral("editors-after-stop"));
    std::printf("saved to %s\n", qPrintable(g_out.absolutePath()));
    return 0;
}
