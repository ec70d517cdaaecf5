/*
 * Turns a pack folder into decoded sounds and hands each keystroke to one voice of a pooled
 * output. loadSounds() fills m_buffers by sound name and then opens m_output; play() looks the
 * name up in the first and sounds it through the second, so it stays silent until both are there.
 * stop() undoes only the output half, and the next loadSounds() opens a new one.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include <QDir>

#include "Assets/KeystrokeSoundPlayer.h"
#include "Assets/SoundEffectFile.h"
#include "Platform/System/Log.h"

namespace {
constexpr std::array<const char*, 5> kSoundNames = { "key", "key2", "enter", "delete", "space" };

KeystrokeSoundPlayer::CoinToss randomCoin()
{
    // std::function needs a copyable target, so the generator sits behind a shared pointer; copies
    // of the toss then draw from one sequence instead of each repeating it.
    auto engine = std::make_shared<std::mt19937>(std::random_device {}());
    return [engine] { return std::bernoulli_distribution(0.5)(*engine); };
}
} // namespace

KeystrokeSoundPlayer::KeystrokeSoundPlayer(OutputFactory makeOutput, CoinToss coin)
    : m_makeOutput(std::move(makeOutput))
    , m_coin(coin ? std::move(coin) : randomCoin())
{
}

KeystrokeSoundPlayer::~KeystrokeSoundPlayer()
{
    stop();
}

void KeystrokeSoundPlayer::loadSounds(const QString& folder)
{
    // Comes before the early returns below, which would otherwise leave the previous pack's output
    // open.
    stop();
    m_buffers.clear();
    for (const char* name : kSoundNames) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
        auto sound = decodeSoundEffectFile(path);
        if (sound) {
            m_buffers.emplace(name, std::move(*sound));
            continue;
        }
        switch (sound.error().kind) {
        case SoundEffectFileError::Kind::cannotOpen:
            break;
        case SoundEffectFileError::Kind::readFailed:
            qCCritical(Log::exporting(), "Failed to read WAV %s: %s", name, sound.error().description.c_str());
            break;
        case SoundEffectFileError::Kind::convertFailed:
            qCCritical(Log::exporting(), "Failed to convert WAV %s to standard format", name);
            break;
        }
    }
    if (m_buffers.empty() || !m_makeOutput)
        return;
    std::unique_ptr<SoundEffectOutput> output = m_makeOutput();
    if (!output)
        return;
    if (auto opened = output->open(kPoolSize); !opened) {
        qCCritical(Log::exporting(), "%s", opened.error().message().c_str());
        return;
    }
    // Kept only once open() has succeeded, so a non-null m_output means a running one.
    m_output = std::move(output);
}

void KeystrokeSoundPlayer::play(std::string_view name, double velocity, float volume)
{
    std::string_view chosen = name;
    if (name == "key" && !m_buffers.empty() && m_buffers.contains("key2") && m_coin())
        chosen = "key2";
    // A pack holding just "key" and "key2" plays "key" for "enter": the toss applies to a
    // requested "key", not to this fallback.
    auto found = m_buffers.find(chosen);
    if (found == m_buffers.end())
        found = m_buffers.find("key");
    if (found == m_buffers.end() || !m_output)
        return;
    // With four voices, index 5 gives voice 1.
    const int voice = int(m_nodeIndex % kPoolSize);
    ++m_nodeIndex;
    // NaN (from a NaN velocity or volume) plays silently rather than at full level.
    const float gain = volume * float(velocity);
    m_output->setVolume(voice, std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f));
    m_output->play(voice, found->second, SoundEffectOutput::Start::queued);
}

void KeystrokeSoundPlayer::stop()
{
    if (!m_output)
        return;
    for (int voice = 0; voice < kPoolSize; ++voice)
        m_output->stopVoice(voice);
    m_output->close();
    m_output.reset();
}
