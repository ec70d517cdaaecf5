// What a TimelinePlayer works with besides the session folder: the builder of
// its preview compositions, the preview player it plays them in, the clock
// that stamps its saves and the save of "edits.json". One place (system())
// picks the real ones; tests pass fakes.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QDateTime>
#include <qcoro/qcorotask.h>

#include "Assets/KeystrokeSoundPlayer.h"
#include "Compositor/CompositionBuilder.h"
#include "Compositor/PreparedCanvasRenderer.h"
#include "Model/SessionInfo.h"
#include "Model/WaveformData.h"
#include "Platform/Audio/SoundEffectOutput.h"
#include "Platform/Camera/PersonSegmenter.h"
#include "Platform/Media/Player.h"
#include "Platform/Speech/SpeechRecognizer.h"
#include "Platform/System/DesktopPicture.h"
#include "Timeline/SessionLoader.h"

class Analytics;
class CursorImageCache;
class NotificationCenter;
class UserAssets;
class ClickSoundPackCatalog;
class PresetManager;
class SoundPackCatalog;

using CompositionBuildOutcome = std::expected<CompositionBuilder::CompositionResult, CompositionError>;

// The levels of a session's two audio stems, each absent without its track
// or file, or when it cannot be read.
struct SessionWaveforms {
    std::optional<WaveformData> systemAudio;
    std::optional<WaveformData> mic;
};

// Builds a session's composition without blocking the main thread.
class TimelineCompositionBuilder {
public:
    virtual ~TimelineCompositionBuilder() = default;
    // Called on the main thread; the returned task resumes its awaiter on the
    // main thread. The builder honours `context` (the player's own compositor
    // config and the stop token of a superseded rebuild).
    virtual QCoro::Task<CompositionBuildOutcome> build(
        SessionInfo session, CompositionBuilder::BuildOptions options, CompositionBuilder::BuildContext context)
        = 0;
};

// Whether a player writes the session folder it loads or only reads it.
enum class SessionAccess {
    // The editor, and the tool's commands that change a session: the player
    // holds the folder's lock while it has the session loaded (or shows it
    // read-only when another writer holds it) and saves "edits.json".
    writer,
    // The tool's commands that only look (export, render, play): the player
    // takes no lock, so it never keeps a writer out, and writes nothing into
    // the folder; what loading corrects and what it is asked to change stay
    // in memory.
    reader,
};

struct TimelinePlayerServices {
    SessionAccess access = SessionAccess::writer;
    std::shared_ptr<TimelineCompositionBuilder> builder;
    // A new preview player (called on the main thread, once per set-up).
    std::function<std::unique_ptr<Player>()> makePlayer;
    // Starts making the preview's canvas renderer (called on the main thread
    // as a load starts, beside the session's reading and the build); unset:
    // the preview's compositor makes its own at its first frame.
    std::function<std::shared_ptr<PreparedCanvasRenderer>()> prepareCanvasRenderer;
    // What the preview draws the recorded cursor with; must outlive the
    // player. Null: no cursor is drawn.
    CursorImageCache* cursorImages = nullptr;
    // Hears of subtitle runs and of sessions that cannot be read; must
    // outlive the player. Null: usage events are dropped.
    Analytics* analytics = nullptr;
    // The wall-clock time of a save. Required.
    std::function<QDateTime()> now;
    // Where camera-mask generation reports its progress and end, and where
    // the recorder says a session's mask is ready. Required; must outlive
    // the player and the mask generations it starts.
    NotificationCenter* notifications = nullptr;
    // Writes "edits.json" into a session folder; runs on the player's writer
    // thread. Unset: SessionLoader::saveEditState.
    std::function<std::expected<void, SessionFileError>(const EditState&, const std::filesystem::path&)> saveEditState;
    // The recognizer of each subtitle generation run (called on the run's
    // worker thread).
    SpeechRecognizerFactory makeSpeechRecognizer;
    // The person segmenter of each camera-mask generation (called on its
    // worker thread); none when it cannot be made.
    std::function<std::unique_ptr<PersonSegmenter>()> makePersonSegmenter;
    // Reads the waveforms of the session in a folder (its folder, whether it
    // has system audio and a microphone, the pass's stop; called on a
    // worker thread, once per load). Unset: TimelinePlayer::loadWaveforms.
    std::function<SessionWaveforms(const std::filesystem::path&, bool, bool, std::stop_token)> readWaveforms;

    // The user's last-used stylings, which a session recorded plain takes
    // when it opens; none: sessions keep the styling they were recorded with.
    PresetManager* presets = nullptr;
    // The attached screens and their desktop pictures, for the styling of
    // the first session of a user; none: no picture.
    std::function<std::vector<DesktopScreen>()> screens;
    std::shared_ptr<DesktopPicture> desktopPicture;

    // The chosen keystroke-sound and click-sound packs (a session's stored
    // choice becomes the active one when it opens); none: no pack sounds.
    SoundPackCatalog* soundPacks = nullptr;
    ClickSoundPackCatalog* clickSoundPacks = nullptr;
    // A new, closed output for the preview's click and key sounds; unset:
    // the preview is silent.
    KeystrokeSoundPlayer::OutputFactory makeSoundEffectOutput;
    // Picks "key" or "key2" for each plain key press; unset: at random.
    KeystrokeSoundPlayer::CoinToss keySoundCoin;

    // CompositionBuilder on a worker thread, CompositionPlayer with its sound
    // on the default PulseAudio sink, the system clock, the process-wide
    // notification centre, SessionLoader's save, PocketSphinx and the OpenCV
    // person segmenter; the user's presets and Qt's screens; the user's pack
    // catalogs and sound effects on the default PulseAudio sink. The presets and catalogs are `assets`', which must
    // outlive every player made with them. The desktop's pictures, the
    // cursor images and the analytics are the program's own, which it sets.
    static TimelinePlayerServices system(UserAssets& assets);
};
