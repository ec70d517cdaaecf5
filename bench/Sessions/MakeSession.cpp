// Writes a synthetic recorded session (see RecordedSession.h):
//   norvella_bench_session <seconds> [--cut] [folder]
// The folder defaults to /tmp/norvella-bench-session-<seconds>s (with --cut,
// the cut session in /tmp/norvella-bench-session-<seconds>s-cut, beside the
// recorded one it links to); a complete session there is kept.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include "RecordedSession.h"

int main(int argc, char** argv)
{
    if (argc < 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: norvella_bench_session <seconds> [--cut] [folder]\n");
        return 2;
    }
    // Text is drawn into the screen stem's page: fonts need a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = std::atoi(argv[1]);
    const bool cut = argc > 2 && std::string(argv[2]) == "--cut";
    const int folderArgument = cut ? 3 : 2;
    const auto folder = argc > folderArgument ? std::filesystem::path(argv[folderArgument])
        : cut                                 ? RecordedSession::cutFolder(seconds)
                                              : RecordedSession::standardFolder(seconds);
    const std::string failed = cut ? RecordedSession::makeCut(folder, seconds) : RecordedSession::make(folder, seconds);
    if (!failed.empty()) {
        std::fprintf(stderr, "the session could not be written: %s\n", failed.c_str());
        return 1;
    }
    std::printf("%s\n", folder.c_str());
    return 0;
}
