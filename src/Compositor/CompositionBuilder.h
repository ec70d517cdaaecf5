// Turns one opened session into something that can be played or exported: a
// Composition of the session's stems cut down to the kept regions and retimed
// by the enabled speed ranges, and a VideoComposition whose frames the
// session's compositor draws from one ZoomClickCompositorInstruction. The same
// call fills the composition's own ZoomClickCompositorConfig with the session's
// events (on the composition's played time axis), canvas and background.
//
// The timeline player builds on loading and on every styling change, the
// exporter once per export; both own the result from then on. The builder
// keeps no state of its own and makes no audio mix: volumes and time-pitch
// belong to the callers, which find the audio tracks by their ids.
//
// Threads: build() blocks on the disk (and, for a blurred background, on the
// blur); call it off the main thread. Any number may run at once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Model/SessionInfo.h"
#include "Model/TimeRegion.h"
#include "Model/TimelineCursorEvents.h"
#include "Model/TimelineSpeedRange.h"
#include "Model/TrackID.h"
#include "Platform/Media/Composition.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/VideoComposition.h"

// Why a build failed.
class CursorImageCache;
class PreparedCanvasRenderer;

struct CompositionError {
    enum class Kind {
        missingFile, // a required stem is not there ("screen.mov")
        noVideoTrack, // a video stem has no video track
        failedToCreateTrack, // the composition refused a track
        media, // opening or inserting a stem failed (mediaError says how)
        cancelled, // the build was cancelled or superseded before it finished
    };
    Kind kind = Kind::media;
    std::string fileName; // missingFile; for media, the stem that failed to open when known
    MediaError mediaError; // media

    static constexpr std::string_view typeName = "CompositionError";
    // What a person reads: "Missing required file: screen.mov", ...
    std::string localizedDescription() const;
    std::string debugDescription() const;
};

// An optional stem (system audio, microphone, camera) that is in the folder
// but cannot be opened, and so was left out as if it were missing.
struct UnusableStem {
    TrackID track = TrackID::mic;
    std::string reason; // "“mic.m4a” can't be opened: ..."
    friend bool operator==(const UnusableStem&, const UnusableStem&) = default;
};

class CompositionBuilder {
public:
    // The seven switches of a build, in this order.
    struct BuildOptions {
        bool applyZoom = true; // copied to the config
        bool applyClickIndicators = true; // copied to the config
        bool includeAudio = true; // false: no audio track at all
        bool isSystemAudioMuted = false; // leaves the system-audio track out
        bool isMicMuted = false; // leaves the microphone track out
        bool isCameraMuted = false; // leaves the camera track and with it the mask out
        bool renderEditOverlays = true; // copied into the instruction (preview true, export false)
        // What the compositor draws the recorded cursor with; must outlive
        // the composition. Null: no cursor is drawn.
        CursorImageCache* cursorImages = nullptr;
        // A renderer being made ahead, which the composition's first
        // compositor takes (see PreparedCanvasRenderer); null: each
        // compositor makes its own at its first frame.
        std::shared_ptr<PreparedCanvasRenderer> preparedRenderer;
        // The session's pointer events already on the timeline (mapped on a
        // worker where the session was read or its regions edited): taken
        // when they stand for the session's recorded list and the regions
        // built, so that a long recording's events are not mapped again.
        std::optional<TimelineCursorEvents> timelineCursorEvents;
    };

    // Where a build writes its settings and how it can be called off.
    struct BuildContext {
        // The config to fill; null makes a new one for this composition. A
        // player that keeps its own settings (cursor, selection, click style)
        // across rebuilds passes the same config to each build: only the
        // newest build started on a config ever writes it, and a build whose
        // stop was requested before it wrote writes nothing.
        std::shared_ptr<ZoomClickCompositorConfig> config;
        std::stop_token stopToken;
        // Called on the build's thread once the media work is done, just
        // before the build takes its turn to write the config (tests use it
        // to make builds overlap at that point).
        std::function<void()> willWriteSettings;
    };

    struct CompositionResult {
        Composition composition; // every track, on the played time axis
        // One instruction and the config; the compositor factory stays empty
        // until the GPU compositor is installed here.
        VideoComposition videoComposition;
        int32_t screenTrackID = 0; // 0 when the session has no screen stem
        std::optional<int32_t> cameraTrackID;
        std::optional<int32_t> maskTrackID;
        std::optional<int32_t> systemAudioTrackID;
        std::optional<int32_t> micTrackID;
        // Present only when the kept regions had to be shortened to the screen
        // stem; the caller adopts them as the session's kept regions.
        std::optional<std::vector<TimeRegion>> clampedRegions;
        // The config the composition was built with (also in videoComposition).
        std::shared_ptr<ZoomClickCompositorConfig> config;
        // The optional stems that are there but could not be opened, in the
        // order system audio, microphone, camera; each was left out.
        std::vector<UnusableStem> unusableStems;
        // The speed ranges the composition and the config's times were retimed
        // with (timeline seconds, in order, never overlapping). Anything that
        // maps timeline time to the composition's time uses exactly these.
        std::vector<TimelineSpeedRange> speedRanges;
    };

    static std::expected<CompositionResult, CompositionError> build(
        const SessionInfo& sessionInfo, const BuildOptions& options, const BuildContext& context = {});

    // Opens every stem in `folder` side by side, for a build to come: the
    // build's own opens find them probed for as long as the assets are held
    // (see MediaAsset::open). Those that cannot be opened are left out; the
    // build says why. Blocks for the disk; any thread.
    static std::vector<std::shared_ptr<const MediaAsset>> probeStems(const std::filesystem::path& folder);

    // Inserts the kept regions of one source track back to back from time
    // zero. Region k starts at the summed length of regions 0...k-1 on every
    // track; a source that ends early leaves the rest of its region empty.
    static std::expected<void, MediaError> insertSegments(const std::vector<TimeRegion>& regions,
        const std::shared_ptr<const MediaAsset>& asset, const MediaTrack& sourceTrack, CompositionTrack& track);

    // Adds "system_audio.m4a" and then "mic.m4a" as the session and options
    // allow; a missing stem, one that cannot be opened (added to `unusable`
    // when given) or one without audio is left out. Returns the two ids
    // (system audio first).
    static std::expected<std::pair<std::optional<int32_t>, std::optional<int32_t>>, CompositionError> addAudioTracks(
        Composition& composition, const SessionInfo& sessionInfo, const std::vector<TimeRegion>& regions,
        const BuildOptions& options, std::vector<UnusableStem>* unusable = nullptr);

    // The speed ranges a session plays with: its stored ranges in timeline
    // seconds, only those enabled, faster than 0 and longer than 0, in order
    // of start, with overlaps resolved (the range that starts first keeps the
    // overlap; a later one starts where it ends, or goes when nothing is left).
    // The composition and every event time use this one list.
    static std::vector<TimelineSpeedRange> effectiveSpeedRanges(const EditState& editState);

    // Plays each range at its speed on every track: applied latest first, so
    // no range moves one still to be applied. `ranges` must not overlap
    // (effectiveSpeedRanges() gives such a list).
    static void applySpeedRanges(const std::vector<TimelineSpeedRange>& ranges, Composition& composition);
};
