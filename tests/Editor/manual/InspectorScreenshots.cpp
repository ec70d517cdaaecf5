// Renders the whole editor window with the inspector column and the toolbar
// items, once per inspector tab and for a selected item, in light and dark,
// to PNG files for review; and the window at its default size with the real
// timeline, every lane expanded, before and after an appearance switch at
// run time. The player runs on fakes over a generated session
// with zoom ranges, audio tracks, subtitles and a camera.
// Not a test: run it by hand, e.g.
//   HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen build/tests/Editor/inspector_screenshots /tmp/shots
#include <cstdio>
#include <filesystem>
#include <future>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>

#include "Assets/PresetManager.h"
#include "Editor/EditorToolbar.h"
#include "Editor/InspectorColumn.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelineView.h"
#include "Model/EditStateEncoding.h"
#include "Platform/Speech/ScriptedSpeechRecognizer.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FolderMover.h"
#include "Platform/System/Notifications.h"
#include "Platform/System/SettingsStore.h"
#include "Platform/System/TestHarness.h"
#include "Platform/Ui/Theme.h"
#include "Support/TestHome.h"
#include "Timeline/TimelinePlayer.h"
#include "TimelinePlayerFakes.h"

namespace fs = std::filesystem;

namespace {

// Set once in main, before the first run; save() resolves each file name against it.
QDir g_out;

// Paints the widget into a pixmap with grab(), so nothing is read back from a screen and the
// offscreen platform works too. A name used twice overwrites the earlier picture, hence the suffix
// the callers append.
void save(QWidget* widget, const QString& name)
{
    const QString path = g_out.filePath(name + ".png");
    widget->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// The condition is never true, so the wait lasts the full time while events are delivered. That
// lets queued layout and repaint work finish before a picture is taken.
void settle(int ms = 150)
{
    processEventsUntil([] { return false; }, ms);
}

// One pass in the appearance that is already applied. The session folder name is fixed, so each
// call needs its own root, and the suffix keeps the light and dark files apart.
void run(const fs::path& root, const QString& suffix, PresetManager& presets)
{
    // The services below hold the addresses of these locals, so the window has to be deleted
    // before this function returns.
    TestServices fakes;
    ManualClock clock;
    FakeFolderMover folders;
    NotificationCenter center;
    SessionSpec spec;
    spec.mic = true;
    spec.systemAudio = true;
    spec.camera = true;
    const fs::path session = writeSession(root / "2026-03-01_10-15-30", spec);

    // The microphone stem the subtitles are generated from; what is heard in
    // it is scripted.
    QProcess::execute(QStringLiteral("ffmpeg"),
        { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:duration=4", "-c:a", "aac",
            QString::fromStdString((session / "mic.m4a").string()) });
    // Shared with the recognizer's answer, which reads the list anew on each call. Changing its
    // content between runs therefore scripts what the next run hears; it starts empty, so the
    // first run finds no speech.
    auto heard = std::make_shared<std::vector<RecognizedSegment>>();
    auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
    // A run held part-way (the page shows its progress) until released.
    auto hold = std::make_shared<std::promise<void>>();
    // Starts as an empty future, which holds nothing back. Assigning it the promise's future makes
    // the next run block until the promise is fulfilled.
    auto held = std::make_shared<std::shared_future<void>>();
    // Server requests fail at once; any other mode gets the scripted segments, after the optional
    // hold.
    recognizer->answer = [heard, held](const ScriptedSpeechRecognizer::Request& request, int) {
        if (request.mode == RecognitionMode::server)
            return RecognitionOutcome(
                std::unexpected(SpeechRecognitionError { "Server recognition is not available" }));
        // Waiting on an empty shared_future is undefined, so valid() has to be asked first.
        if (held->valid())
            held->wait();
        return RecognitionOutcome(*heard);
    };

    EditorServices services;
    services.player = fakes.services();
    services.player.makeSpeechRecognizer = [recognizer] { return recognizer; };
    services.timers = &clock;
    services.folders = &folders;
    services.notifications = &center;
    EditorSlots editorSlots = EditorSlots::standIns();
    editorSlots.inspectorColumn = [&presets](TimelineView& view, QWidget* parent) -> QWidget* {
        return new InspectorColumn(view, { &presets, nullptr }, parent);
    };
    editorSlots.toolbarItems = [&presets](TimelineView& view, QWidget* parent) -> QWidget* {
        return new EditorToolbar(view, presets, parent);
    };
    auto* window = new QMainWindow;
    auto* view = new TimelineView(session, services, editorSlots, window);
    window->setCentralWidget(view);
    window->resize(1280, 820);
    window->show();
    // The edits below go through the player, so they wait until the session is loaded.
    processEventsUntil([view] { return view->player().isLoaded(); });
    TimelinePlayer& player = view->player();
    player.addZoomRange(2, 3);
    player.addZoomRange(10, 4);
    player.setZoomRangeScale(player.zoomRanges()[1].id, 2.0);
    // Changes a copy of the current styling and hands it back whole, so the fields not named here
    // keep their values.
    ScreenStyling styling = view->styling();
    styling.paddingPercent = 6;
    styling.cornerRadius = 12;
    styling.fillType = FillType::gradient;
    // Origin, then size, as fractions of the picture: 0.1 + 0.8 = 0.9 cuts a tenth off the left
    // and right, and 0.05 + 0.9 = 0.95 a twentieth off the top and bottom.
    styling.cropRect = { { 0.1, 0.05 }, { 0.8, 0.9 } };
    view->setStyling(styling);
    player.setShowClickIndicators(true);
    settle();

    for (InspectorTab tab : allCases<InspectorTab>()) {
        view->setActiveInspectorTab(tab);
        settle();
        save(window, QStringLiteral("window-%1%2").arg(QString::fromLatin1(rawValue(tab).data())).arg(suffix));
    }
    player.select(TimelineSelection::zoomRange(player.zoomRanges()[0].id));
    settle();
    save(window, "window-zoom-range-selected" + suffix);

    // Subtitle runs that hear nothing: over no subtitles, then over some.
    player.select(TimelineSelection::track(TrackID::screen));
    view->setActiveInspectorTab(InspectorTab::subtitles);
    // Runs one generation to its end, or gives up waiting after 30 s. It can't serve for the held
    // run, which doesn't end until the promise is fulfilled.
    const auto generate = [&] {
        player.generateSubtitles();
        processEventsUntil([&] { return !player.isGeneratingSubtitles(); }, 30000);
        settle();
    };
    // Part-way through: the recognizer has gone through 42 % of the audio.
    recognizer->progressSteps = { 0.42 };
    *held = hold->get_future().share();
    player.generateSubtitles();
    // The threshold lies just under the scripted 0.42, so the wait ends once that step has reached
    // the player.
    processEventsUntil([&] { return player.subtitleGenerationProgress() > 0.4; }, 30000);
    settle();
    save(window, "window-subtitles-generating" + suffix);
    hold->set_value();
    // The run has to be over before the future and the scripted list are changed, because the
    // answer reads both.
    processEventsUntil([&] { return !player.isGeneratingSubtitles(); }, 30000);
    *held = {};
    recognizer->progressSteps = {};
    generate();
    save(window, "window-subtitles-no-speech" + suffix);
    *heard = { { "hello", 0.5, 0.4 }, { "there", 1.0, 0.5 } };
    generate();
    save(window, "window-subtitles-generated" + suffix);
    heard->clear();
    generate();
    save(window, "window-subtitles-no-speech-kept" + suffix);
    // Takes the view and its player along as children, while the fakes, clock and notification
    // center they point to still exist.
    delete window;
}

// The window at its default size with the real timeline of an 8-s session
// (half-second ruler ticks), two annotations made at one playhead, and every
// lane expanded (the tab strip scrolls), then after a switch to the other
// appearance at run time.
void runDefaultSize(const fs::path& root, const QString& suffix, PresetManager& presets, Appearance other)
{
    TestServices fakes;
    ManualClock clock;
    FakeFolderMover folders;
    NotificationCenter center;
    SessionSpec spec;
    spec.mic = spec.systemAudio = spec.camera = true;
    spec.keystrokeEvents = R"([{"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "t": 1.0, "keyCode": 40,
        "keyType": "key", "displayString": "Cmd+K", "velocity": 0.8}])";
    // The text must stay decodable, as the result is dereferenced on the spot. Both annotations
    // span 1 to 4 s under different ids, which makes them share a playhead.
    spec.edits = *decodeEditState(R"({
      "regions": [{"id": "11111111-2222-4333-8444-555555555555", "sourceStart": 0, "sourceEnd": 8}],
      "annotations": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "shape": {"arrow": {"from": [0.1, 0.2], "to": [0.5, 0.6]}}, "sourceStart": 1, "sourceEnd": 4},
        {"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E60",
        "shape": {"arrow": {"from": [0.1, 0.2], "to": [0.5, 0.6]}}, "sourceStart": 1, "sourceEnd": 4}],
      "subtitles": [{"id": "9A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "sourceStart": 4, "sourceEnd": 7,
        "text": "Hello"}],
      "expandedLanes": {"screen": true, "systemAudio": true, "mic": true, "camera": true}})");
    const fs::path session = writeSession(root / "2026-03-01_10-15-30", spec);
    EditorServices services;
    services.player = fakes.services();
    services.timers = &clock;
    services.folders = &folders;
    services.notifications = &center;
    EditorSlots editorSlots = EditorSlots::standIns();
    editorSlots.inspectorColumn = [&presets](TimelineView& view, QWidget* parent) -> QWidget* {
        return new InspectorColumn(view, { &presets, nullptr }, parent);
    };
    editorSlots.toolbarItems = [&presets](TimelineView& view, QWidget* parent) -> QWidget* {
        return new EditorToolbar(view, presets, parent);
    };
    editorSlots.timelinePanel = &TimelinePanel::makeForEditor;
    editorSlots.transportBar = &TimelinePanel::makeTransportForEditor;
    auto* window = new QMainWindow;
    auto* view = new TimelineView(session, services, editorSlots, window);
    window->setCentralWidget(view);
    window->resize(1200, 760);
    window->show();
    processEventsUntil([view] { return view->player().isLoaded(); });
    view->setActiveInspectorTab(InspectorTab::keystrokes);
    settle();
    save(window, "window-default-size-lanes" + suffix);
    auto* toolbar = window->findChild<EditorToolbar*>();
    const auto saveMenu = [&](const QString& name) {
        if (!toolbar)
            return;
        QMenu* menu = toolbar->presetsMenu();
        // popup() returns at once, where exec() would block until the menu closed. The menu is a
        // window of its own, so it is grabbed by itself and not with the main window.
        menu->popup(QPoint(100, 100));
        settle();
        save(menu, name + suffix);
        menu->close();
    };
    saveMenu(QStringLiteral("presets-menu"));
    // Applies to the whole program and stays in force after the return. In the light pass the
    // "-switched" files thus show dark, and in the dark pass "-dark" files with "-switched" show
    // light.
    Theme::apply(other);
    settle();
    save(window, "window-default-size-lanes-switched" + suffix);
    saveMenu(QStringLiteral("presets-menu-switched"));
    delete window;
}

} // namespace

int main(int argc, char** argv)
{
    TestHarness::markRunningUnderTests();
    QApplication app(argc, argv);
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("inspector-shots"));
    // Creates the output folder itself, with missing parents, since saving a pixmap doesn't create
    // folders.
    g_out.mkpath(QStringLiteral("."));
    TestHome home;
    SettingsStore settings(home.filePath(QStringLiteral("settings.conf")));
    // One manager serves all four passes, and its settings and presets live under the temporary
    // home.
    PresetManager presets(home.filePath(QStringLiteral("Norvella")), settings, [](const std::string&) {});
    Theme::apply(Appearance::light);
    run(fs::path(home.path().toStdString()) / "light", QString(), presets);
    runDefaultSize(fs::path(home.path().toStdString()) / "light-lanes", QString(), presets, Appearance::dark);
    // Set explicitly before the dark pass, so that run() doesn't depend on the appearance the
    // previous pass ended in.
    Theme::apply(Appearance::dark);
    run(fs::path(home.path().toStdString()) / "dark", QStringLiteral("-dark"), presets);
    runDefaultSize(
        fs::path(home.path().toStdString()) / "dark-lanes", QStringLiteral("-dark"), presets, Appearance::light);
    return 0;
}
