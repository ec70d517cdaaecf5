// Writes a synthetic recorded session (see RecordedSession.h):
//   norvella_bench_session <seconds> [folder]
// The folder defaults to /tmp/norvella-bench-session-<seconds>s; a complete
// session there is kept.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include "RecordedSession.h"

int main(int argc, char** argv)
{
    if (argc < 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: norvella_bench_session <seconds> [folder]\n");
        return 2;
    }
    // Text is drawn into the screen stem's page: fonts need a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = std::atoi(argv[1]);
    const auto folder = argc > 2 ? std::filesystem::path(argv[2]) : RecordedSession::standardFolder(seconds);
    if (const std::string failed = RecordedSession::make(folder, seconds); !failed.empty()) {
        std::fprintf(stderr, "the session could not be written: %s\n", failed.c_str());
        return 1;
    }
    std::printf("%s\n", folder.c_str());
    return 0;
}
