#include <algorithm>
#include <cmath>

#include "Platform/Media/PlayerIdleWork.h"
#include "Platform/Media/PlayerRendering.h"

void PlayerIdleWork::frameShown(bool drained)
{
    m_step = Step::Ready;
    m_due = Clock::now() + (drained ? Clock::duration::zero() : Clock::duration(kReadyAfterIdle));
}

bool PlayerIdleWork::run(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item,
    int64_t shownFrameIndex, const PlayerFrameSource::Interrupt& asked)
{
    m_due = kNotDue;
    if (m_step == Step::Rehearse) {
        if (item)
            rehearse(video, item, shownFrameIndex, asked);
        return false;
    }
    ready(video, asked);
    if (item && !freshStems(*item).empty()) {
        m_step = Step::Rehearse;
        m_due = Clock::now() + kRehearseAfterIdle;
    }
    return true;
}

// On the decode thread: decoders that a drained seek left empty decode on
// past the frame shown, and the decoders' memory for playing is made ready
// (the frames seeks keep use it up), so that playback or a step starts on
// time.
void PlayerIdleWork::ready(CompositionPlayer::VideoSide& video, const PlayerFrameSource::Interrupt& asked)
{
    video.decodeThread.start([video = &video, composed = video.renderContext.pool, asked] {
        video->frames.prime(asked);
        video->frames.reserveFrames(asked);
        // Nor the composed frames playing holds at once, the one shown
        // among them.
        for (int idle = 1; composed && idle < kComposedFramesInFlight && !asked(0); ++idle)
            composed->reserve(idle);
        return CompositionPlayer::SourceFrames {};
    });
}

std::set<std::string> PlayerIdleWork::freshStems(const PlayerItem& item) const
{
    std::set<std::string> fresh;
    for (const CompositionTrack* track : item.composition().tracks(MediaType::Video))
        for (const CompositionTrackSegment& segment : track->segments())
            if (!segment.isEmpty() && !m_rehearsedStems.contains(segment.asset->path()))
                fresh.insert(segment.asset->path());
    return fresh;
}

// A person's first seek in stems the player has not decoded before would
// find the decoders' picture memory still to grow (a seek keeps the frames
// it passes) and the compositor meeting its programs, renderers and
// textures for the first time, and would take a fifth to a half longer
// than the seeks after it.
// So once the item's first frame is shown and the player is left alone, a
// seek is rehearsed: a frame in the middle of the item, deep in its
// key-frame interval (as the stem's index places its key frames), decoded
// as a seek decodes it and drawn without being shown. The decoders then go
// back to decode on from the frame shown, as playing from it needs.
// Anything asked stops it, and it is not tried again.
void PlayerIdleWork::rehearse(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item,
    int64_t shownFrameIndex, const PlayerFrameSource::Interrupt& asked)
{
    const std::set<std::string> fresh = freshStems(*item);
    if (fresh.empty() || asked(0))
        return;
    m_rehearsedStems.insert(fresh.begin(), fresh.end());
    const std::optional<VideoComposition>& composition = item->videoComposition();
    const MediaTime frameDuration = composition ? composition->frameDuration : MediaTime(1, 60);
    const double frameSeconds = frameDuration.seconds();
    const double end = item->duration().seconds();
    if (frameSeconds <= 0 || end <= 0)
        return;
    const int64_t lastIndex = std::max<int64_t>(0, int64_t(std::ceil(end / frameSeconds - 1e-6)) - 1);
    double middle = end / 2;
    // Into the key-frame interval the middle lies in as far as the first
    // stem's index has its interval before (whose length is known) long.
    const std::vector<const CompositionTrack*> tracks = item->composition().tracks(MediaType::Video);
    const MediaTime at = MediaTime::fromSeconds(middle, 6000);
    const CompositionTrackSegment* segment = tracks.empty() ? nullptr : tracks.front()->segmentAt(at);
    if (segment && !segment->isEmpty()) {
        const MediaTime s = segment->sourceTime(at);
        const std::optional<MediaTime> key = video.frames.keyFrameAtOrBefore(segment->asset, segment->sourceTrackID, s);
        const std::optional<MediaTime> before = key
            ? video.frames.keyFrameAtOrBefore(segment->asset, segment->sourceTrackID, *key - MediaTime(1, 6000))
            : std::nullopt;
        if (key && before && *before < *key)
            middle += (*key - s).seconds() + kRehearsedSeekIntoInterval * (*key - *before).seconds();
    }
    const MediaTime target = frameDuration.multiplied(
        std::clamp<int64_t>(int64_t(std::floor(std::max(middle, 0.0) / frameSeconds)), 0, lastIndex));
    // The frame shown, drawn as the one far off: what drawing needs the
    // first time follows from where a frame lies, not from its pictures, so
    // this comes at once and without decoding.
    const MediaTime shown = frameDuration.multiplied(std::clamp<int64_t>(shownFrameIndex, 0, lastIndex));
    CompositionPlayer::DecodeThread& decoder = video.decodeThread;
    PlayerRendering::startDecoding(
        video, item, shown, asked, PlayerFrameSource::Keep::Frame, CompositionPlayer::Precision::Exact);
    CompositionPlayer::SourceFrames sources = decoder.take();
    if (sources.state != CompositionPlayer::SourceFrames::State::Ready || asked(0))
        return;
    if (sources.instruction) {
        VideoCompositionRequest request = PlayerRendering::compositorRequest(video, *item, target, std::move(sources));
        if (video.compositor)
            video.compositor->rehearse(request);
    }
    if (asked(0))
        return;
    PlayerRendering::startDecoding(
        video, item, target, asked, PlayerFrameSource::Keep::Frame, CompositionPlayer::Precision::Exact);
    if (decoder.take().state != CompositionPlayer::SourceFrames::State::Ready || shownFrameIndex < 0
        || shownFrameIndex >= lastIndex || asked(0))
        return;
    PlayerRendering::startDecoding(video, item, frameDuration.multiplied(shownFrameIndex + 1), asked,
        PlayerFrameSource::Keep::Nothing, CompositionPlayer::Precision::Exact);
    decoder.take();
}
