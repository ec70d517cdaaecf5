// What the player does with its render thread while nobody asks anything of
// it, once a paused frame is shown. First what playing on from that frame
// needs: decoders a drained seek left empty decode on past it, and the
// memory of the frames playing holds at once is made ready. Then a seek far
// into the item is rehearsed (see drawRehearsal()), so that a person's first
// seek does not pay for what any first seek meets: its drawing at once, its
// decoding only once the player has been left alone a little longer.
//
// Each step gives way at once to anything asked of the player (play, a
// seek, a new item): it looks between packets, pictures and steps; the
// readying it leaves undone waits for the next idle moment. It never stands
// between a request and its frame longer than one compositor rehearsal.
//
// Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/PlayerFrameSource.h"

class PlayerItem;

class PlayerIdleWork {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::time_point kNotDue = Clock::time_point::max();
    // A paused player readies its decoders' memory for playing once no
    // request has come for this long, so that seeks in a row never wait
    // for it; at once after a drained frame, whose decoders' frame threads
    // are empty and would start playing cold.
    static constexpr auto kReadyAfterIdle = std::chrono::milliseconds(150);
    // The rehearsed seek's decoding, which takes the decoders away from the
    // frame shown, waits this long after its drawing: play pressed as soon
    // as the first frame shows finds it not begun.
    static constexpr auto kRehearseAfterIdle = std::chrono::milliseconds(100);
    // Composed frames playing holds at once: shown, drawn ahead, on their way.
    static constexpr int kComposedFramesInFlight = 3;
    // How far into its key-frame interval the frame of a rehearsed seek lies.
    static constexpr double kRehearsedSeekIntoInterval = 0.6;

    // A paused frame out of decoders a drained seek left empty
    // (PlayerFrameSource::needsPriming()) is about to be drawn: their
    // readying starts now on the decode thread, beside the drawing. The
    // caller takes the job before asking the decode thread anything else.
    void readyWhileDrawing(CompositionPlayer::VideoSide& video, const PlayerFrameSource::Interrupt& asked)
    {
        ready(video, asked);
    }
    // A paused frame was shown; `drained`: it came out of decoders a
    // drained seek left empty.
    void frameShown(bool drained);
    // When the next step is due; kNotDue when there is none.
    Clock::time_point due() const { return m_due; }

    // Runs the step that is due, unlocked, with the decode thread free.
    // `asked` answers whether anything was asked of the player since; the
    // frame shown is `shownFrameIndex` of the item. True when a job was left
    // on the decode thread: the caller takes its result before starting
    // another.
    bool run(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item, int64_t shownFrameIndex,
        const PlayerFrameSource::Interrupt& asked);

private:
    enum class Step { Ready, Draw, Decode };
    void ready(CompositionPlayer::VideoSide& video, const PlayerFrameSource::Interrupt& asked);
    // The two steps of a rehearsed seek; the first says whether the second
    // is still to come.
    bool drawRehearsal(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item,
        int64_t shownFrameIndex, const PlayerFrameSource::Interrupt& asked);
    void decodeRehearsal(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item,
        int64_t shownFrameIndex, const PlayerFrameSource::Interrupt& asked);
    // The frame a rehearsed seek goes to: in the middle of the item, deep
    // in its key-frame interval, as the stem's index places its key frames.
    static MediaTime rehearsalTarget(CompositionPlayer::VideoSide& video, const PlayerItem& item);
    // The stems of `item` no rehearsal went through yet.
    std::set<std::string> freshStems(const PlayerItem& item) const;

    Clock::time_point m_due = kNotDue;
    Step m_step = Step::Ready;
    std::set<std::string> m_rehearsedStems; // files a seek was rehearsed in
    MediaTime m_target; // the rehearsed seek's, once drawn
};
