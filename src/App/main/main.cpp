// The application's entry point. Norvella runs once per user: a later launch
// hands its arguments (a "norvella:" sign-in callback, a session folder, or
// nothing, which brings the running instance forward) to the running process
// and exits at once, before it would need a display. "--help" and "--version"
// are answered here and need neither.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStyle>
#include <QStyleFactory>

#include "App/AppStyle.h"
#include "App/LaunchArguments.h"
#include "App/NorvellaApp.h"
#include "App/UpdaterViewModel.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/System/SingleInstance.h"
#include "Platform/System/TerminationSignals.h"

int main(int argc, char** argv)
{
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
        const auto forwarded = SingleInstance::forward(SingleInstance::socketPath(runtime), arguments, 3000);
        if (forwarded)
            return 0;
        std::fprintf(stderr, "norvella: %s\n", qPrintable(SingleInstance::message(forwarded.error())));
        return 1;
    }

    QApplication app(argc, argv);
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

    norvella.start();
    norvella.handleLaunchArguments(arguments, NorvellaApp::LaunchOrigin::thisProcess);
    // An alert of the start or of the arguments runs its own event loop
    // before the application's: a termination signal taken there ends only
    // that loop, and exec() would start afresh as if nothing had been asked.
    if (norvella.isTerminating())
        return 0;
    return QApplication::exec();
}
