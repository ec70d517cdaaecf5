// What the player does with its render thread while nobody asks anything of
// it, once a paused frame is shown. First what playing on from that frame
// needs: decoders a drained seek left empty decode on past it, and the
// memory of the frames playing holds at once is made ready. Then, once the
// player has been left alone a little longer, a seek is rehearsed far into
// the item (see rehearse()), so that a person's first seek does not pay for
// what any first seek meets.
//
// Each step gives way at once to anything asked of the player (play, a
// seek, a new item): it looks between packets, pictures and steps; the
// readying it leaves undone waits for the next idle moment. It never stands between
// a request and its frame longer than one compositor rehearsal, which is
// only tried once the player has been left alone for kRehearseAfterIdle.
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
    // The rehearsal waits this long after the readying started: play
    // pressed as soon as the first frame shows finds it not begun, and a
    // first seek a moment later (a third of a second) finds it done.
    static constexpr auto kRehearseAfterIdle = std::chrono::milliseconds(100);
    // Composed frames playing holds at once: shown, drawn ahead, on their way.
    static constexpr int kComposedFramesInFlight = 3;
    // How far into its key-frame interval the frame of a rehearsed seek lies.
    static constexpr double kRehearsedSeekIntoInterval = 0.6;

    // A paused frame was shown; `drained`: it came out of decoders a
    // drained seek left empty (PlayerFrameSource::needsPriming()).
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
    enum class Step { Ready, Rehearse };
    void ready(CompositionPlayer::VideoSide& video, const PlayerFrameSource::Interrupt& asked);
    void rehearse(CompositionPlayer::VideoSide& video, const std::shared_ptr<PlayerItem>& item, int64_t shownFrameIndex,
        const PlayerFrameSource::Interrupt& asked);
    // The stems of `item` no rehearsal went through yet.
    std::set<std::string> freshStems(const PlayerItem& item) const;

    Clock::time_point m_due = kNotDue;
    Step m_step = Step::Ready;
    std::set<std::string> m_rehearsedStems; // files a seek was rehearsed in
};
