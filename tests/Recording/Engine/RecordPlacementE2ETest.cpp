// End to end through the real sound server: a pipe source as the default
// source, fed as a troubled microphone delivers (stalling then flooding,
// dropping out, in tiny bursts on a busy machine, from before the take), and
// "norvella-dev record" recording it. The microphone's sound lands in
// "mic.m4a" where it was heard: a marker in the tone sits where it was fed,
// sound that came late fills its place, and only sound that never came is
// silence.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include "ManifestFile.h"
#include "Platform/Media/MediaAsset.h"
#include "RecordE2ESupport.h"
#include "Support/DecodedAudio.h"
#include "Support/PipeSource.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kind = PipeSourceFeeder::Kind;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// What the feeder's steps put at each moment of the schedule, from the
// first step's start: tone heard (delivered in time or later), or silence
// (a marker, a dropout).
struct Span {
    double from;
    double to;
    bool tone;
};

// Every whole 100 ms window of the stem, from `from` to the stem's end, whose
// moment on the schedule (`scheduleAt` + time from `from`) lies in a span is
// checked against it, and so are each span's first and last 100 ms (20 ms in
// from its edges, where sound that lies late or early shows): returns the
// windows with tone that are silent, and those with silence that are loud,
// reporting the first few.
struct WindowCheck {
    int toneWindows = 0;
    int silentToneWindows = 0;
    int loudSilentWindows = 0;
};
WindowCheck checkWindows(const MicStem& stem, double from, const std::vector<Span>& spans, double until)
{
    std::vector<double> windows;
    for (double at = from; at + 0.1 <= std::min(until, stem.length()); at += 0.1)
        windows.push_back(at);
    for (const Span& span : spans)
        if (span.to - span.from >= 0.14) {
            windows.push_back(from + span.from + 0.02);
            windows.push_back(from + span.to - 0.12);
        }
    WindowCheck check;
    for (const double at : windows) {
        if (at + 0.1 > std::min(until, stem.length()))
            continue;
        const double scheduled = at - from;
        const auto span = std::ranges::find_if(spans,
            [&](const Span& s) { return scheduled >= s.from + 0.02 - 1e-9 && scheduled + 0.1 <= s.to - 0.02 + 1e-9; });
        if (span == spans.end())
            continue;
        const bool loud = stem.rms(at, at + 0.1) >= 0.01;
        if (span->tone) {
            ++check.toneWindows;
            if (!loud && ++check.silentToneWindows <= 5)
                ADD_FAILURE() << "silent 100 ms at " << at << " s of the stem, fed with tone";
        } else if (loud && ++check.loudSilentWindows <= 5) {
            ADD_FAILURE() << "loud 100 ms at " << at << " s of the stem, where nothing was heard";
        }
    }
    return check;
}

struct TroubledTake {
    const char* name;
    std::vector<PipeSourceFeeder::Step> steps; // fed from going live; the last one until the end
    size_t markerStep; // the silent marker, whose place is checked
    double recordSeconds;
    bool echoCancellation;
};

// Each step's span on the schedule, from the first step's start; the last,
// open-ended one until `until`.
std::vector<Span> spansOf(
    const PipeSourceFeeder& feeder, const std::vector<PipeSourceFeeder::Step>& steps, double until)
{
    std::vector<Span> spans;
    const Clock::time_point start = *feeder.stepStart(0);
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::optional<Clock::time_point> begins = feeder.stepStart(i);
        if (!begins)
            break;
        const double from = seconds(*begins - start);
        const double to = steps[i].seconds ? from + *steps[i].seconds : until;
        // A flood is the stall's sound, already counted in the stall's span.
        if (steps[i].kind != Kind::Flood)
            spans.push_back({ from, to, steps[i].kind != Kind::Silence && steps[i].kind != Kind::Dropout });
    }
    return spans;
}

} // namespace

class RecordTroubledMicrophoneE2ETest : public ::testing::TestWithParam<TroubledTake> { };

// Fed from going live: the tone's first sound marks where the schedule
// begins in the stem, and everything after it lies as it was heard.
TEST_P(RecordTroubledMicrophoneE2ETest, TheSoundLiesWhereItWasHeard)
{
    const TroubledTake& take = GetParam();
    TestHome home;
    PipeSource source("troubled");
    ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
    ASSERT_TRUE(source.makeDefault());
    QStringList args { "--seconds", QString::number(take.recordSeconds) };
    if (take.echoCancellation)
        args << "--echo-cancellation";
    QProcess process;
    const QString folder = startRecording(process, args);
    ASSERT_FALSE(folder.isEmpty());
    std::optional<PipeSourceFeeder> feeder;
    feeder.emplace(source, take.steps);
    ASSERT_TRUE(process.waitForFinished(60000));
    const Clock::time_point stopped = Clock::now();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    if (take.echoCancellation) {
        EXPECT_EQ(readManifestFile(folder.toStdString())["sources"]["mic"].value("echo_cancellation", false), true);
    }
    ASSERT_TRUE(feeder->stepStart(take.markerStep)) << "the recording ended before the marker was fed";
    const std::vector<Span> spans = spansOf(*feeder, take.steps, seconds(stopped - *feeder->stepStart(0)));
    const double markerScheduled = seconds(*feeder->stepStart(take.markerStep) - *feeder->stepStart(0));
    const double lateFeeding = feeder->latestSeconds();
    feeder.reset();

    const MicStem stem = readMicStem(folder);
    const std::optional<double> onset = stem.onset();
    ASSERT_TRUE(onset) << "no tone in mic.m4a";
    const std::optional<double> marker = stem.markerNear(*onset + markerScheduled);
    ASSERT_TRUE(marker) << "no marker in mic.m4a";
    const double off = *marker - (*onset + markerScheduled);
    EXPECT_NEAR(off, 0, 0.05) << "the marker, fed " << markerScheduled << " s after the first tone, lies " << off
                              << " s from there";
    // The stop keeps what was delivered before it: the stem runs on to the
    // screen's end, with tone to its last whole window.
    const double screenSeconds = stemSeconds(folder, "screen.mov");
    EXPECT_NEAR(stem.length(), screenSeconds, 0.05);
    const WindowCheck windows = checkWindows(stem, *onset, spans, stem.length());
    EXPECT_EQ(windows.silentToneWindows, 0) << "of " << windows.toneWindows << " windows fed with tone";
    EXPECT_EQ(windows.loudSilentWindows, 0);
    std::printf("%s: marker %+.0f ms from its place; %d of %d windows fed with tone silent; mic.m4a %.3f s, "
                "screen.mov %.3f s; feeding up to %.0f ms late\n",
        take.name, off * 1000, windows.silentToneWindows, windows.toneWindows, stem.length(), screenSeconds,
        lateFeeding * 1000);
}

INSTANTIATE_TEST_SUITE_P(Takes, RecordTroubledMicrophoneE2ETest,
    ::testing::Values(
        // Three seconds in real time, a stall of three, what it held at
        // once, then real time with a silent marker.
        TroubledTake { "stall and flood",
            { { Kind::Tone, 3.0 }, { Kind::Stall, 3.0 }, { Kind::Flood, 3.0 }, { Kind::Tone, 1.5 },
                { Kind::Silence, 0.5 }, { Kind::Tone, std::nullopt } },
            4, 12.0, false },
        TroubledTake { "stall and flood, echo cancelled",
            { { Kind::Tone, 3.0 }, { Kind::Stall, 3.0 }, { Kind::Flood, 3.0 }, { Kind::Tone, 1.5 },
                { Kind::Silence, 0.5 }, { Kind::Tone, std::nullopt } },
            4, 12.0, true },
        // Sound the source never delivers, a second and a half of it and
        // less than half a second.
        TroubledTake { "true dropouts",
            { { Kind::Tone, 2.0 }, { Kind::Dropout, 1.5 }, { Kind::Tone, 1.5 }, { Kind::Dropout, 0.4 },
                { Kind::Tone, 1.0 }, { Kind::Silence, 0.5 }, { Kind::Tone, std::nullopt } },
            5, 9.0, false }),
    [](const ::testing::TestParamInfo<TroubledTake>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

// A microphone that has been delivering, in tiny irregular pieces, since
// before the recording started, on an idle machine and beside eight busy
// loops: the first sound of the take lies where it was heard. A screen flash
// and a silent marker fed right after it stay as far apart in the stems as
// they were made, and the tone has no hole.
TEST(RecordTroubledMicrophoneE2ETest, ASourceDeliveringBeforeTheTakeLiesWithThePicture)
{
    X11TestDriver x11;
    ASSERT_TRUE(x11.ok());
    struct Take {
        int busyLoops;
        bool echoCancellation;
        double shortestPiece; // seconds of sound delivered at once, at random between these
        double longestPiece;
    };
    // Bursts of a tenth to a third of a second on an idle machine, then
    // tiny pieces beside eight busy loops.
    const Take takes[] { { 0, false, 0.1, 0.3 }, { 8, false, 0.005, 0.04 }, { 8, true, 0.005, 0.04 },
        { 8, false, 0.005, 0.04 }, { 8, true, 0.005, 0.04 }, { 8, false, 0.005, 0.04 } };
    for (const Take& take : takes) {
        SCOPED_TRACE(take.busyLoops);
        TestHome home;
        PipeSource source("early");
        ASSERT_TRUE(source.ok()) << "no pipe source (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(source.makeDefault());
        // A small black window in the middle of a small recorded area, which
        // turns white: what is measured is where the stems place the picture
        // and the sound, not how far a busy machine lets the encoder fall
        // behind.
        const QPoint middle = QRect(QPoint(0, 0), x11.screenSize()).center();
        const QRect area(middle - QPoint(240, 135), QSize(480, 270));
        const uint32_t window = x11.createWindow(
            QRect(middle - QPoint(120, 68), QSize(240, 135)), Qt::black, X11TestDriver::Owner::OtherProcess);
        const BusyLoops load(take.busyLoops);
        // Tone from before the recording starts, until told, a marker, tone.
        PipeSourceFeeder feeder(source,
            { { Kind::Tone, std::nullopt }, { Kind::Silence, 0.5 }, { Kind::Tone, std::nullopt } }, take.shortestPiece,
            take.longestPiece);
        QStringList args { "--seconds", "3", "--area",
            QString("%1,%2,%3,%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()) };
        if (take.echoCancellation)
            args << "--echo-cancellation";
        QProcess process;
        const QString folder = startRecording(process, args);
        ASSERT_FALSE(folder.isEmpty());
        process.waitForFinished(1000);
        const std::optional<Clock::time_point> flashed = x11.fillWindow(window, Qt::white);
        ASSERT_TRUE(flashed) << "the X server's event times are not on CLOCK_MONOTONIC";
        feeder.next();
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        x11.destroyWindow(window);
        if (take.echoCancellation) {
            EXPECT_EQ(readManifestFile(folder.toStdString())["sources"]["mic"].value("echo_cancellation", false), true);
        }
        ASSERT_TRUE(feeder.stepStart(1)) << "the marker was not fed";
        const double made = seconds(*feeder.stepStart(1) - *flashed);

        auto screen = MediaAsset::open(QDir(folder).filePath("screen.mov").toStdString());
        ASSERT_TRUE(screen);
        const FlashFrames flash = flashFrames(*screen);
        ASSERT_GE(flash.firstWhite, 0.0) << "no flash in screen.mov";
        const MicStem stem = readMicStem(folder);
        const std::optional<double> marker = stem.markerNear(flash.firstWhite + made);
        ASSERT_TRUE(marker) << "no marker in mic.m4a";
        // The flash lies after the last frame taken before it and by the
        // first that shows it: a frame or two later, or more where a busy
        // machine held the capture up (the frames it missed repeat the dark
        // one). The marker, as far after the flash as it was made, lies
        // between the two. A stem whose frames all lie on the grid of the
        // repeats, but for a few, was stamped by their count, not when each
        // was taken: however busy the machine, the capture takes a few in
        // the second before the flash.
        EXPECT_GE(flash.frames - flash.repeats, 3) << "frames taken before the flash, of " << flash.frames;
        const double flashAt = *marker - made;
        const double off = offTheFlash(flash, flashAt);
        EXPECT_NEAR(off, 0, 0.05) << "flash after " << flash.lastDark << " s and by " << flash.firstWhite
                                  << " s, marker at " << *marker << " s, made " << made << " s apart";
        // Tone in every window but the marker's, from the stem's start to
        // its end.
        const std::vector<Span> spans { { 0, *marker - 0.02, true }, { *marker + 0.52, stem.length() + 1, true } };
        const WindowCheck windows = checkWindows(stem, 0, spans, stem.length());
        EXPECT_EQ(windows.silentToneWindows, 0) << "of " << windows.toneWindows << " windows fed with tone";
        // The marker is as long as it was fed: no sound moved into it, and
        // none of what came before or after it went missing. (Its edges
        // blur by a few milliseconds where the echo canceller filters them.)
        const std::optional<double> toneAgain = stem.toneAfter(*marker);
        ASSERT_TRUE(toneAgain) << "no tone after the marker";
        EXPECT_NEAR(*toneAgain - *marker, 0.5, 0.025);
        std::printf("%d busy loops%s, pieces of %.0f to %.0f ms: marker %+.0f ms from the flash's frames (%.0f ms "
                    "apart, %d of %d frames before it repeated, the white one %+.0f ms from the marker's distance); "
                    "%d of %d windows fed with tone silent; feeding up to %.0f ms late\n",
            take.busyLoops, take.echoCancellation ? ", echo cancelled" : "", take.shortestPiece * 1000,
            take.longestPiece * 1000, off * 1000, (flash.firstWhite - flash.lastDark) * 1000, flash.repeats,
            flash.frames, (flashAt - flash.firstWhite) * 1000, windows.silentToneWindows, windows.toneWindows,
            feeder.latestSeconds() * 1000);
    }
}
