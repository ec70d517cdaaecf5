#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "Compositor/CompositionBuilder.h"
#include "Compositor/CompositorSessionSettings.h"
#include "Compositor/ZoomClickCompositor.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Platform/System/Log.h"
#include "Platform/System/RegularFile.h"

namespace {

constexpr int32_t kTimescale = MediaTime::kDefaultTimescale;
// Regions clamped to this length or less are dropped.
constexpr double kMinimumClampedRegionSeconds = 0.01;

MediaTime at600(double seconds)
{
    return MediaTime::fromSeconds(seconds, kTimescale);
}

// Which build may write a config: the newest one started on it. Builds of one
// config can overlap (a rebuild while the previous one still loads stems);
// without this the slower, older one could write its settings over the newer
// one's and the preview would draw the previous styling.
class BuildSequence {
public:
    struct Entry {
        std::mutex writeMutex; // one build of this config writes at a time
        std::atomic<uint64_t> latest { 0 }; // the newest build started on the config
    };

    static BuildSequence& shared()
    {
        static BuildSequence sequence;
        return sequence;
    }
    std::pair<std::shared_ptr<Entry>, uint64_t> begin(const ZoomClickCompositorConfig* config)
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<Entry>& entry = m_entries[config];
        if (!entry)
            entry = std::make_shared<Entry>();
        const uint64_t ticket = ++m_next;
        entry->latest = ticket;
        return { entry, ticket };
    }
    void end(const ZoomClickCompositorConfig* config, const std::shared_ptr<Entry>& entry, uint64_t ticket)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(config);
        if (it != m_entries.end() && it->second == entry && entry->latest == ticket)
            m_entries.erase(it);
    }

private:
    std::mutex m_mutex;
    uint64_t m_next = 0; // guarded by m_mutex
    std::unordered_map<const ZoomClickCompositorConfig*, std::shared_ptr<Entry>> m_entries; // guarded by m_mutex
};

class BuildTicket {
public:
    explicit BuildTicket(const ZoomClickCompositorConfig* config)
        : m_config(config)
    {
        std::tie(m_entry, m_ticket) = BuildSequence::shared().begin(config);
    }
    ~BuildTicket() { BuildSequence::shared().end(m_config, m_entry, m_ticket); }
    BuildTicket(const BuildTicket&) = delete;
    BuildTicket& operator=(const BuildTicket&) = delete;

    // Runs `write` only while this is the newest build of its config and no
    // stop was requested; for the other builds of the same config the check
    // and the write are one step. True when it wrote.
    template <typename Write> bool writeIfCurrent(const std::stop_token& stop, Write&& write)
    {
        std::lock_guard lock(m_entry->writeMutex);
        if (stop.stop_requested() || m_entry->latest != m_ticket)
            return false;
        write();
        return true;
    }

private:
    const ZoomClickCompositorConfig* m_config;
    std::shared_ptr<BuildSequence::Entry> m_entry;
    uint64_t m_ticket = 0;
};

CompositionError mediaError(MediaError error)
{
    CompositionError e;
    e.kind = CompositionError::Kind::media;
    e.mediaError = std::move(error);
    return e;
}

CompositionError errorOfKind(CompositionError::Kind kind, std::string fileName = {})
{
    CompositionError e;
    e.kind = kind;
    e.fileName = std::move(fileName);
    return e;
}

// What went wrong with a stem, without its folder: the media layer names the
// file by its whole path ("Cannot open /home/.../mic.m4a: Invalid data ..."),
// and whoever shows the reason names the file already.
std::string reasonWithoutPath(const MediaError& error, const std::filesystem::path& path)
{
    const std::string full = path.string();
    const std::size_t at = error.message.find(full);
    if (at == std::string::npos)
        return error.message;
    std::string rest = error.message.substr(at + full.size());
    if (rest.starts_with(": "))
        rest.erase(0, 2);
    return rest.empty() ? error.message : rest;
}

UnusableStem unusableStem(TrackID track, const std::filesystem::path& path, const MediaError& error)
{
    const std::string file = path.filename().string();
    std::string reason = "\u201C" + file + "\u201D can\u2019t be opened";
    if (const std::string detail = reasonWithoutPath(error, path); !detail.empty())
        reason += ": " + detail;
    qCWarning(Log::timeline(), "Left out %s: %s", file.c_str(), error.debugDescription().c_str());
    return UnusableStem { track, std::move(reason) };
}

// The kept regions shortened to the screen stem's end, when any reaches past
// it; regions left 0.01 s long or shorter are dropped.
std::optional<std::vector<TimeRegion>> clampRegions(const std::vector<TimeRegion>& regions, double stemEnd)
{
    if (!(stemEnd > 0) || !std::isfinite(stemEnd))
        return std::nullopt;
    bool changed = false;
    std::vector<TimeRegion> clamped;
    for (const TimeRegion& region : regions) {
        if (region.sourceEnd > stemEnd) {
            clamped.push_back({ region.id, std::min(region.sourceStart, stemEnd), stemEnd });
            changed = true;
        } else {
            clamped.push_back(region);
        }
    }
    if (!changed)
        return std::nullopt;
    std::erase_if(
        clamped, [](const TimeRegion& r) { return !(r.sourceEnd - r.sourceStart > kMinimumClampedRegionSeconds); });
    return clamped;
}

// The summed length of the regions, as insertSegments() advances through them.
MediaTime timelineLength(const std::vector<TimeRegion>& regions)
{
    MediaTime length = MediaTime::zero();
    for (const TimeRegion& region : regions) {
        const MediaTime regionLength = at600(region.sourceEnd - region.sourceStart);
        if (regionLength.isPositive())
            length = length + regionLength;
    }
    return length;
}

std::string idList(const std::vector<int>& ids)
{
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += (i ? ", " : "") + std::to_string(ids[i]);
    return text + "]";
}

} // namespace

std::string CompositionError::localizedDescription() const
{
    switch (kind) {
    case Kind::missingFile:
        return "Missing required file: " + fileName;
    case Kind::noVideoTrack:
        return "No video track found in source file";
    case Kind::failedToCreateTrack:
        return "Failed to create composition track";
    case Kind::media:
        if (!fileName.empty())
            return "\u201C" + fileName + "\u201D can\u2019t be opened: " + mediaError.localizedDescription();
        return mediaError.localizedDescription();
    case Kind::cancelled:
        return "The composition build was cancelled";
    }
    return {};
}

std::string CompositionError::debugDescription() const
{
    switch (kind) {
    case Kind::missingFile:
        return "missingFile(" + fileName + ")";
    case Kind::noVideoTrack:
        return "noVideoTrack";
    case Kind::failedToCreateTrack:
        return "failedToCreateTrack";
    case Kind::media:
        return mediaError.debugDescription();
    case Kind::cancelled:
        return "cancelled";
    }
    return {};
}

std::expected<void, MediaError> CompositionBuilder::insertSegments(const std::vector<TimeRegion>& regions,
    const std::shared_ptr<const MediaAsset>& asset, const MediaTrack& sourceTrack, CompositionTrack& track)
{
    const MediaTime sourceEnd = sourceTrack.timeRange.end();
    MediaTime insertionPoint = MediaTime::zero();
    for (const TimeRegion& region : regions) {
        const MediaTime start = at600(region.sourceStart);
        const MediaTime end = at600(region.sourceEnd);
        const MediaTime length = at600(region.sourceEnd - region.sourceStart);
        const MediaTime segmentEnd = MediaTime::min(end, sourceEnd);
        if ((segmentEnd - start).seconds() > 0) {
            auto inserted = track.insertTimeRange(
                MediaTimeRange::fromStartEnd(start, segmentEnd), asset, sourceTrack.trackID, insertionPoint);
            if (!inserted)
                return inserted;
        }
        // Every track places region k at the same time, whatever its stem holds.
        if (length.isPositive())
            insertionPoint = insertionPoint + length;
    }
    return {};
}

std::expected<std::pair<std::optional<int32_t>, std::optional<int32_t>>, CompositionError>
CompositionBuilder::addAudioTracks(Composition& composition, const SessionInfo& sessionInfo,
    const std::vector<TimeRegion>& regions, const BuildOptions& options, std::vector<UnusableStem>* unusable)
{
    auto add
        = [&](TrackID id, const char* file, bool wanted) -> std::expected<std::optional<int32_t>, CompositionError> {
        const std::filesystem::path path = sessionInfo.folderURL / file;
        if (!wanted || !isRegularFile(path))
            return std::nullopt;
        // A stem that cannot be opened (empty, cut short, not media) goes
        // like a missing one: the rest of the session still plays and exports.
        auto asset = MediaAsset::open(path.string());
        if (!asset) {
            if (unusable)
                unusable->push_back(unusableStem(id, path, asset.error()));
            return std::nullopt;
        }
        const MediaTrack* source = (*asset)->firstTrack(MediaType::Audio);
        if (!source)
            return std::nullopt;
        CompositionTrack* track = composition.addTrack(MediaType::Audio);
        if (!track)
            return std::nullopt;
        if (auto inserted = insertSegments(regions, *asset, *source, *track); !inserted)
            return std::unexpected(mediaError(inserted.error()));
        return track->trackID();
    };
    auto system
        = add(TrackID::systemAudio, "system_audio.m4a", sessionInfo.hasSystemAudio && !options.isSystemAudioMuted);
    if (!system)
        return std::unexpected(system.error());
    auto mic = add(TrackID::mic, "mic.m4a", sessionInfo.hasMic && !options.isMicMuted);
    if (!mic)
        return std::unexpected(mic.error());
    return std::make_pair(*system, *mic);
}

std::vector<TimelineSpeedRange> CompositionBuilder::effectiveSpeedRanges(const EditState& editState)
{
    std::vector<TimelineSpeedRange> ranges;
    for (const TimelineSpeedRange& range :
        editState.timelineSpeedRanges(editState.speedRanges.value_or(std::vector<SpeedRange> {})))
        if (range.enabled && range.speed > 0 && std::isfinite(range.speed) && range.end > range.start)
            ranges.push_back(range);
    std::stable_sort(ranges.begin(), ranges.end(),
        [](const TimelineSpeedRange& a, const TimelineSpeedRange& b) { return a.start < b.start; });
    // One rule for the composition and for every event time: where ranges
    // overlap, the one that starts first plays the overlap at its speed.
    std::vector<TimelineSpeedRange> resolved;
    for (TimelineSpeedRange range : ranges) {
        if (!resolved.empty()) {
            const double coveredEnd = resolved.back().end;
            if (range.end <= coveredEnd)
                continue;
            range.start = std::max(range.start, coveredEnd);
        }
        resolved.push_back(range);
    }
    return resolved;
}

void CompositionBuilder::applySpeedRanges(const std::vector<TimelineSpeedRange>& ranges, Composition& composition)
{
    std::vector<TimelineSpeedRange> enabled;
    for (const TimelineSpeedRange& range : ranges)
        if (range.enabled && range.speed > 0 && range.end > range.start)
            enabled.push_back(range);
    std::stable_sort(enabled.begin(), enabled.end(),
        [](const TimelineSpeedRange& a, const TimelineSpeedRange& b) { return a.start > b.start; });
    for (const TimelineSpeedRange& range : enabled) {
        const MediaTimeRange timeRange = MediaTimeRange::fromStartEnd(at600(range.start), at600(range.end));
        composition.scaleTimeRange(timeRange, timeRange.duration.multipliedBy(1.0 / range.speed));
    }
}

std::vector<std::shared_ptr<const MediaAsset>> CompositionBuilder::probeStems(const std::filesystem::path& folder)
{
    std::vector<std::future<std::shared_ptr<const MediaAsset>>> probing;
    for (const char* stem : { "screen.mov", "camera.mov", "camera_mask.mov", "system_audio.m4a", "mic.m4a" }) {
        const std::filesystem::path path = folder / stem;
        // A FIFO in a stem's place would hold the open for ever.
        if (!isRegularFile(path))
            continue;
        probing.push_back(std::async(std::launch::async, [path]() -> std::shared_ptr<const MediaAsset> {
            auto asset = MediaAsset::open(path.string());
            return asset ? *asset : nullptr;
        }));
    }
    std::vector<std::shared_ptr<const MediaAsset>> assets;
    for (auto& probe : probing)
        if (std::shared_ptr<const MediaAsset> asset = probe.get())
            assets.push_back(std::move(asset));
    return assets;
}

std::expected<CompositionBuilder::CompositionResult, CompositionError> CompositionBuilder::build(
    const SessionInfo& sessionInfo, const BuildOptions& options, const BuildContext& context)
{
    std::shared_ptr<ZoomClickCompositorConfig> config
        = context.config ? context.config : std::make_shared<ZoomClickCompositorConfig>();
    BuildTicket ticket(config.get());
    const std::stop_token& stop = context.stopToken;
    const auto cancelled = [] { return std::unexpected(errorOfKind(CompositionError::Kind::cancelled)); };

    CompositionResult result;
    Composition& composition = result.composition;
    std::vector<TimeRegion> regions = sessionInfo.editState.regions;
    Size screenNaturalSize;
    Size cameraNaturalSize;
    const std::filesystem::path& folder = sessionInfo.folderURL;

    // Screen: required when the session has one; it decides the kept length.
    if (sessionInfo.hasScreen) {
        const std::filesystem::path path = folder / "screen.mov";
        if (!isRegularFile(path))
            return std::unexpected(errorOfKind(CompositionError::Kind::missingFile, "screen.mov"));
        auto asset = MediaAsset::open(path.string());
        if (!asset) {
            CompositionError error = mediaError(asset.error());
            error.fileName = "screen.mov";
            error.mediaError.message = reasonWithoutPath(error.mediaError, path);
            return std::unexpected(std::move(error));
        }
        const MediaTrack* source = (*asset)->firstTrack(MediaType::Video);
        if (!source)
            return std::unexpected(errorOfKind(CompositionError::Kind::noVideoTrack));
        screenNaturalSize = Size { double(source->naturalWidth), double(source->naturalHeight) };
        if (auto clamped = clampRegions(regions, source->timeRange.end().seconds())) {
            regions = *clamped;
            result.clampedRegions = std::move(clamped);
        }
        CompositionTrack* track = composition.addTrack(MediaType::Video);
        if (!track)
            return std::unexpected(errorOfKind(CompositionError::Kind::failedToCreateTrack));
        if (auto inserted = insertSegments(regions, *asset, *source, *track); !inserted)
            return std::unexpected(mediaError(inserted.error()));
        result.screenTrackID = track->trackID();
    }
    if (stop.stop_requested())
        return cancelled();

    // Camera, and its person mask only with it.
    const std::filesystem::path cameraPath = folder / "camera.mov";
    if (sessionInfo.hasCamera && !options.isCameraMuted && isRegularFile(cameraPath)) {
        auto asset = MediaAsset::open(cameraPath.string());
        if (!asset)
            result.unusableStems.push_back(unusableStem(TrackID::camera, cameraPath, asset.error()));
        else if (const MediaTrack* source = (*asset)->firstTrack(MediaType::Video)) {
            cameraNaturalSize = Size { double(source->naturalWidth), double(source->naturalHeight) };
            CompositionTrack* track = composition.addTrack(MediaType::Video);
            if (!track)
                return std::unexpected(errorOfKind(CompositionError::Kind::failedToCreateTrack));
            if (auto inserted = insertSegments(regions, *asset, *source, *track); !inserted)
                return std::unexpected(mediaError(inserted.error()));
            result.cameraTrackID = track->trackID();
        }
    }
    const std::filesystem::path maskPath = folder / "camera_mask.mov";
    if (result.cameraTrackID && sessionInfo.hasCameraMask && isRegularFile(maskPath)) {
        // A mask that cannot be opened is left out: the camera shows unmasked.
        auto asset = MediaAsset::open(maskPath.string());
        if (!asset)
            qCWarning(Log::timeline(), "Left out camera_mask.mov: %s", asset.error().debugDescription().c_str());
        else if (const MediaTrack* source = (*asset)->firstTrack(MediaType::Video)) {
            if (CompositionTrack* track = composition.addTrack(MediaType::Video)) {
                if (auto inserted = insertSegments(regions, *asset, *source, *track); !inserted)
                    return std::unexpected(mediaError(inserted.error()));
                result.maskTrackID = track->trackID();
            }
        }
    }

    if (options.includeAudio) {
        std::vector<UnusableStem> unusableAudio;
        auto audio = addAudioTracks(composition, sessionInfo, regions, options, &unusableAudio);
        if (!audio)
            return std::unexpected(audio.error());
        result.systemAudioTrackID = audio->first;
        result.micTrackID = audio->second;
        // Kept in track order: the camera's entry, if any, goes last.
        result.unusableStems.insert(result.unusableStems.begin(), unusableAudio.begin(), unusableAudio.end());
    }
    if (stop.stop_requested())
        return cancelled();

    // A stem shorter than the kept regions leaves its track empty to the end
    // rather than short: the camera is simply absent after its last frame,
    // and nothing that measures tracks takes the camera's end for the video's.
    const MediaTime length = timelineLength(regions);
    for (const CompositionTrack& track : composition.tracks()) {
        const MediaTime end = track.timeRange().end();
        if (end < length)
            (void)composition.track(track.trackID())->insertEmptyTimeRange(MediaTimeRange::fromStartEnd(end, length));
    }

    // The edit state as this composition plays it: with the clamped regions,
    // so that speed ranges and events land where the stems do.
    SessionInfo session = sessionInfo;
    session.editState.regions = regions;
    result.speedRanges = effectiveSpeedRanges(session.editState);
    if (!result.speedRanges.empty())
        applySpeedRanges(result.speedRanges, composition);

    CompositorSessionSettings::BuildInputs inputs;
    inputs.applyZoom = options.applyZoom;
    inputs.applyClickIndicators = options.applyClickIndicators;
    inputs.screenNaturalSize = screenNaturalSize;
    inputs.cameraNaturalSize = cameraNaturalSize;
    inputs.speedRanges = result.speedRanges;
    if (options.timelineCursorEvents && options.timelineCursorEvents->standsFor(session.cursorEvents, regions))
        inputs.timelineCursorEvents = options.timelineCursorEvents->drawn;
    if (context.willWriteSettings)
        context.willWriteSettings();
    Size outputSize;
    const bool wrote
        = ticket.writeIfCurrent(stop, [&] { outputSize = CompositorSessionSettings::apply(*config, session, inputs); });
    if (!wrote)
        return cancelled();
    result.config = config;

    // Video composition: the compositor draws every frame from one instruction.
    const Size renderSize = sessionInfo.styling.isStyled() ? outputSize : screenNaturalSize;
    VideoComposition& video = result.videoComposition;
    video.frameDuration = MediaTime(1, 60);
    video.renderSize = QSizeF(renderSize.width, renderSize.height);
    video.sourceTrackIDForFrameTiming = result.screenTrackID;
    video.compositorConfig = config;
    video.customVideoCompositor = ZoomClickCompositor::factory(options.cursorImages, options.preparedRenderer);
    auto instruction
        = std::make_shared<ZoomClickCompositorInstruction>(MediaTimeRange(MediaTime::zero(), composition.duration()),
            result.screenTrackID, result.cameraTrackID, result.maskTrackID, options.renderEditOverlays);
    video.instructions = { instruction };

    std::vector<int> missing;
    for (int id : instruction->requiredSourceTrackIDs) {
        const CompositionTrack* track = composition.track(id);
        if (!track || track->mediaType() != MediaType::Video)
            missing.push_back(id);
    }
    if (!missing.empty())
        qCCritical(Log::timeline(), "Instruction references track IDs not in composition: %s", idList(missing).c_str());
    return result;
}
