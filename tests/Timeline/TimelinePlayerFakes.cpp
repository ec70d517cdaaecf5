/*
 * Makes the fixtures the timeline tests share: edit documents, session folders on disk and the
 * service bundle a TimelinePlayer is constructed from. A test describes a session in a
 * SessionSpec, has it written as a folder and loads that folder with a player built on services().
 * The bundle's closures capture the TestServices object, so that object must outlive the players
 * using them.
 */
#include <fstream>

#include "Timeline/SessionLoader.h"
#include "TimelinePlayerFakes.h"

TimeRegion region(double start, double end)
{
    return TimeRegion { Uuid::random(), start, end };
}

EditState editsWithRegions(std::vector<TimeRegion> regions)
{
    EditState state;
    state.regions = std::move(regions);
    state.zoomRanges = std::vector<ZoomRange> {};
    return state;
}

ZoomRange zoomRange(double start, double end)
{
    ZoomRange range;
    range.id = Uuid::random();
    range.sourceStart = start;
    range.sourceEnd = end;
    range.scale = 1.5;
    return range;
}

std::filesystem::path writeSession(const std::filesystem::path& folder, const SessionSpec& spec)
{
    std::filesystem::create_directories(folder);
    // Only the manifest entry is written; the media file it names is not created here, so a test
    // that needs real media adds it afterwards.
    const auto source = [](bool enabled, const char* file) {
        return enabled
            ? std::string("{\"enabled\": true, \"file\": \"") + file + "\", \"width\": 1920, \"height\": 1080}"
            : std::string("{\"enabled\": false}");
    };
    std::ofstream manifest(folder / "session.json");
    // Event lists and extraManifest go in as raw JSON. extraManifest must not start with a comma,
    // as one is put before it.
    manifest << "{\"version\": 1, \"duration_seconds\": " << spec.duration << ", \"sources\": {"
             << "\"screen\": " << source(spec.screen, "screen.mov") << ", "
             << "\"system_audio\": " << source(spec.systemAudio, "system_audio.m4a") << ", "
             << "\"mic\": " << source(spec.mic, "mic.m4a") << ", "
             << "\"camera\": " << source(spec.camera, "camera.mov") << "}, "
             << "\"cursor_events\": " << spec.cursorEvents << ", "
             << "\"keystroke_events\": " << spec.keystrokeEvents << ", "
             << "\"camera_pip_events\": " << spec.cameraPiPEvents
             << (spec.extraManifest.empty() ? "" : ", " + spec.extraManifest) << "}";
    manifest.close();
    if (spec.edits)
        (void)SessionLoader::saveEditState(*spec.edits, folder);
    return folder;
}

TimelinePlayerServices TestServices::services()
{
    TimelinePlayerServices services;
    services.builder = builder;
    services.makePlayer = [this] {
        auto player = std::make_unique<FakePlayer>();
        players.push_back(player.get());
        return player;
    };
    // Read at each call, so a test can move the clock under a living player.
    services.now = [this] { return now; };
    services.notifications = &notifications;
    // Taken now, unlike the clock: usePresets() has to run before services(), or the bundle holds
    // null.
    services.presets = presets.get();
    services.desktopPicture = desktopPicture;
    services.screens = [this] { return screens; };
    return services;
}

PresetManager& TestServices::usePresets(const QString& folder)
{
    // Made first because the manager below is given a reference to it.
    settings = std::make_unique<SettingsStore>(folder + "/Norvella.conf");
    presets = std::make_unique<PresetManager>(folder, *settings, [](const std::string&) {});
    return *presets;
}

std::vector<RecordingAnalytics::Event> errorReports(const RecordingAnalytics& analytics, const QString& context)
{
    std::vector<RecordingAnalytics::Event> matching;
    for (const auto& event : analytics.events(QStringLiteral("$exception")))
        if (event.properties.value(QStringLiteral("context")).toString() == context)
            matching.push_back(event);
    return matching;
}
