// norvella-dev generate-mask <folder>: opens a session as the editor does and
// generates its "camera_mask.mov" from "camera.mov" with the OpenCV person
// segmenter, printing the progress; exits non-zero when it fails.
#include <cstdio>

#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include "DevCommand.h"
#include "Platform/Media/FakePlayer.h"
#include "Timeline/TimelinePlayer.h"

namespace {

// Waits for the load, turns away sessions that cannot or need not get a mask, then runs the
// player's own generation inside a local event loop. Exits with 0 also when the mask was there
// already, 1 on failure and 2 on bad usage.
int generateMask(const QStringList& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: norvella-dev generate-mask <folder>\n");
        return 2;
    }
    TimelinePlayerServices services = DevCommand::playerServices();
    services.makePlayer = [] { return std::make_unique<FakePlayer>(); }; // no preview on screen
    TimelinePlayer player(services);
    QCoro::waitFor(player.loadSession(args[0].toStdString()));
    if (!player.sessionInfo()) {
        std::fprintf(stderr, "generate-mask: no readable session.json in %s\n", qPrintable(args[0]));
        return 1;
    }
    if (DevCommand::refusedAsOpenElsewhere("generate-mask", player))
        return 1;
    if (!player.sessionInfo()->hasCamera) {
        std::fprintf(stderr, "generate-mask: the session has no camera recording\n");
        return 1;
    }
    if (player.sessionInfo()->hasCameraMask) {
        std::printf("the session has its camera mask already\n");
        return 0;
    }

    QEventLoop loop;
    // Both connections are made before generation starts, so that no early signal is missed. With
    // loop as their context they end when it is destroyed, which happens before the player goes.
    QObject::connect(&player, &TimelinePlayer::maskGenerationProgressChanged, &loop, [&] {
        std::printf("progress %.3f\n", player.maskGenerationProgress());
        std::fflush(stdout);
    });
    // The flag is tested because the signal tells of a change, not its direction; only the change
    // to not generating ends the wait.
    QObject::connect(&player, &TimelinePlayer::isMaskGeneratingChanged, &loop, [&] {
        if (!player.isMaskGenerating())
            loop.quit();
    });
    player.generateCameraMaskIfNeeded();
    // Entered only while generation is running: a quit() issued before exec() has no effect, so
    // the loop would otherwise wait for a signal that had already passed.
    if (player.isMaskGenerating())
        loop.exec();
    if (!player.sessionInfo()->hasCameraMask) {
        std::fprintf(stderr, "generate-mask: mask generation failed (see the log line above)\n");
        return 1;
    }
    std::printf("%s\n", (player.sessionInfo()->folderURL / "camera_mask.mov").c_str());
    return 0;
}

} // namespace

NORVELLA_DEV_COMMAND("generate-mask", "<folder>  write the session's camera_mask.mov", generateMask);
