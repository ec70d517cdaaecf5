// The application's entry point. Norvella runs once per user: a later launch
// hands its arguments (a "norvella:" sign-in callback, a session folder, or
// nothing, which brings the running instance forward) to the running process
// and exits at once, before it would need a display. "--help" and "--version"
// are answered here and need neither. The first launch makes sure its display
// answers before Qt's X11 platform would end the process without one.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStyle>
#include <QStyleFactory>

#include "App/AppStyle.h"
#include "App/LaunchArguments.h"
#include "App/NorvellaApp.h"
#include "App/UpdaterViewModel.h"
#include "Compositor/PreparedCanvasRenderer.h"
#include "Platform/Capture/DisplayServer.h"
#include "Platform/System/BrokenPipes.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/System/SingleInstance.h"
#include "Platform/System/TerminationSignals.h"
#include "Timeline/SessionPreload.h"

namespace {

// Whether Qt will open its X11 platform: unless "-platform" or
// QT_QPA_PLATFORM name another one (the offscreen one of tests, say).
bool needsX11Display(const QStringList& arguments)
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        if (arguments[i] == QLatin1String("-platform") || arguments[i] == QLatin1String("--platform"))
            platform = arguments[i + 1];
    }
    return platform.isEmpty() || platform.startsWith(QLatin1String("xcb"));
}

} // namespace

int main(int argc, char** argv)
{
    ignoreBrokenPipes();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    switch (LaunchArguments::answer(arguments)) {
    case LaunchArguments::Answer::help:
        std::fputs(qPrintable(LaunchArguments::usage()), stdout);
        return 0;
    case LaunchArguments::Answer::version:
        std::printf("norvella %s\n", qPrintable(UpdaterViewModel::currentVersion()));
        return 0;
    case LaunchArguments::Answer::run:
        break;
    }
    arguments = LaunchArguments::absolutized(arguments, QDir::currentPath());

    const QString runtime = SingleInstance::runtimeFolder();
    std::unique_ptr<QLockFile> primary = SingleInstance::tryBecomePrimary(runtime);
    if (!primary) {
        const auto forwarded = SingleInstance::forward(
            SingleInstance::socketPath(runtime), arguments, SingleInstance::kLaterLaunchWaitMs);
        if (forwarded)
            return 0;
        std::fprintf(stderr, "norvella: %s\n", qPrintable(SingleInstance::message(forwarded.error())));
        return 1;
    }

    // Held until Qt's platform has its own connection (DisplayServer::Connection).
    std::optional<DisplayServer::Connection> probe;
    if (needsX11Display(arguments)) {
        auto reached = DisplayServer::reach();
        if (!reached) {
            // No window will show what the arguments ask for: a path that is
            // not a session folder is told here.
            for (const QString& path : LaunchArguments::parse(arguments).paths)
                if (const auto invalid = LaunchArguments::whyNotASessionFolder(path))
                    std::fprintf(stderr, "%s\n", qPrintable(LaunchArguments::invalidFolderLine(path, *invalid)));
            std::fprintf(stderr, "norvella: %s\n", reached.error().message().c_str());
            return 1;
        }
        probe = std::move(*reached);
    }

    // A session folder to open is read while the application starts. When
    // every path named is one, their editors are the first windows shown; a
    // path that is not one gets its alert in front of the recorder window.
    const QStringList paths = LaunchArguments::parse(arguments).paths;
    bool opensOnlyFolders = !paths.isEmpty();
    for (const QString& path : paths) {
        if (!LaunchArguments::whyNotASessionFolder(path))
            SessionPreload::start(path.toStdString());
        else
            opensOnlyFolders = false;
    }

    // Ends last, once the editors have gone: an editor may have started
    // making its preview's renderer, which must not be under way at exit.
    const PreparedCanvasRenderer::MakingsEndedAtExit rendererMakingsEnded;
    QApplication app(argc, argv);
    probe.reset();
    // Over the style Qt chose for this desktop, only the menu separators change.
    QApplication::setStyle(new AppStyle(QStyleFactory::create(QApplication::style()->name())));
    NorvellaApp norvella(NorvellaApp::Environment::standard(SettingsStore::standard()));

    SingleInstanceServer server;
    QObject::connect(
        &server, &SingleInstanceServer::argumentsReceived, &norvella, [&norvella](const QStringList& received) {
            norvella.handleLaunchArguments(received, NorvellaApp::LaunchOrigin::laterLaunch);
        });
    if (!server.listen(SingleInstance::socketPath(runtime)))
        std::fprintf(stderr, "norvella: cannot listen for later launches\n");

    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &norvella,
        [&norvella] { norvella.requestQuit(NorvellaApp::QuitSource::terminationSignal); });

    norvella.start(
        opensOnlyFolders ? NorvellaApp::StartShowing::launchFolders : NorvellaApp::StartShowing::recorderWindow);
    // Once the recorder window has taken its final form (queued by its
    // showing, which makes the window anew): an alert for the arguments then
    // opens in front of it, not behind.
    QMetaObject::invokeMethod(
        &norvella,
        [&norvella, arguments] { norvella.handleLaunchArguments(arguments, NorvellaApp::LaunchOrigin::thisProcess); },
        Qt::QueuedConnection);
    // An alert of the start runs its own event loop before the
    // application's: a termination signal taken there ends only that loop,
    // and exec() would start afresh as if nothing had been asked.
    if (norvella.isTerminating())
        return 0;
    return QApplication::exec();
}
