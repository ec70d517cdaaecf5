// The export engine: renders one edited session, with every effect of the
// preview, into an H.264 video with AAC audio in an MPEG-4 file.
//
// A run builds the session's composition again for export (its own compositor
// settings, no edit overlays), adds the click and keystroke sound tracks when
// asked, applies the global playback speed, makes the audio mix, and then
// pumps a CompositionReader into a MediaWriter on two threads
// ("com.norvella.export.video" and "com.norvella.export.audio") while it
// reports progress on the main thread.
//
// The file is written beside the destination under a hidden temporary name
// and moved over the destination only once it is complete, so a failed or
// cancelled export never touches a file that was there before. A share writes
// in place instead (ExportFileWriting::inPlace), so that its uploader can read
// the file while it grows. No run writes over a file of its own session.
//
// Threads: exportTo() blocks until the run ends; call it off the main thread
// (one run at a time per exporter). cancel() and the accessors may be called
// from any thread. Progress callbacks run on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "Compositor/CompositionBuilder.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Export/ExportError.h"
#include "Export/ExportSettings.h"
#include "Model/SessionInfo.h"
#include "Model/TimelineCursorEvent.h"
#include "Model/TimelineKeystrokeEvent.h"
#include "Model/TimelineSpeedRange.h"
#include "Model/TrackID.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/Composition.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/VideoCompositor.h"
#include "Timeline/UnfinishedShareFile.h"

class Clock;
class CompositionReader;
class MediaWriter;
class MediaWriterInput;

// How the movie reaches its destination.
enum class ExportFileWriting {
    // Written beside it under a hidden name and moved over it once complete.
    replaceWhenComplete,
    // A file already there is removed, then the movie is written straight into
    // the destination as one plain MPEG-4 file: every byte once and in order,
    // except the first few, which are patched when it ends. What was written
    // stays on failure.
    inPlace,
};

class EffectsExporter {
public:
    using TrackMuteStates = ExportTrackMuteStates;
    // Takes the fraction done: 0...0.99 per video frame read, then 1.0 once
    // when the file is complete. Always called on the main thread.
    using ProgressCallback = std::function<void(float)>;

    // The sample format of the keystroke mix.
    static constexpr int kKeystrokeSampleRate = 44100;
    static constexpr int kKeystrokeChannels = 2;
    // Sounds are decoded whole into memory; longer files are refused.
    static constexpr double kMaxSoundSeconds = 5.0;

    // `session` is copied. `clock` times each run (it must outlive the
    // exporter). `editorSettings`, when given, is the compositor
    // config of the editor that starts the export: the settings that live only
    // there (cursor size and visibility, click-indicator size, zoom scale)
    // are copied from it once at the start of a run; without it they take the
    // editor's starting values. Everything the session stores comes from the
    // session, as in the editor's own builds. The export never renders with that config itself, so edits made
    // while it runs do not reach the file.
    //
    // `compositor`, when given, draws the frames in place of the session's
    // GPU compositor: the application passes ZoomClickCompositor::factory()
    // with its cursor images; tests use a slow or failing one. Without it no
    // cursor is drawn.
    EffectsExporter(SessionInfo session, const Clock& clock,
        std::shared_ptr<ZoomClickCompositorConfig> editorSettings = {}, VideoCompositorFactory compositor = {});
    ~EffectsExporter();
    EffectsExporter(const EffectsExporter&) = delete;
    EffectsExporter& operator=(const EffectsExporter&) = delete;

    const SessionInfo& sessionInfo() const { return m_session; }

    // The share's file in the session folder: the one session file that an
    // in-place run may write.
    static constexpr const char* kShareFileName = UnfinishedShareFile::kShareFileName;
    // Set before exportTo(); replaceWhenComplete by default.
    void setFileWriting(ExportFileWriting writing) { m_fileWriting = writing; }

    // Renders the session into `destination` and returns the run's wall time
    // in seconds. Blocking; not on the main thread. Fails with an ExportError
    // (cancelled, noVideo, or exportFailed with the reason, also for a
    // destination that is one of the session's own files) or with the
    // unchanged error of the build, the media layer or the file system.
    std::expected<double, ExportRunError> exportTo(
        const std::filesystem::path& destination, const ExportSettings& settings, ProgressCallback progress = {});

    // Ends the running export with ExportError::cancelled: sets the flag, then
    // cancels the current reader and writer when there are any. A run that
    // has not reached its reader yet stops at its next step. Any thread.
    void cancel();
    bool isCancelled() const;
    // The writer of the latest run (kept after it ends).
    std::shared_ptr<MediaWriter> currentWriter() const;

    // ---- The steps of a run, public for their own tests ---------------------

    // The audio tracks the mix knows by id.
    struct AudioMixTracks {
        std::optional<int> systemAudioTrackID;
        std::optional<int> micTrackID;
        std::optional<int> clickTrackID;
        std::optional<int> keystrokeTrackID;
    };
    struct AudioMixSettings {
        float clickVolume = 1;
        float keystrokeVolume = 1;
        float systemAudioVolume = 1;
        float micVolume = 1;
        bool preservePitch = true;
        std::vector<TimelineSpeedRange> speedRanges; // enabled ranges, timeline seconds
        double playbackSpeed = 1.0;
    };
    // One set of input parameters per known audio track of `composition`, in
    // its track order: the click and keystroke tracks at their fixed volume,
    // system audio and microphone at their track gain or following their
    // volume keyframes (on the exported time axis). None when no track matched.
    std::optional<AudioMix> makeAudioMix(
        const Composition& composition, const AudioMixTracks& tracks, const AudioMixSettings& settings) const;

    // Adds one audio track holding the click sound at every enabled click of
    // `cursorEvents` (composition seconds) whose whole sound fits before
    // `duration`. The sound comes from the chosen click-sound pack, else the
    // application's own click; a pack that was never downloaded falls back to
    // the fallback click. Files taken from the application's resources are
    // copied into `workFolder`, which must outlive every reader of the
    // composition. Returns the track id, or none when no click was placed.
    std::expected<std::optional<int>, ExportRunError> addClickSounds(Composition& composition,
        const MediaTime& duration, const std::vector<TimelineCursorEvent>& cursorEvents,
        const std::filesystem::path& workFolder);

    // Mixes the typing sound of every enabled keystroke (composition seconds)
    // from the chosen keystroke-sound pack into one 44.1 kHz stereo float file
    // in `workFolder`, in chunks, and adds it as one audio track. Returns the
    // track id, or none (no enabled keystroke, no pack, no usable "key" sound,
    // nothing before the end).
    std::expected<std::optional<int>, ExportRunError> addKeystrokeSounds(Composition& composition,
        const MediaTime& duration, const std::vector<TimelineKeystrokeEvent>& keystrokeEvents,
        const std::filesystem::path& workFolder);

    // Brings every event time of the compositor settings onto the axis of a
    // composition played `speed` times as fast: times are divided by `speed`,
    // durations of fades and pans stay. The caller holds the lock.
    static void scaleCompositorTimes(const ZoomClickCompositorConfig::Locked& config, double speed);

    // The pack locations: "<data>/click-sound-packs/<id>/click.wav" and
    // "<data>/sound-packs/<id>/" in the application-data folder.
    static std::filesystem::path clickSoundPackFile(std::int64_t packId);
    static std::filesystem::path keystrokeSoundPackFolder(std::int64_t packId);
    // Where the fallback click is looked up (the exporter's own resource).
    static const char* const kFallbackClickResource;

    // What a run shares with its pumps; outlives the exporter when needed.
    struct RunState;

private:
    // A run: the steps below, in this order, each ending the run on failure
    // and most of them on cancel().
    std::expected<double, ExportRunError> run(
        const std::filesystem::path& destination, const ExportSettings& settings, const ProgressCallback& progress);

    // The sound tracks a run added, by id.
    struct SoundTracks {
        std::optional<int> click;
        std::optional<int> keystroke;
    };
    // The writer's inputs; the audio one only when the movie has sound and the
    // writer took it.
    struct WriterInputs {
        MediaWriterInput* video = nullptr;
        MediaWriterInput* audio = nullptr;
    };
    // Removes the file the run writes on every way out but success.
    struct PartialFile;

    // Refuses a session file as the destination and checks that the file can
    // be written; returns where the run writes (beside it, or the destination
    // itself for an in-place run, whose earlier file is removed).
    std::expected<std::filesystem::path, ExportRunError> prepareDestination(
        const std::filesystem::path& destination) const;
    // The run's own compositor config, with the editor-owned values copied.
    std::shared_ptr<ZoomClickCompositorConfig> makeRenderSettings(const ExportSettings& settings) const;
    // The session's composition for export; noVideo without a screen track.
    std::expected<CompositionBuilder::CompositionResult, ExportRunError> buildComposition(
        const ExportSettings& settings, const std::shared_ptr<ZoomClickCompositorConfig>& config) const;
    // The click and keystroke tracks the settings ask for, at played times.
    std::expected<SoundTracks, ExportRunError> addSoundTracks(CompositionBuilder::CompositionResult& result,
        const EditState& edits, const ExportSettings& settings, const std::filesystem::path& workFolder);
    // Retimes the composition, its instruction and the config to `speed`;
    // false (nothing changed) when the speed is 1 or not above 0.
    static bool applyPlaybackSpeed(
        CompositionBuilder::CompositionResult& result, ZoomClickCompositorConfig& config, double speed);
    // The output frame size and frame duration; returns the frame rate.
    static int setOutputFormat(VideoComposition& video, const ExportSettings& settings);
    // What the pumps read: the shortest video track less 60 ticks of the
    // default timescale; none when nothing is left.
    static std::optional<MediaTimeRange> readRangeOf(const Composition& composition);
    // The reader over the composition, published for cancel().
    std::expected<std::shared_ptr<CompositionReader>, ExportRunError> openReader(
        CompositionBuilder::CompositionResult& result, const std::optional<AudioMix>& mix,
        const MediaTimeRange& readRange);
    // The writer into `partial`, published for cancel().
    std::expected<std::shared_ptr<MediaWriter>, ExportRunError> openWriter(const std::filesystem::path& partial);
    static std::expected<WriterInputs, ExportRunError> addWriterInputs(
        MediaWriter& writer, const VideoComposition& video, const ExportSettings& settings, int fps, bool hasAudio);
    static std::expected<void, ExportRunError> startWriting(CompositionReader& reader, MediaWriter& writer);
    // Runs the video and audio pumps and waits until both have left, or the
    // run was cancelled, or the writer stopped.
    std::shared_ptr<RunState> pump(const std::shared_ptr<CompositionReader>& reader,
        const std::shared_ptr<MediaWriter>& writer, const WriterInputs& inputs, const ProgressCallback& progress,
        double totalSeconds) const;
    // Fails unless the pumps read the whole range and nothing failed.
    std::expected<void, ExportRunError> checkPumpOutcome(CompositionReader& reader, MediaWriter& writer,
        const RunState& state, const MediaTimeRange& readRange, const MediaTime& frameDuration) const;
    // Completes the file and moves it over the destination.
    std::expected<void, ExportRunError> finishFile(MediaWriter& writer, const std::filesystem::path& partial,
        const std::filesystem::path& destination, PartialFile& partialFile) const;
    static void logCompletion(std::int64_t frames, std::int64_t expectedFrames, double totalSeconds, double elapsed);

    // Stops the run here when cancel() was called.
    bool cancelRequested() const;

    const SessionInfo m_session;
    const Clock& m_clock;
    const std::shared_ptr<ZoomClickCompositorConfig> m_editorSettings;
    const VideoCompositorFactory m_compositor;
    ExportFileWriting m_fileWriting = ExportFileWriting::replaceWhenComplete;

    mutable std::mutex m_mutex;
    std::shared_ptr<CompositionReader> m_currentReader; // guarded by m_mutex
    std::shared_ptr<MediaWriter> m_currentWriter; // guarded by m_mutex
    std::stop_source m_stop; // guarded by m_mutex
    // Shared with the pump threads, which may outlive a run's stack frame.
    const std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
