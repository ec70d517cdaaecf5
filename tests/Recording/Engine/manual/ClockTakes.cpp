// Measures, by hand, where a drifting microphone's markers land: one take of
// "norvella-dev record" per run, printed as one line. Run under
// scripts/with-test-services.sh:
//   recording_clock_takes [--ratio 1.002] [--step-at 20 --ratio-after 0.988] [--seconds 60] [--late 0]
//                         [--busy 0] [--echo] [--tool path]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>

#include "ClockTake.h"

// The exit status is 2 for a bad command line, 1 for a take that failed and 0 otherwise. The
// measured figures are only printed, not judged, so a 0 says nothing about how far the markers
// drifted.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ClockTake take;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value matches only when another argument follows it. A trailing
        // "--ratio" therefore falls through to the usage message instead of reading past the end
        // of argv.
        const bool value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--ratio") && value)
            take.clockRatio = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--step-at") && value)
            take.stepSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--ratio-after") && value)
            take.ratioAfterStep = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && value)
            take.soundSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--late") && value)
            take.lateStartSeconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--busy") && value)
            take.busyLoops = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--echo"))
            take.echoCancellation = true;
        else if (!std::strcmp(argv[i], "--tool") && value)
            take.tool = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr,
                "usage: %s [--ratio r] [--step-at s --ratio-after r] [--seconds s] [--late s] [--busy n] [--echo] "
                "[--tool path]\n",
                argv[0]);
            return 2;
        }
    }
    // The take starts after the whole command line is read, so options may come in any order and
    // the last of a repeated option wins.
    const ClockTakeResult result = runClockTake(take);
    // Ratios are shown as a deviation from a true clock: 1.002 prints as +0.20 % and 0.988 as
    // -1.20 %.
    std::printf("clock %+.2f %%", (take.clockRatio - 1) * 100);
    if (take.stepSeconds > 0)
        std::printf(" then %+.2f %% from %.0f s", (take.ratioAfterStep - 1) * 100, take.stepSeconds);
    std::printf(", %.0f s after %.0f s, %d busy loops%s: ", take.soundSeconds, take.lateStartSeconds, take.busyLoops,
        take.echoCancellation ? ", echo cancelled" : "");
    // The settings above were printed without a newline, so a failure or the description ends that
    // same line and stays next to the settings that led to it.
    if (!result.failure.empty()) {
        std::printf("failed: %s\n", result.failure.c_str());
        return 1;
    }
    std::printf("%s\n", describe(result).c_str());
    // What the stop said of the clock, and what "session.json" keeps of it.
    if (const size_t told = result.toolSaid.find("The clock of"); told != std::string::npos)
        std::printf("  said: %s\n", result.toolSaid.substr(told, result.toolSaid.find('\n', told) - told).c_str());
    else
        std::printf("  said nothing of the clock\n");
    const Json& mic = result.manifest["sources"]["mic"];
    // The key may be absent from the manifest, so it is looked up first and its absence is printed
    // in words.
    std::printf("  session.json: %s\n",
        mic.contains("clock_out_of_reach") ? mic["clock_out_of_reach"].dump().c_str() : "no clock_out_of_reach");
    std::fflush(stdout);
    return 0;
}
