// The waveform levels of a one-hour 48 kHz stereo AAC stem beside a plain
// single-threaded decode of the same file by ffmpeg: the time of each and how
// much the resident memory grew while the levels were read. Made at start-up
// (ffmpeg encodes the stem, about a minute).
//   build/bench/timeline_waveform_bench [seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>

#include <QTemporaryDir>

#include "Timeline/WaveformLevels.h"

namespace {
long peakResidentKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3600;
    QTemporaryDir dir;
    const std::string stem = dir.filePath(QStringLiteral("system_audio.m4a")).toStdString();
    const std::string make = "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:sample_rate=48000:duration="
        + std::to_string(seconds) + " -ac 2 -c:a aac '" + stem + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "could not make the stem\n");
        return 1;
    }
    const double decode = secondsOf([&] {
        const std::string command = "ffmpeg -loglevel error -threads 1 -i '" + stem + "' -f null -";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not decode the stem\n");
    });
    const long before = peakResidentKb();
    std::size_t count = 0;
    const double levels = secondsOf([&] {
        auto result = extractWaveformLevels(stem, 500);
        count = result && *result ? (*result)->size() : 0;
    });
    const long grown = peakResidentKb() - before;
    std::printf("%d s stereo AAC: ffmpeg -threads 1 decode %.2f s; levels (%zu) %.2f s = %.2fx; peak resident "
                "memory grew by %.1f MB\n",
        seconds, decode, count, levels, levels / decode, double(grown) / 1024);
    return 0;
}
