// Renders the onboarding over a recording controller with faked services to
// PNG files for review: with the display out of reach (before and after
// "Check Again"), with it reachable and no camera, and with the camera and
// sound card refused to this user (before and after "Check Again"), in the
// light and dark appearance and in light again after a run-time switch. Not a
// test: run it by hand with an output folder.
//   QT_QPA_PLATFORM=offscreen build/tests/RecorderUI/recorderui_onboarding_screenshots /tmp/shots
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Theme.h"
#include "RecorderUI/OnboardingSetUp.h"
#include "Support/ScreenshotBackdrop.h"
#include "Support/TestHome.h"

namespace {

void save(QWidget* widget, const QString& path, bool dark)
{
    const QPixmap grabbed = widget->grab();
    QImage out = screenshotBackdrop(grabbed.size() / grabbed.devicePixelRatio() + QSize(60, 60), dark);
    QPainter p(&out);
    p.fillRect(
        QRect(QPoint(30, 30), grabbed.size() / grabbed.devicePixelRatio()), widget->palette().color(QPalette::Window));
    p.drawPixmap(30, 30, grabbed);
    p.end();
    out.save(path);
}

// The view in light, dark and light again after a run-time switch, as
// "<prefix>-light.png", "<prefix>-dark.png" and "<prefix>-light-again.png".
void saveEachAppearance(QWidget* view, const QString& prefix)
{
    for (const char* appearance : { "light", "dark", "light-again" }) {
        const bool dark = QByteArray(appearance) == "dark";
        Theme::apply(dark ? Appearance::dark : Appearance::light);
        QCoreApplication::processEvents();
        save(view, prefix + u'-' + QLatin1String(appearance) + QStringLiteral(".png"), dark);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Fonts::registerBundledFonts();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("onboarding-screenshots");
    QDir().mkpath(folder);
    for (const bool reachable : { false, true }) {
        TestHome home;
        Theme::apply(Appearance::light);
        OnboardingSetUp setUp(home.path(),
            { .displayReachable = reachable,
                .readsKeystrokes = false,
                .camera = CaptureDeviceAccess { CaptureDeviceAccess::State::noneConnected, {} } });
        OnboardingView& view = *setUp.view;
        view.show();
        QCoreApplication::processEvents();
        const QString state
            = reachable ? QStringLiteral("/onboarding-reachable") : QStringLiteral("/onboarding-unreachable");
        saveEachAppearance(&view, folder + state);
        if (!reachable) {
            view.checkDisplayAgain();
            QCoreApplication::processEvents();
            save(&view, folder + QStringLiteral("/onboarding-unreachable-checked-again.png"), false);
        }
    }

    // A machine whose camera and sound card nodes this user may not open: the
    // rows say which group Linux needs, as the system's own check words it.
    {
        TestHome home;
        Theme::apply(Appearance::light);
        OnboardingSetUp setUp(home.path(), { .devicesRefusedToThisUser = true });
        OnboardingView& view = *setUp.view;
        view.show();
        QCoreApplication::processEvents();
        saveEachAppearance(&view, folder + QStringLiteral("/onboarding-refused"));
        view.checkCameraAgain();
        QCoreApplication::processEvents();
        save(&view, folder + QStringLiteral("/onboarding-refused-checked-again.png"), false);
    }
    return 0;
}
