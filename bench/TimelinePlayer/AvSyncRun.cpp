// A long A/V sync run by hand: a flash and a beep every second for the given
// number of seconds (default 60), played through a private null sink of the
// running PulseAudio daemon; prints the picture-after-sound offset of every
// second and their spread.
//
// Under load, as a busy machine starves the player and the sound server:
//   for i in 1 2 3 4 5 6; do taskset -c 0,1 sh -c 'while :; do :; done' & done
//   taskset -c 0,1 scripts/with-test-services.sh build/bench/timeline_player_av_sync_run 60
// (then end those six loops by their ids).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/PlayerSurface.h"
#include "PlayerTestSupport.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
    QTemporaryDir dir;
    const std::string movie = dir.filePath("flash.mov").toStdString();
    const std::string beeps = dir.filePath("beeps.m4a").toStdString();
    if (!writeFlashMovie(movie, 1280, 720, 60, seconds).empty() || !writeBeeps(beeps, seconds).empty()) {
        std::fprintf(stderr, "could not write the session\n");
        return 1;
    }
    PrivateNullSink sink("norvella_av_sync_run");
    if (!sink.valid()) {
        std::fprintf(stderr, "no PulseAudio daemon\n");
        return 1;
    }
    CompositionPlayer player([name = sink.name()] { return std::make_unique<PulseAudioPlaybackOutput>(name); });
    player.waitForAudioOutput(5);
    PlayerSurface surface(&player);
    auto item = makeItem(movie, beeps, 60, std::make_shared<CopyingCompositorStats>());
    player.replaceCurrentItem(item);
    QDeadlineTimer deadline(5000);
    while (surface.presentedFrameCount() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::vector<SyncMark> marks = measureSync(player, surface, item, sink.name());
    std::vector<double> offsets;
    for (const SyncMark& mark : marks) {
        if (mark.second == 0)
            continue;
        const double ms = (mark.frameHost - mark.beepHost) * 1000;
        offsets.push_back(ms);
        std::printf("second %3d: picture %+6.1f ms after sound (the player expected the sound %+6.1f ms from it)\n",
            mark.second, ms, (mark.beepScheduledHost - mark.beepHost) * 1000);
    }
    if (offsets.empty())
        return 1;
    double sum = 0, largest = 0;
    int withinFrame = 0;
    for (double ms : offsets) {
        sum += ms;
        largest = std::max(largest, std::abs(ms));
        withinFrame += std::abs(ms) <= 1000.0 / 60 ? 1 : 0;
    }
    std::sort(offsets.begin(), offsets.end());
    std::printf("%zu of %d seconds measured; offset min %+.1f median %+.1f mean %+.1f max %+.1f ms, "
                "largest |offset| %.1f ms, %d within one frame; late frames %lld\n",
        offsets.size(), seconds - 1, offsets.front(), offsets[offsets.size() / 2], sum / double(offsets.size()),
        offsets.back(), largest, withinFrame, static_cast<long long>(player.statistics().lateFrames));
    return 0;
}
