#include <algorithm>
#include <future>

#include <QLoggingCategory>

#include "Platform/Media/PlayerRendering.h"

namespace {

Q_LOGGING_CATEGORY(playerLog, "digital.zarne.norvella.Player")

using SourceFrames = CompositionPlayer::SourceFrames;

// Makes sure the compositor and render context fit `item`. A rebuilt item
// with the same kind of compositor and the same config keeps the compositor
// (it only hears of the new render context), so a rebuild does not pay for a
// new compositor's set-up.
void prepareCompositor(CompositionPlayer::VideoSide& video, const VideoComposition& composition)
{
    const QSize size = composition.pixelSize();
    const std::type_info& type
        = composition.customVideoCompositor ? composition.customVideoCompositor.target_type() : typeid(void);
    const bool sameKind
        = video.compositor && video.compositorType == &type && video.compositorConfig == composition.compositorConfig;
    if (!sameKind) {
        video.compositor.reset();
        if (composition.customVideoCompositor)
            video.compositor = composition.customVideoCompositor();
        video.compositorType = &type;
        video.compositorConfig = composition.compositorConfig;
    }
    const bool contextChanged = !sameKind || video.renderContext.size != size
        || video.renderContext.frameDuration != composition.frameDuration;
    if (contextChanged) {
        video.renderContext.size = size;
        video.renderContext.frameDuration = composition.frameDuration;
        if (!video.renderContext.pool || video.renderContext.pool->width() != size.width()
            || video.renderContext.pool->height() != size.height()) {
            // The frame about to be drawn; the ones playing holds at once
            // are made while the player is idle after it.
            video.renderContext.pool = std::make_shared<PixelBufferPool>(size.width(), size.height(), 4);
            video.renderContext.pool->reserve(1);
        }
        video.renderContext.config = composition.compositorConfig;
        if (video.compositor)
            video.compositor->renderContextChanged(video.renderContext);
    }
}

// Decodes the source frames the item shows at `t` (on the decode thread):
// those its compositor's instruction requires, or the one track whose frame
// passes through when the item has no compositor. `precision` Near takes
// key frames where exact frames would cost a decode through their interval.
SourceFrames decodeSources(PlayerFrameSource& source, PlayerFrameSource::Keep keep, const PlayerItem& item,
    const MediaTime& t, const PlayerFrameSource::Interrupt& interrupt, CompositionPlayer::Precision precision)
{
    const Composition& composition = item.composition();
    SourceFrames out;
    const std::optional<VideoComposition>& videoComposition = item.videoComposition();
    const VideoCompositionInstruction* instruction = videoComposition ? videoComposition->instructionAt(t) : nullptr;
    std::vector<int> ids;
    if (!videoComposition || !videoComposition->customVideoCompositor || !instruction
        || instruction->passthroughTrackID != 0) {
        int trackID = instruction ? instruction->passthroughTrackID : 0;
        if (trackID == 0) {
            const auto tracks = composition.tracks(MediaType::Video);
            if (tracks.empty())
                return out;
            trackID = tracks.front()->trackID();
        }
        ids.push_back(trackID);
    } else {
        out.instruction = instruction;
        ids = instruction->requiredSourceTrackIDs;
        if (ids.empty())
            for (const CompositionTrack* track : composition.tracks(MediaType::Video))
                ids.push_back(track->trackID());
    }
    // Each stem decodes on a thread of its own (the first on this one), so
    // a frame waits for the slowest stem rather than for all in turn; a
    // stem asked for twice is decoded once, then found.
    using Result = std::expected<PlayerFrameSource::NearFrame, MediaError>;
    std::vector<std::function<Result()>> work(ids.size());
    std::vector<std::pair<std::string, int>> started;
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const CompositionTrack* track = composition.track(ids[i]);
        const CompositionTrackSegment* segment = track ? track->segmentAt(t) : nullptr;
        if (!segment || segment->isEmpty() || track->mediaType() != MediaType::Video)
            continue;
        work[i] = [&source, &interrupt, asset = segment->asset, trackID = segment->sourceTrackID,
                      s = segment->sourceTime(t), keep, precision]() -> Result {
            if (precision == CompositionPlayer::Precision::Near)
                return source.nearFrameAt(asset, trackID, s, interrupt);
            auto frame = source.frameAt(asset, trackID, s, interrupt, keep);
            if (!frame)
                return std::unexpected(frame.error());
            return PlayerFrameSource::NearFrame { std::move(*frame), true };
        };
        const std::pair<std::string, int> key { segment->asset->path(), segment->sourceTrackID };
        if (std::find(started.begin(), started.end(), key) != started.end())
            again.push_back(i);
        else
            started.push_back(key);
    }
    std::vector<std::optional<Result>> results(ids.size());
    std::vector<std::pair<std::size_t, std::future<Result>>> running;
    std::optional<std::size_t> here;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!work[i] || std::find(again.begin(), again.end(), i) != again.end())
            continue;
        if (!here)
            here = i;
        else
            running.emplace_back(i, std::async(std::launch::async, work[i]));
    }
    if (here)
        results[*here] = work[*here]();
    for (auto& [i, future] : running)
        results[i] = future.get();
    for (std::size_t i : again)
        results[i] = work[i]();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!results[i]) {
            out.frames.emplace_back(ids[i], PixelBuffer());
            continue;
        }
        if (!*results[i]) {
            const MediaError& error = results[i]->error();
            out.state = error.kind == MediaErrorKind::Cancelled ? SourceFrames::State::Interrupted
                                                                : SourceFrames::State::Failed;
            out.failure = error.message;
            return out;
        }
        out.exact = out.exact && (*results[i])->exact;
        out.frames.emplace_back(ids[i], std::move((*results[i])->image));
    }
    out.state = SourceFrames::State::Ready;
    return out;
}

} // namespace

namespace PlayerRendering {

void startDecoding(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item, const MediaTime& t,
    PlayerFrameSource::Interrupt interrupt, PlayerFrameSource::Keep keep, CompositionPlayer::Precision precision)
{
    video.decodeThread.start([video = &video, item, t, interrupt = std::move(interrupt), keep, precision] {
        return decodeSources(video->frames, keep, *item, t, interrupt, precision);
    });
}

// The request for the item's compositor (made ready for the item) to draw
// the frame at `t` from its decoded sources.
VideoCompositionRequest compositorRequest(
    CompositionPlayer::VideoSide& video, const PlayerItem& item, const MediaTime& t, SourceFrames sources)
{
    VideoCompositionRequest request;
    request.compositionTime = t;
    request.instruction = sources.instruction;
    request.sourceFrames = std::move(sources.frames);
    request.renderContext = &video.renderContext;
    prepareCompositor(video, *item.videoComposition());
    return request;
}

PixelBuffer composeFrame(CompositionPlayer::VideoSide& video, const PlayerItem& item, const MediaTime& t,
    SourceFrames sources, std::atomic<int64_t>& composed, const QSize& shown)
{
    auto fail = [&](const std::string& message) {
        if (!video.loggedFailure)
            qCWarning(playerLog, "Preview frame at %.3f s failed: %s", t.seconds(), message.c_str());
        video.loggedFailure = true;
        return PixelBuffer();
    };
    if (sources.state == SourceFrames::State::Failed)
        return fail(sources.failure);
    if (sources.state != SourceFrames::State::Ready)
        return PixelBuffer();
    if (!sources.instruction) {
        ++composed;
        return sources.frames.front().second;
    }
    VideoCompositionRequest request = compositorRequest(video, item, t, std::move(sources));
    if (!video.compositor)
        return fail("no compositor");
    const QSize size = passingSize(video.renderContext.size, shown);
    std::expected<PixelBuffer, VideoCompositionError> image;
    if (size == video.renderContext.size) {
        image = video.compositor->render(request);
    } else {
        // The compositor draws this one picture for the smaller context,
        // and is given its own back for the next.
        VideoCompositionRenderContext& passing = video.passingContext;
        if (!passing.pool || passing.pool->width() != size.width() || passing.pool->height() != size.height())
            passing.pool = std::make_shared<PixelBufferPool>(size.width(), size.height(), 4);
        passing.size = size;
        passing.frameDuration = video.renderContext.frameDuration;
        passing.config = video.renderContext.config;
        request.renderContext = &passing;
        video.compositor->renderContextChanged(passing);
        image = video.compositor->render(request);
        video.compositor->renderContextChanged(video.renderContext);
    }
    if (!image)
        return fail(image.error().message);
    video.loggedFailure = false;
    ++composed;
    return *image;
}

QSize passingSize(const QSize& render, const QSize& shown)
{
    // Drawing costs about its pixels; below this much of the render size
    // a passing picture is worth drawing apart.
    constexpr double kMostScale = 0.8;
    if (shown.isEmpty() || render.isEmpty())
        return render;
    const double scale = std::max(double(shown.width()) / render.width(), double(shown.height()) / render.height());
    if (scale > kMostScale)
        return render;
    return QSize(
        std::max(1, int(std::ceil(render.width() * scale))), std::max(1, int(std::ceil(render.height() * scale))));
}

} // namespace PlayerRendering
