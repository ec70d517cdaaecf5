/*
 * Renders an edited session into an MPEG-4 file. exportTo() resets the cancel state and calls
 * run(), which builds the composition, adds the sound tracks, applies the global speed, opens a
 * reader and a writer and then blocks while two callbacks carry frames and audio from one to the
 * other. Those callbacks share a RunState with the waiting thread, and cancel() reaches a blocked
 * run from another thread through the cancel flag and the reader and writer kept under m_mutex.
 * The order matters: sounds go in before the speed is applied, and the read range is taken after
 * it.
 */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <random>

#include <QDir>
#include <QTemporaryDir>

#include "Compositor/CompositionBuilder.h"
#include "Compositor/ZoomClickCompositor.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Export/EffectsExporter.h"
#include "Export/SessionFileGuard.h"
#include "Model/PlayedTime.h"
#include "Platform/Media/CompositionReader.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/System/Clock.h"
#include "Platform/System/Log.h"
#include "Platform/System/MainThread.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kVideoQueueLabel = "com.norvella.export.video";
constexpr const char* kAudioQueueLabel = "com.norvella.export.audio";
constexpr int kAudioSampleRate = 48000;
constexpr int kAudioChannels = 2;
constexpr std::int64_t kAudioBitRate = 192000;

// Returning std::unexpected rather than a result lets every step use this helper, whatever value
// type its own std::expected carries.
std::unexpected<ExportRunError> failed(std::string message)
{
    return std::unexpected(ExportRunError(ExportError::exportFailed(std::move(message))));
}
std::unexpected<ExportRunError> cancelledRun()
{
    return std::unexpected(ExportRunError(ExportError::cancelled()));
}

std::string describe(const std::optional<MediaError>& error, const char* none)
{
    return error ? error->localizedDescription() : std::string(none);
}

// "<description> (domain=..., code=...)", or "unknown" without an error.
std::string writerFailureText(const MediaWriter& writer)
{
    const std::optional<MediaError> error = writer.error();
    if (!error)
        return "unknown";
    return error->localizedDescription() + " (domain=" + std::string(MediaError::domain)
        + ", code=" + std::to_string(error->code) + ")";
}

// The frames the pump reads from a range of `length`: one at every multiple
// of 1/fps before its end, so ceil(length × fps), in exact arithmetic (the
// seconds of a long edit's length are not exact, and a truncated product
// counted one frame fewer than were written).
std::int64_t framesIn(const MediaTime& length, int fps)
{
    // An invalid, zero or negative length counts as no frames, which also keeps the division below
    // away from a zero timescale.
    if (!length.isNumeric() || !length.isPositive() || length.timescale() <= 0)
        return 0;
    // The product is formed in 128 bits so that a large time value times the frame rate cannot
    // overflow. Adding timescale - 1 rounds up: 1001/600 s at 30 fps gives (30030 + 599) / 600 =
    // 51 frames, where plain division would give 50.
    const auto scaled = static_cast<__int128>(length.value()) * fps;
    return static_cast<std::int64_t>((scaled + length.timescale() - 1) / length.timescale());
}

// The posted task holds its own copy of the callback, so it does not depend on the run's
// reference, which may be gone by the time the main thread gets to it. An empty callback posts
// nothing.
void postProgress(const EffectsExporter::ProgressCallback& progress, float value)
{
    if (progress)
        postToMain([progress, value] { progress(value); });
}

// A hidden file beside the destination that the run writes before it is
// moved into place; the folder and the rename stay on one file system.
fs::path partialPath(const fs::path& destination)
{
    // One generator per thread, seeded once, needs no lock.
    static thread_local std::mt19937_64 random { std::random_device {}() };
    // Sixteen hex digits and the terminating zero. A random value of 255 turns "movie.mp4" into
    // ".movie.mp4.00000000000000ff.part".
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return destination.parent_path() / ("." + destination.filename().string() + "." + suffix + ".part");
}

// Fails unless a new file can be created in the destination's folder and the
// destination itself, when present, is a file that a rename can replace.
std::optional<ExportFileError> checkDestination(const fs::path& destination, const fs::path& partial)
{
    std::error_code ec;
    const fs::path folder = destination.parent_path();
    if (!fs::is_directory(folder, ec))
        return ExportFileError { folder, std::make_error_code(std::errc::no_such_file_or_directory), "write into" };
    // A rename cannot put a file in the place of a directory, so this is reported now rather than
    // after the whole render.
    if (fs::is_directory(destination, ec))
        return ExportFileError { destination, std::make_error_code(std::errc::is_a_directory), "replace" };
    // Cleared first so that a failed open that sets no errno is reported as EIO and not with a
    // stale code from an earlier call.
    errno = 0;
    // The "x" makes the open fail if the name already exists, so the probe cannot truncate a file
    // that is already there.
    std::FILE* probe = std::fopen(partial.c_str(), "wbx");
    if (!probe)
        return ExportFileError { destination, std::error_code(errno ? errno : EIO, std::generic_category()), "write" };
    std::fclose(probe);
    // The probe leaves nothing behind, so the steps of run() before the writer is opened can
    // return without any cleaning up.
    fs::remove(partial, ec);
    return std::nullopt;
}

// Joins the two pumps: the run waits until each has left, or until waiting
// makes no sense any more (cancelled, writer stopped).
struct PumpGroup {
    std::mutex mutex;
    std::condition_variable changed;
    int active = 0; // guarded by mutex

    // Has to be called before the pump's callback is registered, because the callback may run and
    // leave at once on another thread.
    void enter()
    {
        std::lock_guard lock(mutex);
        ++active;
    }
    void leave()
    {
        {
            std::lock_guard lock(mutex);
            --active;
        }
        // Notifies after the inner scope has released the mutex, so the woken thread does not have
        // to wait for it.
        changed.notify_all();
    }
    // `stop` is called with the mutex held, so it must not call enter() or leave(). The wait may
    // end with pumps still active when `stop` returns true, so the caller cannot take a return as
    // proof that both have left.
    template <class Stop> void wait(Stop stop)
    {
        std::unique_lock lock(mutex);
        // The writer stops calling a pump once it has failed or been
        // cancelled; those states are polled, not signalled.
        while (active > 0 && !stop())
            changed.wait_for(lock, 20ms);
    }
};

} // namespace

// Removes the file when run() returns, unless `keep` is set. The destructor uses the error_code
// overload so that a failed removal does not throw.
struct EffectsExporter::PartialFile {
    fs::path path;
    // Starts out true for in-place writing, where the path is the destination itself; otherwise
    // finishFile() sets it once the rename has succeeded.
    bool keep = false;
    ~PartialFile()
    {
        std::error_code ignored;
        if (!keep)
            fs::remove(path, ignored);
    }
};

// What the two pump callbacks share with the thread that waits for them. Each holds it by shared
// pointer, because on a cancel or a writer failure the wait can end before a callback has run for
// the last time.
struct EffectsExporter::RunState {
    PumpGroup group;
    std::atomic<std::int64_t> frameCount { 0 };
    // This flag and audioDone are set with exchange(), so each pump leaves the group exactly once
    // however many times its stop path is reached.
    std::atomic<bool> videoDone { false };
    std::atomic<bool> audioDone { false };
    MediaTime lastVideoTime; // written by the video pump only, read after the group
};

// Null editor settings make the run use the defaults in makeRenderSettings(); an empty compositor
// factory leaves the choice to openReader().
EffectsExporter::EffectsExporter(SessionInfo session, const Clock& clock,
    std::shared_ptr<ZoomClickCompositorConfig> editorSettings, VideoCompositorFactory compositor)
    : m_session(std::move(session))
    , m_clock(clock)
    , m_editorSettings(std::move(editorSettings))
    , m_compositor(std::move(compositor))
{
}

EffectsExporter::~EffectsExporter()
{
    // Called before the lock below is taken, since cancel() locks m_mutex itself.
    cancel();
    // The writer joins its pump threads before the reader they read goes.
    std::lock_guard lock(m_mutex);
    m_currentWriter.reset();
    m_currentReader.reset();
}

// The flag sits behind a shared pointer because the pump callbacks hold it too and read it without
// touching the exporter. Once set it stays set until the next exportTo() begins.
bool EffectsExporter::isCancelled() const
{
    return m_cancelled->load();
}

bool EffectsExporter::cancelRequested() const
{
    return m_cancelled->load();
}

// Hands out shared ownership, so the caller can go on using the writer after a later run has
// replaced the member. It is null until a run has opened a writer.
std::shared_ptr<MediaWriter> EffectsExporter::currentWriter() const
{
    std::lock_guard lock(m_mutex);
    return m_currentWriter;
}

// Sets the flag first and then stops whatever is open. If the reader or writer is not stored yet,
// the pointer copied here is null or belongs to an earlier run, but run() tests the flag right
// after each is stored, so the request is not lost.
void EffectsExporter::cancel()
{
    std::shared_ptr<CompositionReader> reader;
    std::shared_ptr<MediaWriter> writer;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled->store(true);
        m_stop.request_stop();
        reader = m_currentReader;
        writer = m_currentWriter;
    }
    // Done outside the lock, so that stopping the media objects does not keep other users of
    // m_mutex waiting.
    if (reader)
        reader->cancelReading();
    if (writer)
        writer->cancelWriting();
}

std::expected<double, ExportRunError> EffectsExporter::exportTo(
    const fs::path& destination, const ExportSettings& settings, ProgressCallback progress)
{
    {
        // A cancel that arrived before this point is dropped. The stop source is replaced because
        // a stop request cannot be withdrawn, and a used one would end the next build at once.
        std::lock_guard lock(m_mutex);
        m_cancelled->store(false);
        m_stop = std::stop_source();
    }
    // A cancelled run is returned as an error but not logged, since it is not a failure.
    auto result = run(destination, settings, progress);
    if (!result && !result.error().isCancelled()) {
        // The exporter's own failures already read "Export failed: ..."; only
        // the errors that pass through from other layers get the prefix here.
        const std::string description = result.error().localizedDescription();
        if (result.error().exportError())
            qCCritical(Log::exporting(), "%s", description.c_str());
        else
            qCCritical(Log::exporting(), "Export failed: %s", description.c_str());
    }
    return result;
}

// Returns the elapsed seconds by the monotonic clock. Each step hands back its own error and the
// first one ends the run; the cancel flag is tested between the longer steps because most of them
// do not look at it themselves.
std::expected<double, ExportRunError> EffectsExporter::run(
    const fs::path& requestedDestination, const ExportSettings& settings, const ProgressCallback& progress)
{
    const double startTime = m_clock.monotonicSeconds();
    std::error_code ec;
    // A bare name such as "movie.mp4" has an empty parent path, and the folder check and the
    // partial file both need a real one.
    const fs::path destination = fs::absolute(requestedDestination, ec);
    const bool inPlace = m_fileWriting == ExportFileWriting::inPlace;
    // Comes before the build so that a destination that cannot be written fails at once and not
    // after the work is done.
    auto partial = prepareDestination(destination);
    if (!partial)
        return std::unexpected(partial.error());

    // Sound files and the keystroke mix live here until the run ends.
    QTemporaryDir workDir(QDir::tempPath() + QStringLiteral("/norvella-export-XXXXXX"));
    if (!workDir.isValid())
        return std::unexpected(ExportRunError(ExportFileError {
            fs::path(QDir::tempPath().toStdString()), std::make_error_code(std::errc::io_error), "write into" }));
    const fs::path workFolder = workDir.path().toStdString();
    if (cancelRequested())
        return cancelledRun();

    // The build fills this same object and applyPlaybackSpeed() later rescales the times in it, so
    // one configuration follows the composition through the run.
    const std::shared_ptr<ZoomClickCompositorConfig> config = makeRenderSettings(settings);
    auto built = buildComposition(settings, config);
    if (!built)
        return std::unexpected(built.error());
    CompositionBuilder::CompositionResult& result = *built;
    Composition& composition = result.composition;
    VideoComposition& video = result.videoComposition;

    // Event times go through exactly the regions and speed ranges the
    // composition was built with.
    EditState edits = m_session.editState;
    if (result.clampedRegions)
        edits.regions = *result.clampedRegions;
    // Sounds are placed at normal speed and before the global scaling, which then moves them with
    // everything else. Placed afterwards, they would need times already divided by the speed.
    auto soundTracks = addSoundTracks(result, edits, settings, workFolder);
    if (!soundTracks)
        return std::unexpected(soundTracks.error());

    // Values stored with the session's edits win over those in the export settings.
    const double speed = edits.playbackSpeed.value_or(settings.playbackSpeed);
    const bool preservePitch = edits.preservePitch.value_or(settings.preservePitch);
    const bool speedApplied = applyPlaybackSpeed(result, *config, speed);

    AudioMixSettings mixSettings;
    mixSettings.clickVolume = settings.clickVolume;
    mixSettings.keystrokeVolume = settings.keystrokeVolume;
    mixSettings.systemAudioVolume = settings.systemAudioVolume;
    mixSettings.micVolume = settings.micVolume;
    mixSettings.preservePitch = preservePitch;
    mixSettings.speedRanges = result.speedRanges;
    // Keyframes follow the composition: retimed only when it was scaled.
    mixSettings.playbackSpeed = speedApplied ? speed : 1.0;
    std::optional<AudioMix> mix = makeAudioMix(composition,
        AudioMixTracks { result.systemAudioTrackID, result.micTrackID, soundTracks->click, soundTracks->keystroke },
        mixSettings);

    const int fps = setOutputFormat(video, settings);
    // Taken after the speed change, since it reads the composition's present length.
    const std::optional<MediaTimeRange> readRange = readRangeOf(composition);
    if (!readRange)
        return failed("The edited video is too short to export");
    const double totalSeconds = readRange->duration.seconds();
    if (cancelRequested())
        return cancelledRun();

    // Asked after the sound tracks were added, so a recording without any audio of its own still
    // gets an audio input when click or keystroke sounds are present.
    const bool hasAudio = !composition.tracks(MediaType::Audio).empty();
    auto reader = openReader(result, mix, *readRange);
    if (!reader)
        return std::unexpected(reader.error());
    if (cancelRequested())
        return cancelledRun();

    auto writer = openWriter(*partial);
    if (!writer)
        return std::unexpected(writer.error());
    // From here on the partial file goes on every way out but success.
    PartialFile partialFile { *partial, inPlace };
    if (cancelRequested())
        return cancelledRun();

    auto inputs = addWriterInputs(**writer, video, settings, fps, hasAudio);
    if (!inputs)
        return std::unexpected(inputs.error());
    if (auto started = startWriting(**reader, **writer); !started)
        return std::unexpected(started.error());

    const std::shared_ptr<RunState> state = pump(*reader, *writer, *inputs, progress, totalSeconds);

    if (auto checked = checkPumpOutcome(**reader, **writer, *state, *readRange, video.frameDuration); !checked)
        return std::unexpected(checked.error());
    if (auto finished = finishFile(**writer, *partial, destination, partialFile); !finished)
        return std::unexpected(finished.error());

    // The pump stops at 0.99; 1.0 is posted only now, when the finished file stands at its
    // destination.
    postProgress(progress, 1.0f);
    const double elapsed = m_clock.monotonicSeconds() - startTime;
    logCompletion(state->frameCount.load(), framesIn(readRange->duration, fps), totalSeconds, elapsed);
    return elapsed;
}

// ---- The steps of run() ------------------------------------------------------

std::expected<fs::path, ExportRunError> EffectsExporter::prepareDestination(const fs::path& destination) const
{
    std::error_code ec;
    const bool inPlace = m_fileWriting == ExportFileWriting::inPlace;
    // Runs before anything is touched, because in-place writing deletes the existing destination
    // further down.
    if (const std::optional<std::string> own = sessionFileConflict(
            m_session.folderURL, destination, inPlace ? std::optional<std::string>(kShareFileName) : std::nullopt))
        return failed("Cannot write over the session's own file \u201C" + *own + "\u201D");
    const fs::path partial = inPlace ? destination : partialPath(destination);
    if (inPlace) {
        // fs::remove would delete an empty directory without complaint, so directories are refused
        // first.
        if (fs::is_directory(destination, ec))
            return std::unexpected(ExportRunError(
                ExportFileError { destination, std::make_error_code(std::errc::is_a_directory), "replace" }));
        // A destination that does not exist sets no error, so a first export passes.
        if (fs::remove(destination, ec); ec)
            return std::unexpected(ExportRunError(ExportFileError { destination, ec, "replace" }));
    } else if (std::optional<ExportFileError> error = checkDestination(destination, partial)) {
        return std::unexpected(ExportRunError(*error));
    }
    return partial;
}

std::shared_ptr<ZoomClickCompositorConfig> EffectsExporter::makeRenderSettings(const ExportSettings& settings) const
{
    // The export's own render settings: the editor's live settings are read
    // once, here, and never again. What the session stores (the click style
    // and the keystroke overlay's look among it) the build writes.
    auto config = std::make_shared<ZoomClickCompositorConfig>();
    struct EditorOwned {
        bool showCursor = true;
        double cursorScale = 2.0;
        double clickIndicatorScale = 3.0;
        double maxZoomScale = 1.5;
    } owned;
    // The editor's lock is released at the end of this block, before the new configuration is
    // locked, so the two are not held together. The values are copied so that later changes in the
    // editor do not alter frames partway through the export.
    if (m_editorSettings) {
        auto editor = m_editorSettings->lock();
        owned = { editor->showCursor, editor->cursorScale, editor->clickIndicatorScale, editor->maxZoomScale };
    }
    auto fields = config->lock();
    fields->isCameraMuted = settings.trackMuteStates.isCameraMuted;
    fields->showCursor = owned.showCursor;
    fields->cursorScale = owned.cursorScale;
    fields->clickIndicatorScale = owned.clickIndicatorScale;
    fields->maxZoomScale = owned.maxZoomScale;
    return config;
}

std::expected<CompositionBuilder::CompositionResult, ExportRunError> EffectsExporter::buildComposition(
    const ExportSettings& settings, const std::shared_ptr<ZoomClickCompositorConfig>& config) const
{
    CompositionBuilder::BuildOptions options;
    options.applyZoom = settings.applyZoom;
    options.applyClickIndicators = settings.applyClickIndicators;
    options.includeAudio = true;
    options.isSystemAudioMuted = settings.trackMuteStates.isSystemAudioMuted;
    options.isMicMuted = settings.trackMuteStates.isMicMuted;
    options.isCameraMuted = settings.trackMuteStates.isCameraMuted;
    options.renderEditOverlays = false;
    CompositionBuilder::BuildContext context;
    context.config = config;
    {
        // The token is copied under the same mutex that guards the replacement of m_stop in
        // exportTo().
        std::lock_guard lock(m_mutex);
        context.stopToken = m_stop.get_token();
    }
    auto built = CompositionBuilder::build(m_session, options, context);
    if (!built) {
        // Translated into the exporter's own cancellation, which exportTo() tells apart from a
        // failure and does not log.
        if (built.error().kind == CompositionError::Kind::cancelled)
            return cancelledRun();
        return std::unexpected(ExportRunError(built.error()));
    }
    // A build can succeed without a screen track, for which there is nothing to export.
    if (built->screenTrackID == 0 || built->composition.tracks(MediaType::Video).empty())
        return std::unexpected(ExportRunError(ExportError::noVideo()));
    return std::move(*built);
}

// Event times take two steps: the edits turn stored events into timeline events, then played()
// moves them through the speed ranges that the composition was built with. The global playback
// speed is left out here because applyPlaybackSpeed() scales the finished tracks.
std::expected<EffectsExporter::SoundTracks, ExportRunError> EffectsExporter::addSoundTracks(
    CompositionBuilder::CompositionResult& result, const EditState& edits, const ExportSettings& settings,
    const fs::path& workFolder)
{
    Composition& composition = result.composition;
    const std::vector<TimelineSpeedRange>& speedRanges = result.speedRanges;
    // Without speed ranges the timeline and the composition share one axis and the time passes
    // through unchanged.
    auto played = [&](double timelineTime) {
        return speedRanges.empty() ? timelineTime : speedAdjustedTime(timelineTime, speedRanges);
    };

    SoundTracks tracks;
    if (settings.includeClickSounds) {
        std::vector<TimelineCursorEvent> events = edits.timelineCursorEvents(m_session.cursorEvents);
        for (TimelineCursorEvent& event : events)
            event.time = played(event.time);
        auto added = addClickSounds(composition, composition.duration(), events, workFolder);
        if (!added)
            return std::unexpected(added.error());
        // May be empty when there was nothing to add; the mix is then given no click track.
        tracks.click = *added;
        if (cancelRequested())
            return cancelledRun();
    }

    if (settings.includeKeystrokeSounds) {
        std::vector<KeystrokeEvent> stored;
        // An edited keystroke list replaces the recorded one even when it is empty, so deleting
        // all keystrokes leaves none; the recorded events are used only when no edited list
        // exists.
        if (edits.keystrokeEvents) {
            stored = *edits.keystrokeEvents;
        } else {
            for (const TimelineKeystrokeEvent& recorded : m_session.keystrokeEvents)
                stored.push_back({ recorded.id, recorded.time, recorded.keyCode, recorded.keyType,
                    recorded.displayString, recorded.modifiers, recorded.velocity, true });
        }
        std::vector<TimelineKeystrokeEvent> events = edits.timelineKeystrokeEvents(stored);
        for (TimelineKeystrokeEvent& event : events)
            event.time = played(event.time);
        auto added = addKeystrokeSounds(composition, composition.duration(), events, workFolder);
        if (!added)
            return std::unexpected(added.error());
        tracks.keystroke = *added;
        if (cancelRequested())
            return cancelledRun();
    }
    return tracks;
}

// Returns whether the composition was scaled, which run() needs for the mix: its keyframes must be
// retimed only in that case.
bool EffectsExporter::applyPlaybackSpeed(
    CompositionBuilder::CompositionResult& result, ZoomClickCompositorConfig& config, double speed)
{
    // Speeds within 0.001 of normal are left alone, so 1.0005 changes nothing. Zero and negative
    // speeds are ignored too, and so is NaN, for which both comparisons are false.
    if (!(std::abs(speed - 1.0) > 0.001 && speed > 0))
        return false;
    Composition& composition = result.composition;
    VideoComposition& video = result.videoComposition;
    // Read before scaling, as it is both the range to scale and the base of the new length: 60 s
    // at speed 1.5 becomes 40 s.
    const MediaTime duration = composition.duration();
    composition.scaleTimeRange(MediaTimeRange(MediaTime::zero(), duration), duration.multipliedBy(1.0 / speed));
    if (!video.instructions.empty()) {
        // The instruction still spans the old length, so it is replaced by one that covers the new
        // duration with the same screen, camera and mask tracks. A front instruction of another
        // type leaves the list as it is.
        if (auto old = std::dynamic_pointer_cast<const ZoomClickCompositorInstruction>(video.instructions.front())) {
            video.instructions = { std::make_shared<ZoomClickCompositorInstruction>(
                MediaTimeRange(MediaTime::zero(), composition.duration()), old->screenTrackID, old->cameraTrackID,
                old->maskTrackID, false) };
        }
    }
    // The compositor looks its events up by output time, so they must shrink by the same factor as
    // the tracks. The temporary lock lasts until the call returns.
    scaleCompositorTimes(config.lock(), speed);
    return true;
}

// Must run before the reader is created, which takes its frame size and timing from `video`. The
// frame rate is returned because the encoder and the final frame count need it as well.
int EffectsExporter::setOutputFormat(VideoComposition& video, const ExportSettings& settings)
{
    const ExportSize renderSize { video.renderSize.width(), video.renderSize.height() };
    const ExportSize size = outputSize(settings.resolution, renderSize);
    if (!(size == renderSize))
        video.renderSize = QSizeF(size.width, size.height);
    const int fps = framesPerSecond(settings.frameRate);
    // One frame lasts exactly 1/fps, for example 1/30 s, kept as a fraction so that frame times do
    // not pick up rounding errors.
    video.frameDuration = MediaTime(1, fps);
    video.sourceTrackIDForFrameTiming = 0;
    return fps;
}

std::optional<MediaTimeRange> EffectsExporter::readRangeOf(const Composition& composition)
{
    // Bounded by the shortest video track, because a longer sound track can stretch the
    // composition beyond the last picture: 10 s of composition over 9.5 s of video is read for 9.5
    // s, less the margin taken off below.
    MediaTime readLength = composition.duration();
    for (const CompositionTrack* track : composition.tracks(MediaType::Video))
        readLength = MediaTime::min(readLength, track->timeRange().duration);
    readLength = readLength - MediaTime(60, MediaTime::kDefaultTimescale);
    // A length that the margin uses up completely has no frames to read, and run() reports it as
    // too short.
    if (!readLength.isPositive())
        return std::nullopt;
    return MediaTimeRange(MediaTime::zero(), readLength);
}

std::expected<std::shared_ptr<CompositionReader>, ExportRunError> EffectsExporter::openReader(
    CompositionBuilder::CompositionResult& result, const std::optional<AudioMix>& mix, const MediaTimeRange& readRange)
{
    VideoComposition& video = result.videoComposition;
    // The factory given to the constructor wins over the one set by the build, and the zoom and
    // click compositor is used when neither exists.
    if (m_compositor)
        video.customVideoCompositor = m_compositor;
    else if (!video.customVideoCompositor)
        video.customVideoCompositor = [] { return std::make_unique<ZoomClickCompositor>(); };
    if (!video.customVideoCompositor || video.instructions.empty())
        return failed("Cannot add video output to reader");
    auto created = CompositionReader::create(result.composition, video, mix);
    if (!created)
        return std::unexpected(ExportRunError(created.error()));
    std::shared_ptr<CompositionReader> reader = std::move(*created);
    // Set before the reader is handed on, so that the first frame pulled by the pump already obeys
    // the range.
    reader->setTimeRange(readRange);
    {
        // Stored so that cancel() can stop a reader that a pump is blocked in. The local shared
        // pointer keeps it alive for this run.
        std::lock_guard lock(m_mutex);
        m_currentReader = reader;
    }
    return reader;
}

// Creates the file at `partial`, so run() sets up its PartialFile guard directly after this
// succeeds.
std::expected<std::shared_ptr<MediaWriter>, ExportRunError> EffectsExporter::openWriter(const fs::path& partial)
{
    auto created = MediaWriter::create(partial.string(), MediaFileType::Mpeg4);
    if (!created)
        return std::unexpected(ExportRunError(created.error()));
    std::shared_ptr<MediaWriter> writer = std::move(*created);
    {
        std::lock_guard lock(m_mutex);
        m_currentWriter = writer;
    }
    return writer;
}

std::expected<EffectsExporter::WriterInputs, ExportRunError> EffectsExporter::addWriterInputs(
    MediaWriter& writer, const VideoComposition& video, const ExportSettings& settings, int fps, bool hasAudio)
{
    // Odd native sizes are encoded one pixel larger (4:2:0 H.264 cannot carry
    // odd sizes); the last row and column are repeated.
    const int width = static_cast<int>(video.renderSize.width());
    const int height = static_cast<int>(video.renderSize.height());
    VideoEncoderSettings videoSettings;
    videoSettings.width = width;
    videoSettings.height = height;
    videoSettings.averageBitRate = videoBitRate(settings.quality, video.renderSize.width(), video.renderSize.height());
    videoSettings.profile = H264Profile::High;
    videoSettings.expectedFrameRate = fps;
    auto videoAdded = writer.addVideoInput(videoSettings);
    if (!videoAdded)
        return failed("Cannot add video input to writer");
    WriterInputs inputs;
    inputs.video = *videoAdded;
    inputs.video->setExpectsMediaDataInRealTime(false);

    if (hasAudio) {
        AudioEncoderSettings audioSettings;
        audioSettings.sampleRate = kAudioSampleRate;
        audioSettings.channels = kAudioChannels;
        audioSettings.bitRate = kAudioBitRate;
        // A refused audio input does not end the run: inputs.audio is left unset, and pump()
        // starts an audio pump only when it is set.
        if (auto added = writer.addAudioInput(audioSettings)) {
            inputs.audio = *added;
            inputs.audio->setExpectsMediaDataInRealTime(false);
        }
    }
    return inputs;
}

std::expected<void, ExportRunError> EffectsExporter::startWriting(CompositionReader& reader, MediaWriter& writer)
{
    // A reader that has already failed is reported before the writer starts, so its own message is
    // not hidden behind a later error.
    if (reader.status() == MediaReaderStatus::Failed)
        return failed("Reader failed to start: " + describe(reader.error(), "unknown"));
    if (!writer.startWriting())
        return failed("Writer failed to start: " + describe(writer.error(), "unknown"));
    // The session begins at zero because the read range does, so frame times go into the file
    // without an offset.
    writer.startSession(MediaTime::zero());
    return {};
}

// Registers one callback for each input and blocks until both pumps have left or the run is
// cancelled or the writer stops. The outcome is not judged here; checkPumpOutcome() reads it from
// the reader, the writer and the returned state.
std::shared_ptr<EffectsExporter::RunState> EffectsExporter::pump(const std::shared_ptr<CompositionReader>& reader,
    const std::shared_ptr<MediaWriter>& writer, const WriterInputs& inputs, const ProgressCallback& progress,
    double totalSeconds) const
{
    auto state = std::make_shared<RunState>();
    const std::shared_ptr<std::atomic<bool>> cancelFlag = m_cancelled;
    // The callbacks get a plain pointer, since the writer's inputs hold them and a shared one
    // would make the writer keep itself alive.
    MediaWriter* writerRaw = writer.get();
    MediaWriterInput* videoInput = inputs.video;
    MediaWriterInput* audioInput = inputs.audio;

    // Entered before the request, so that a pump that finishes immediately cannot lower the count
    // before it was raised.
    state->group.enter();
    videoInput->requestMediaDataWhenReady(
        kVideoQueueLabel, [state, cancelFlag, videoInput, reader, writerRaw, progress, totalSeconds] {
            // Every way out for good goes through here. Only the first call marks the input
            // finished and leaves the group; later ones do nothing.
            auto stop = [&] {
                if (!state->videoDone.exchange(true)) {
                    videoInput->markAsFinished();
                    state->group.leave();
                }
            };
            // The writer may call once more after the pump has finished, and the input must not be
            // fed after markAsFinished().
            if (state->videoDone)
                return;
            // Feeds frames until the input is full and then returns without calling stop(); the
            // writer calls again when there is room. The done flag stays false in between, so the
            // group goes on waiting.
            while (videoInput->isReadyForMoreMediaData()) {
                if (cancelFlag->load())
                    return stop();
                std::optional<ComposedVideoFrame> frame = reader->nextVideoFrame();
                // No frame means either the end of the range or a reader failure. Both end the
                // pump the same way, and the reader's status tells them apart later.
                if (!frame) {
                    if (reader->status() == MediaReaderStatus::Failed)
                        qCCritical(Log::exporting(), "Reader failed during video pump: %s",
                            describe(reader->error(), "nil").c_str());
                    return stop();
                }
                const double seconds = frame->presentationTime.seconds();
                const float p = totalSeconds > 0 ? static_cast<float>(seconds / totalSeconds) : 0.0f;
                // A frame at 5 s of 20 s posts 0.25. The cap at 0.99 holds the last step back
                // until the file has been finished and moved.
                postProgress(progress, std::min(p, 0.99f));
                state->frameCount.fetch_add(1);
                if (!videoInput->appendPixelBuffer(frame->image, frame->presentationTime)) {
                    // A cancelled writer refuses the frame as well, so the flag is tested first
                    // and an expected refusal is not logged as an error.
                    if (cancelFlag->load())
                        return stop();
                    const std::optional<MediaError> error = writerRaw->error();
                    qCCritical(Log::exporting(), "videoInput.append failed at PTS %fs, writer.status: %ld, error: %s",
                        seconds, static_cast<long>(writerRaw->status()), describe(error, "nil").c_str());
                    if (error)
                        qCCritical(Log::exporting(), "Writer error — domain: %s, code: %ld, detail: %s",
                            MediaError::domain.data(), static_cast<long>(error->code),
                            error->debugDescription().c_str());
                    return stop();
                }
                // Updated only after the writer has accepted the frame, so the completeness check
                // measures what was handed over and not merely what was read.
                state->lastVideoTime = frame->presentationTime;
            }
        });

    // Runs on its own queue by the same rules as the video pump, but reports no progress and
    // records no time, as progress and completeness are judged by the video alone.
    if (audioInput) {
        state->group.enter();
        audioInput->requestMediaDataWhenReady(kAudioQueueLabel, [state, cancelFlag, audioInput, reader, writerRaw] {
            auto stop = [&] {
                if (!state->audioDone.exchange(true)) {
                    audioInput->markAsFinished();
                    state->group.leave();
                }
            };
            if (state->audioDone)
                return;
            while (audioInput->isReadyForMoreMediaData()) {
                if (cancelFlag->load())
                    return stop();
                std::optional<AudioSampleBuffer> buffer = reader->nextAudioBuffer();
                if (!buffer) {
                    if (reader->status() == MediaReaderStatus::Failed)
                        qCCritical(Log::exporting(), "Reader failed during audio pump: %s",
                            describe(reader->error(), "nil").c_str());
                    // Ends only the audio side; the group keeps waiting for the video pump, which
                    // may still have frames to write.
                    return stop();
                }
                if (!audioInput->appendAudio(*buffer)) {
                    if (cancelFlag->load())
                        return stop();
                    qCCritical(Log::exporting(), "audioInput.append failed, writer.error: %s",
                        describe(writerRaw->error(), "nil").c_str());
                    return stop();
                }
            }
        });
    }

    // The callbacks signal the group when they leave, but a writer that has failed or been
    // cancelled may not call them again, so this condition is what ends the wait in that case.
    state->group.wait([&] {
        const MediaWriterStatus status = writer->status();
        return cancelFlag->load() || status == MediaWriterStatus::Failed || status == MediaWriterStatus::Cancelled;
    });
    return state;
}

std::expected<void, ExportRunError> EffectsExporter::checkPumpOutcome(CompositionReader& reader, MediaWriter& writer,
    const RunState& state, const MediaTimeRange& readRange, const MediaTime& frameDuration) const
{
    // Tested first because cancelling also stops the reader and the writer, and the checks below
    // would report that as a failure.
    if (cancelRequested()) {
        reader.cancelReading();
        writer.cancelWriting();
        return cancelledRun();
    }
    // Comes before the writer's check so that the message names the source of the trouble when the
    // reader broke down.
    if (reader.status() == MediaReaderStatus::Failed) {
        const std::optional<MediaError> error = reader.error();
        qCCritical(Log::exporting(), "Reader ended with failure: %s", describe(error, "unknown").c_str());
        if (error)
            qCCritical(Log::exporting(), "Reader error detail: %s", error->debugDescription().c_str());
        writer.cancelWriting();
        return failed("Reader failed: " + describe(error, "unknown"));
    }
    if (writer.status() == MediaWriterStatus::Failed)
        return failed("Writer failed: " + writerFailureText(writer));
    // Only a file whose last frame reaches the end of the read range is whole.
    const MediaTime lastVideoTime = state.videoDone ? state.lastVideoTime : MediaTime::invalid();
    // At 30 fps with a range ending at 9.9 s, the last frame must start at 296/30 s, since 297/30
    // is exactly 9.9; ending at 295/30 s fails. The time counts as invalid while the video pump
    // has not finished, which fails too and avoids reading a value that it may still be writing.
    if (!lastVideoTime.isNumeric() || lastVideoTime + frameDuration < readRange.end()
        || reader.status() != MediaReaderStatus::Completed) {
        writer.cancelWriting();
        return failed("Reader stopped at " + std::to_string(lastVideoTime.isNumeric() ? lastVideoTime.seconds() : 0.0)
            + " s of " + std::to_string(readRange.duration.seconds()) + " s");
    }
    return {};
}

std::expected<void, ExportRunError> EffectsExporter::finishFile(
    MediaWriter& writer, const fs::path& partial, const fs::path& destination, PartialFile& partialFile) const
{
    // Finishing goes on in the background, so the status is final only after the wait.
    writer.finishWriting();
    writer.waitUntilFinished();
    if (writer.status() != MediaWriterStatus::Completed) {
        // A cancel during the wait also leaves the writer incomplete, and is reported as a
        // cancellation and not as a writer error.
        if (cancelRequested())
            return cancelledRun();
        const std::string text = writerFailureText(writer);
        qCCritical(Log::exporting(), "Export failed: %s", text.c_str());
        return failed("Writer failed: " + text);
    }
    if (m_fileWriting != ExportFileWriting::inPlace) {
        std::error_code ec;
        // Within one file system the rename replaces an existing destination in a single step, so
        // a reader of that path finds either the old file or the whole new one.
        fs::rename(partial, destination, ec);
        if (ec)
            return std::unexpected(ExportRunError(ExportFileError { destination, ec, "replace" }));
        // Set only after the rename has worked; if it fails, the guard in run() still removes the
        // partial file.
        partialFile.keep = true;
    }
    return {};
}

void EffectsExporter::logCompletion(
    std::int64_t frames, std::int64_t expectedFrames, double totalSeconds, double elapsed)
{
    // Frames per second of video, not of working time: 300 frames over 10 s give 30.0. Lengths
    // under a second count as one, which rules out a division by zero and makes 12 frames over 0.4
    // s read 12.0.
    const double rate = double(frames) / std::max(totalSeconds, 1.0);
    qCInfo(Log::exporting(), "Export complete: %ld/%ld frames (%.*ffps) in %ss", static_cast<long>(frames),
        static_cast<long>(expectedFrames), 1, rate, QString::number(elapsed, 'f', 1).toUtf8().constData());
}
