// Click and key sounds of the preview: at every tick of playback the clicks
// and key presses of the span just played sound through sound-effect outputs,
// with the sounds of the active click-sound and keystroke-sound packs (the
// bundled click when no click pack is usable).
#include <algorithm>
#include <limits>

#include <QFileInfo>

#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/SoundEffectFile.h"
#include "Assets/SoundPackCatalog.h"
#include "Timeline/TimelinePlayerPublish.h"

namespace {
const QString kBundledClick = QStringLiteral(":/sounds/click.wav");
} // namespace

void TimelinePlayer::loadKeystrokeSoundPack()
{
    SoundPackCatalog* catalog = m_services.soundPacks;
    const std::optional<qint64> id = catalog ? catalog->activePackId() : std::nullopt;
    if (!id) {
        m_keystrokeSoundPlayer.reset(); // stops it
        return;
    }
    const QString folder = catalog->packFolder(*id);
    if (!QFileInfo::exists(folder))
        return;
    if (!m_keystrokeSoundPlayer)
        m_keystrokeSoundPlayer
            = std::make_unique<KeystrokeSoundPlayer>(m_services.makeSoundEffectOutput, m_services.keySoundCoin);
    m_keystrokeSoundPlayer->loadSounds(folder);
}

void TimelinePlayer::loadClickSound()
{
    m_packClickSound.reset();
    const std::optional<QString> file
        = m_services.clickSoundPacks ? m_services.clickSoundPacks->activeClickSoundURL() : std::nullopt;
    if (!file)
        return;
    // An unreadable file, or one over 5 s, leaves the bundled click.
    if (auto sound = decodeSoundEffectFile(*file))
        m_packClickSound = std::move(*sound);
    // Ready before the first click, so that click starts without delay.
    openClickOutput();
}

bool TimelinePlayer::openClickOutput()
{
    if (m_clickOutput)
        return true;
    if (m_clickOutputFailed || !m_services.makeSoundEffectOutput)
        return false;
    std::unique_ptr<SoundEffectOutput> output = m_services.makeSoundEffectOutput();
    if (!output || !output->open(1)) {
        m_clickOutputFailed = true;
        return false;
    }
    m_clickOutput = std::move(output);
    return true;
}

void TimelinePlayer::playClickSound()
{
    SharedSoundBuffer sound = m_packClickSound;
    if (!sound) {
        if (!m_bundledClickSound)
            if (auto bundled = decodeSoundEffectFile(kBundledClick))
                m_bundledClickSound = std::move(*bundled);
        sound = m_bundledClickSound;
    }
    if (!sound || !openClickOutput())
        return;
    m_clickOutput->setVolume(0, m_clickVolume);
    m_clickOutput->play(0, sound, SoundEffectOutput::Start::now);
}

void TimelinePlayer::playClickSounds(double from, double to)
{
    if (!FiniteArguments::allFinite(from, to))
        return;
    // The click sound follows the click indicators; it has no switch of its own.
    if (!m_showClickIndicators || !m_isPlaying)
        return;
    if (!m_clickTimes) {
        m_clickTimes.emplace();
        for (std::size_t i = 0; i < m_cursorEvents.size(); ++i)
            if (m_cursorEvents[i].type == "click")
                m_clickTimes->emplace_back(m_cursorEvents[i].time, i);
        std::sort(m_clickTimes->begin(), m_clickTimes->end());
    }
    // The first enabled click of the window in the order of cursorEvents.
    std::optional<std::size_t> first;
    for (auto it = std::upper_bound(
             m_clickTimes->begin(), m_clickTimes->end(), std::pair { from, std::numeric_limits<std::size_t>::max() });
         it != m_clickTimes->end() && it->first <= to; ++it)
        if (m_cursorEvents[it->second].enabled && (!first || it->second < *first))
            first = it->second;
    // One sound per tick, and none again for the click just played.
    if (!first || m_lastPlayedClickTime == m_cursorEvents[*first].time)
        return;
    m_lastPlayedClickTime = m_cursorEvents[*first].time;
    playClickSound();
}

void TimelinePlayer::playKeystrokeSounds(double from, double to)
{
    if (!FiniteArguments::allFinite(from, to))
        return;
    if (!m_keystrokeSoundsEnabled || !m_keystrokeSoundPlayer || m_keystrokeSoundPlayer->buffers().empty()
        || !m_isPlaying)
        return;
    const double sensitivity = m_keystrokeVelocitySensitivity;
    for (const TimelineKeystrokeEvent& event : m_keystrokeEvents) {
        if (!event.enabled || !(from < event.time && event.time <= to))
            continue;
        const double factor = (1.0 - sensitivity) + event.velocity * sensitivity;
        m_keystrokeSoundPlayer->play(event.keyType, factor, m_keystrokeVolume);
    }
}

void TimelinePlayer::toggleClickEnabled(Uuid id)
{
    settleCursorEvents();
    CursorEventList events = m_cursorEvents;
    const auto it
        = std::find_if(events.begin(), events.end(), [&](const TimelineCursorEvent& event) { return event.id == id; });
    if (it == events.end())
        return;
    it->enabled = !it->enabled;
    PUBLISH(cursorEvents, SharedList(std::move(events)));
}
