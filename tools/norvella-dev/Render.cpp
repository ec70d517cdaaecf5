// norvella-dev render <folder> <timeline-seconds> <out.png> [--size WxH]
// [--click-indicators]: opens a session folder as the editor does and writes
// the frame its preview shows at a timeline time as a PNG: the editor's own
// composition and compositor settings (every look the session stores, the
// editor's starting choices for the rest), read through the composition
// reader and the GPU compositor. --click-indicators is the cursor page's
// switch, off when the editor opens; --size renders at another frame size.
#include <cmath>
#include <cstdio>

#include <QImage>
#include <QRegularExpression>

#include "DevCommand.h"
#include "EditorSession.h"
#include "Model/PlayedTime.h"
#include "Platform/Media/CompositionReader.h"
#include "Timeline/TimelinePlayer.h"

namespace {

// The status 2 is returned from here so that a caller can write "return usage()". It stands for a
// bad command line, while 1 stands for a run that failed later.
int usage()
{
    std::fprintf(
        stderr, "usage: norvella-dev render <folder> <timeline-seconds> <out.png> [--size WxH] [--click-indicators]\n");
    return 2;
}

// All arguments are checked before the session is opened, so a mistyped command costs no loading.
// The file is written last, once the reader has handed over a frame.
int render(const QStringList& args)
{
    QStringList positional;
    // Stays invalid unless --size is given; size.isValid() below relies on that to keep the
    // composition's own size.
    QSize size;
    bool clickIndicators = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // A --size that is the last argument fails this test and falls through to the "--" branch,
        // which prints the usage.
        if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QString value = args[++i];
            const auto match = QRegularExpression("^(\\d+)x(\\d+)$").match(value);
            size = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
            // One check covers three cases: text that does not match leaves a size of -1 x -1,
            // digits too large for an int convert to 0, and "0x720" matches but has no width.
            if (size.width() <= 0 || size.height() <= 0 || size.width() > 16384 || size.height() > 16384) {
                std::fprintf(stderr, "render: --size wants WxH in pixels, not %s\n", qPrintable(value));
                return 2;
            }
        } else if (args[i] == QLatin1String("--click-indicators")) {
            clickIndicators = true;
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            // Only a double dash marks an option, so "-1" lands here and gets the time message
            // further down instead of the usage.
            positional << args[i];
        }
    }
    if (positional.size() != 3)
        return usage();
    bool timeOk = false;
    const double timelineSeconds = positional[1].toDouble(&timeOk);
    if (!timeOk || !std::isfinite(timelineSeconds) || timelineSeconds < 0) {
        std::fprintf(
            stderr, "render: the timeline time must be a number of seconds, not %s\n", qPrintable(positional[1]));
        return 2;
    }

    const std::unique_ptr<TimelinePlayer> player = EditorSession::open(positional[0], "render", SessionAccess::reader);
    if (!player)
        return 1;
    if (!player->compositionResult()) {
        std::fprintf(stderr, "render: the session in %s has no picture to render\n", qPrintable(positional[0]));
        return 1;
    }
    player->setShowClickIndicators(clickIndicators);
    // The switch is set before the refresh, and the composition is read only after it, so that the
    // settings taken below are the refreshed ones.
    player->refreshCompositorSettings();

    const CompositionBuilder::CompositionResult& built = *player->compositionResult();
    // A copy, so that another render size does not alter the player's own result.
    VideoComposition video = built.videoComposition;
    if (size.isValid())
        video.renderSize = QSizeF(size);
    const double compositionSeconds = speedAdjustedTime(timelineSeconds, built.speedRanges);
    const MediaTime duration = built.composition.duration();
    // Both sides are composition time, not the time typed. The end itself is refused too: 5.0 s in
    // a composition of 5.0 s gives the error.
    if (compositionSeconds >= duration.seconds()) {
        std::fprintf(stderr, "render: %.3f s is past the end of the timeline (%.3f s played)\n", timelineSeconds,
            duration.seconds());
        return 1;
    }
    auto reader = CompositionReader::create(built.composition, video);
    if (!reader) {
        std::fprintf(stderr, "render: %s\n", reader.error().message.c_str());
        return 1;
    }
    auto frame = (*reader)->composedFrame(MediaTime::fromSeconds(compositionSeconds, 60000));
    if (!frame) {
        std::fprintf(stderr, "render: %s\n", frame.error().message.c_str());
        return 1;
    }
    // QImage only wraps the frame's pixels here, so the frame has to outlive the image.
    const QImage image(
        frame->data(), frame->width(), frame->height(), frame->bytesPerRow(), QImage::Format_ARGB32_Premultiplied);
    // The format is named, so the file is a PNG whatever extension the path has.
    if (!image.save(positional[2], "PNG")) {
        std::fprintf(stderr, "render: cannot write %s\n", qPrintable(positional[2]));
        return 1;
    }
    std::printf("%s: %dx%d at %.3f s (composition %.3f s)\n", qPrintable(positional[2]), image.width(), image.height(),
        timelineSeconds, compositionSeconds);
    return 0;
}

} // namespace

NORVELLA_DEV_COMMAND("render",
    "<folder> <timeline-seconds> <out.png> [--size WxH] [--click-indicators]  write the frame the editor's preview "
    "shows as PNG",
    render);
