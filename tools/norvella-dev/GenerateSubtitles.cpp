// norvella-dev generate-subtitles <folder>: opens a session as the editor does,
// runs its subtitle generation (PocketSphinx on "mic.m4a", else
// "system_audio.m4a") and waits for its end, printing the progress and the
// number of subtitles written to "edits.json". Exits non-zero when it fails,
// and when it recognised no speech ("No speech found"; the subtitles there
// were stay, as in the editor).
#include <cstdio>

#include <QEventLoop>

#include "DevCommand.h"
#include "EditorSession.h"
#include "Timeline/TimelinePlayer.h"

namespace {

int generateSubtitles(const QStringList& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: norvella-dev generate-subtitles <folder>\n");
        return 2;
    }
    const std::unique_ptr<TimelinePlayer> opened
        = EditorSession::open(args[0], "generate-subtitles", SessionAccess::writer);
    if (!opened)
        return 1;
    TimelinePlayer& player = *opened;
    if (DevCommand::refusedAsOpenElsewhere("generate-subtitles", player))
        return 1;

    QEventLoop loop;
    QObject::connect(&player, &TimelinePlayer::subtitleGenerationProgressChanged, &loop, [&] {
        std::printf("progress %.3f\n", player.subtitleGenerationProgress());
        std::fflush(stdout);
    });
    QObject::connect(&player, &TimelinePlayer::isGeneratingSubtitlesChanged, &loop, [&] {
        if (!player.isGeneratingSubtitles())
            loop.quit();
    });
    player.generateSubtitles();
    if (!player.isGeneratingSubtitles()) {
        std::fprintf(stderr, "generate-subtitles: No audio track available for subtitle generation\n");
        return 1;
    }
    loop.exec();
    if (player.subtitleGenerationProgress() < 1.0) {
        std::fprintf(stderr, "generate-subtitles: subtitle generation failed (see the log line above)\n");
        return 1;
    }
    if (!player.waitForSaves() || !player.lastSaveError().isEmpty()) {
        std::fprintf(stderr, "generate-subtitles: %s\n", qPrintable(player.lastSaveError()));
        return 1;
    }
    if (player.subtitleGenerationServerUnavailable())
        std::fprintf(stderr,
            "generate-subtitles: on-device recognition found little in parts of the audio, and no server recognition "
            "is "
            "available here to try them again\n");
    if (player.subtitleGenerationFoundNoSpeech()) {
        std::fprintf(stderr, "generate-subtitles: No speech found\n");
        return 1;
    }
    std::printf("%zu subtitles\n", player.subtitles().size());
    return 0;
}

} // namespace

NORVELLA_DEV_COMMAND("generate-subtitles", "<folder>  subtitles from the session's speech", generateSubtitles);
