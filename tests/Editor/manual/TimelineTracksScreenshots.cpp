// Renders the timeline's tracks to PNG files for review, in light and dark:
// the panel while the audio stems are still being read, the panel at zoom 1
// with every track collapsed, the expanded rows with
// their lanes, a muted microphone with its inline slider open, trim mode
// with a marked span, the zoomed panel, the transport bar, and the panel after
// a switch to the other appearance at run time, and the subtitle lane a
// generation opens under the microphone track. The player
// runs on fakes over a 60-s four-track session whose audio stems ffmpeg
// makes (so the waveforms are real).
// Not a test: run it by hand, e.g.
//   QT_QPA_PLATFORM=offscreen build/tests/Editor/timeline_tracks_screenshots /tmp/shots
#include <cstdio>
#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QVBoxLayout>

#include "Editor/KeyframeLaneContents.h"
#include "Editor/RangeLaneContents.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelineTracksArea.h"
#include "Editor/TrackHeaderButton.h"
#include "Editor/TrackLaneControls.h"
#include "Editor/TrackRowView.h"
#include "Editor/TransportView.h"
#include "Platform/Speech/ScriptedSpeechRecognizer.h"
#include "Platform/System/TestHarness.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/Theme.h"
#include "TimelineTracksFixture.h"

namespace {
QDir g_out;

void save(QWidget* widget, const QString& name)
{
    // New children show and lay out through posted events.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QString path = g_out.filePath(name + ".png");
    widget->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

void makeStem(const std::filesystem::path& file, const char* source)
{
    QProcess::execute(QStringLiteral("ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"), QString::fromLatin1(source), QStringLiteral("-c:a"),
            QStringLiteral("aac"), QString::fromStdString(file.string()) });
}

void run(const QString& suffix)
{
    {
        // Opened while the stems are still being read for their waveforms.
        TimelineTracksFixture reading;
        HeldWaveforms held;
        reading.readWaveforms = held.reader();
        reading.load(true);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(8, 8, 8, 8);
        auto* panel = new TimelinePanel(*reading.player, &window);
        panel->setFixedHeight(panel->panelHeight());
        column->addWidget(panel);
        window.setAutoFillBackground(true);
        window.resize(1200, panel->panelHeight() + 16);
        window.show();
        save(&window, "tracks-reading-waveforms" + suffix);
    }
    TimelineTracksFixture fixture;
    // What the scripted recogniser hears when subtitles are generated.
    auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
    recognizer->answer = [](const auto&, int) {
        return RecognitionOutcome(std::vector<RecognizedSegment> {
            { "hello and welcome", 2.0, 2.5 }, { "this is the editor", 6.0, 3.0 }, { "thanks", 26.0, 1.5 } });
    };
    fixture.makeSpeechRecognizer = [recognizer] { return recognizer; };
    fixture.load(true);
    // Real stems for the waveforms, then load again.
    makeStem(fixture.folder / "mic.m4a", "sine=f=220:d=70,volume='0.2+0.8*abs(sin(t*0.9))':eval=frame");
    makeStem(fixture.folder / "system_audio.m4a", "anoisesrc=d=70:a=0.3:seed=7,volume='abs(sin(t*0.3))':eval=frame");
    QCoro::waitFor(fixture.player->loadSession(fixture.folder));
    processEventsUntil([&] { return fixture.player->micWaveform().has_value(); }, 10000);
    TimelinePlayer& player = *fixture.player;
    player.seek(23.5);

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(8, 8, 8, 8);
    auto* panel = new TimelinePanel(player, &window);
    column->addWidget(panel);
    auto* transport = new TransportView(player, &window);
    column->addWidget(transport);
    window.setAutoFillBackground(true);
    auto fit = [&] {
        panel->setFixedHeight(panel->panelHeight());
        window.resize(1200, panel->panelHeight() + 80);
        QCoreApplication::processEvents();
    };
    fit();
    window.show();
    save(&window, "tracks-collapsed" + suffix);

    // Lanes: a selected and a disabled zoom range, two speed ranges (one
    // disabled), a selected camera keyframe, volume keyframes with an eased
    // segment.
    player.addZoomRange(4, 6);
    player.addZoomRange(30, 3);
    player.addZoomRange(44, 0.3);
    player.toggleZoomRangeEnabled(player.zoomRanges()[1].id);
    player.addSpeedRange(12, 8, 2.0);
    player.addSpeedRange(36, 5, 0.5);
    player.toggleSpeedRangeEnabled(player.speedRanges()[1].id);
    player.addVolumeKeyframe(TrackID::systemAudio, 15);
    player.addVolumeKeyframe(TrackID::systemAudio, 35);
    player.addVolumeKeyframe(TrackID::systemAudio, 50);
    {
        const auto keyframes = player.volumeKeyframesPerTrack().at(TrackID::systemAudio);
        player.moveVolumeKeyframe(TrackID::systemAudio, keyframes[2].id, keyframes[2].time, 1.8f);
        player.moveVolumeKeyframe(TrackID::systemAudio, keyframes[3].id, keyframes[3].time, 0.3f);
        player.setVolumeKeyframeCurve(TrackID::systemAudio, keyframes[2].id, EasingCurve { 0.42, 0, 0.58, 1 });
    }
    if (!player.expandedLanes().screen)
        player.toggleExpandedLanes(TrackID::screen);
    if (!player.expandedLanes().camera)
        player.toggleExpandedLanes(TrackID::camera);
    if (!player.expandedLanes().systemAudio)
        player.toggleExpandedLanes(TrackID::systemAudio);
    player.select(TimelineSelection::zoomRange(player.zoomRanges()[0].id));
    fit();
    save(&window, "tracks-expanded" + suffix);
    player.select(TimelineSelection::speedRange(player.speedRanges()[0].id));
    fit();
    save(&window, "lanes-speed-selected" + suffix);
    player.select(TimelineSelection::cameraPiPKeyframe(player.cameraPiPKeyframes()[1].id));
    fit();
    save(&window, "lanes-camera-selected" + suffix);
    // The range chips unselected, in the other appearance at run time.
    Theme::apply(suffix.isEmpty() ? Appearance::dark : Appearance::light);
    fit();
    save(&window, "lanes-switched" + suffix);
    Theme::apply(suffix.isEmpty() ? Appearance::light : Appearance::dark);
    fit();

    // Each popover, grabbed on its own.
    TimelineTracksArea* area = panel->tracksArea();
    auto* zoomLane = static_cast<RangeLaneContent*>(area->row(TrackID::screen)->laneRow(0)->content());
    zoomLane->startEditing(player.zoomRanges()[0].id);
    if (zoomLane->popover())
        save(zoomLane->popover(), "popover-zoom" + suffix);
    auto* speedLane = static_cast<RangeLaneContent*>(area->row(TrackID::screen)->laneRow(1)->content());
    speedLane->startEditing(player.speedRanges()[0].id);
    if (speedLane->popover())
        save(speedLane->popover(), "popover-speed" + suffix);
    auto* cameraLane = static_cast<KeyframeLaneContent*>(area->row(TrackID::camera)->laneRow(0)->content());
    cameraLane->startEditing(player.cameraPiPKeyframes()[1].id);
    if (cameraLane->popover())
        save(cameraLane->popover(), "popover-camera" + suffix);
    auto* volumeLane = static_cast<KeyframeLaneContent*>(area->row(TrackID::systemAudio)->laneRow(0)->content());
    volumeLane->startEditing(player.volumeKeyframesPerTrack().at(TrackID::systemAudio)[2].id);
    if (volumeLane->popover())
        save(volumeLane->popover(), "popover-volume" + suffix);
    if (volumeLane->popover())
        volumeLane->popover()->close();

    player.setTimelineViewport(3, 6);
    fit();
    save(&window, "lanes-zoomed" + suffix);
    player.setTimelineViewport(1, 0);
    player.toggleExpandedLanes(TrackID::screen);
    player.toggleExpandedLanes(TrackID::camera);
    player.toggleExpandedLanes(TrackID::systemAudio);

    player.toggleTrackMute(TrackID::mic);
    player.toggleTrackMute(TrackID::camera);
    if (TrackRowView* mic = panel->tracksArea()->row(TrackID::mic))
        mic->volumeBadge()->click();
    panel->tracksArea()->row(TrackID::camera)->setMaskGeneration(true, 0.425);
    fit();
    save(&window, "tracks-mute-slider" + suffix);

    player.enterTrimMode();
    player.updateTrimRegion(30, 36);
    fit();
    save(&window, "tracks-trim" + suffix);
    player.exitTrimMode();

    player.setTimelineViewport(4, 12);
    fit();
    save(&window, "tracks-zoomed" + suffix);

    // The other appearance at run time, with the slider still open: every
    // symbol is drawn again in the new colours.
    player.setTimelineViewport(1, 0);
    Theme::apply(suffix.isEmpty() ? Appearance::dark : Appearance::light);
    fit();
    save(&window, "tracks-switched" + suffix);
    Theme::apply(suffix.isEmpty() ? Appearance::light : Appearance::dark);

    // Subtitles generated with every track collapsed: their lane opens.
    player.toggleTrackMute(TrackID::mic);
    player.toggleTrackMute(TrackID::camera);
    panel->tracksArea()->row(TrackID::camera)->setMaskGeneration(false, 0);
    player.generateSubtitles();
    processEventsUntil([&] { return !player.isGeneratingSubtitles(); }, 30000);
    fit();
    save(&window, "tracks-subtitles-generated" + suffix);
}
} // namespace

int main(int argc, char** argv)
{
    TestHarness::markRunningUnderTests();
    QApplication app(argc, argv);
    Fonts::registerBundledFonts();
    TimelineSpinner::setAnimationsFrozen(true);
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    g_out.mkpath(QStringLiteral("."));
    Theme::apply(Appearance::light);
    run(QString());
    Theme::apply(Appearance::dark);
    run(QStringLiteral("-dark"));
    return 0;
}
