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
    switch (m_step) {
    case Step::Ready:
        ready(video, asked);
        if (item && !freshStems(*item).empty()) {
            m_step = Step::Draw;
            m_due = Clock::now();
        }
        return true;
    case Step::Draw:
        if (item && drawRehearsal(video, item, shownFrameIndex, asked)) {
            m_step = Step::Decode;
            m_due = Clock::now() + kRehearseAfterIdle;
        }
        return false;
    case Step::Decode:
        if (item)
            decodeRehearsal(video, item, shownFrameIndex, asked);
        return false;
    }
    return false;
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
// find the compositor meeting its programs, renderers and textures for the
// first time, and the decoders' picture memory still to grow (a seek keeps
// the frames it passes), and would take a fifth to a half longer than the
// seeks after it.
// So once the item's first frame is shown and the decoders are ready for
// playing, a seek is rehearsed far into the item (see rehearsalTarget()) in
// two steps. First its drawing, at once: the frame shown drawn as the one
// far off, without being shown. What drawing needs the first time follows
// from where a frame lies, not from its pictures, so this decodes nothing
// and leaves the decoders where playing needs them; it stands between a
// request and its frame for one drawing at most. Then, only once the player
// has been left alone a while longer, its decoding, which takes the
// decoders away from the frame shown: a seek meanwhile does that decoding
// itself, and play pressed as soon as the picture shows finds the decoders
// still on it. The decoders then go back to decode on from the frame shown.
// Anything asked stops either step, and a step stopped is not tried again;
// a decoding not yet begun waits for the next idle moment, unless a frame a
// seek showed has made it moot.
MediaTime PlayerIdleWork::rehearsalTarget(CompositionPlayer::VideoSide& video, const PlayerItem& item)
{
    const std::optional<VideoComposition>& composition = item.videoComposition();
    const MediaTime frameDuration = composition ? composition->frameDuration : MediaTime(1, 60);
    const double frameSeconds = frameDuration.seconds();
    const double end = item.duration().seconds();
    const int64_t lastIndex = std::max<int64_t>(0, int64_t(std::ceil(end / frameSeconds - 1e-6)) - 1);
    double middle = end / 2;
    // Into the key-frame interval the middle lies in as far as the first
    // stem's index has its interval before (whose length is known) long.
    const std::vector<const CompositionTrack*> tracks = item.composition().tracks(MediaType::Video);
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
    return frameDuration.multiplied(
        std::clamp<int64_t>(int64_t(std::floor(std::max(middle, 0.0) / frameSeconds)), 0, lastIndex));
}

bool PlayerIdleWork::drawRehearsal(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item,
    int64_t shownFrameIndex, const PlayerFrameSource::Interrupt& asked)
{
    const std::set<std::string> fresh = freshStems(*item);
    if (fresh.empty() || asked(0))
        return false;
    m_rehearsedStems.insert(fresh.begin(), fresh.end());
    const std::optional<VideoComposition>& composition = item->videoComposition();
    const MediaTime frameDuration = composition ? composition->frameDuration : MediaTime(1, 60);
    const double frameSeconds = frameDuration.seconds();
    const double end = item->duration().seconds();
    if (frameSeconds <= 0 || end <= 0)
        return false;
    m_target = rehearsalTarget(video, *item);
    const int64_t lastIndex = std::max<int64_t>(0, int64_t(std::ceil(end / frameSeconds - 1e-6)) - 1);
    const MediaTime shown = frameDuration.multiplied(std::clamp<int64_t>(shownFrameIndex, 0, lastIndex));
    PlayerRendering::startDecoding(
        video, item, shown, asked, PlayerFrameSource::Keep::Frame, CompositionPlayer::Precision::Exact);
    CompositionPlayer::SourceFrames sources = video.decodeThread.take();
    if (sources.state != CompositionPlayer::SourceFrames::State::Ready || asked(0))
        return false;
    if (sources.instruction && video.compositor) {
        VideoCompositionRequest request
            = PlayerRendering::compositorRequest(video, *item, m_target, std::move(sources));
        video.compositor->rehearse(request);
    }
    return !asked(0);
}

void PlayerIdleWork::decodeRehearsal(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item,
    int64_t shownFrameIndex, const PlayerFrameSource::Interrupt& asked)
{
    if (asked(0))
        return;
    const std::optional<VideoComposition>& composition = item->videoComposition();
    const MediaTime frameDuration = composition ? composition->frameDuration : MediaTime(1, 60);
    const int64_t lastIndex
        = std::max<int64_t>(0, int64_t(std::ceil(item->duration().seconds() / frameDuration.seconds() - 1e-6)) - 1);
    CompositionPlayer::DecodeThread& decoder = video.decodeThread;
    PlayerRendering::startDecoding(
        video, item, m_target, asked, PlayerFrameSource::Keep::Frame, CompositionPlayer::Precision::Exact);
    if (decoder.take().state != CompositionPlayer::SourceFrames::State::Ready || shownFrameIndex < 0
        || shownFrameIndex >= lastIndex || asked(0))
        return;
    PlayerRendering::startDecoding(video, item, frameDuration.multiplied(shownFrameIndex + 1), asked,
        PlayerFrameSource::Keep::Nothing, CompositionPlayer::Precision::Exact);
    decoder.take();
}
