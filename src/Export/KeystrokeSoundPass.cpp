// EffectsExporter::addKeystrokeSounds: every keystroke's typing sound mixed
// into one audio file, added to the composition as one track.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "Export/EffectsExporter.h"
#include "Export/FloatCafWriter.h"
#include "Model/Uuid.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/System/Log.h"
#include "Platform/System/Paths.h"

namespace {

// Loading order; "key" and "key2" alternate for ordinary keys.
constexpr std::array<const char*, 5> kSoundNames = { "key", "key2", "enter", "delete", "space" };
// The mix is made and written this many frames at a time (512 KiB of stereo
// float), so the length of the session does not decide the memory used.
constexpr std::uint64_t kChunkFrames = 1 << 16;

using Sound = std::vector<float>; // interleaved stereo at the mix rate

// A pack's sound decoded whole at the mix format; none when the file is
// missing, not audio, or too long to be a keystroke sound.
std::optional<Sound> loadSound(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    auto asset = MediaAsset::open(path.string());
    if (!asset)
        return std::nullopt;
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Audio);
    if (!track)
        return std::nullopt;
    const double seconds = track->timeRange.duration.seconds();
    if (!(seconds <= EffectsExporter::kMaxSoundSeconds)) {
        qCWarning(Log::exporting(), "Keystroke sound %s is longer than %.0f s and is not used", path.c_str(),
            EffectsExporter::kMaxSoundSeconds);
        return std::nullopt;
    }
    // Mono is read as mono and doubled here: the same level on both sides,
    // not a -3 dB pan-law upmix.
    const bool mono = track->channelCount == 1;
    auto reader = MediaReader::openAudio(*asset, track->trackID,
        AudioReadSettings { EffectsExporter::kKeystrokeSampleRate, mono ? 1 : EffectsExporter::kKeystrokeChannels });
    if (!reader)
        return std::nullopt;
    // A read that fails part way keeps what was read (as a short sound).
    const auto maxSamples = static_cast<std::size_t>((EffectsExporter::kMaxSoundSeconds + 1)
        * EffectsExporter::kKeystrokeSampleRate * EffectsExporter::kKeystrokeChannels);
    Sound sound;
    while (auto buffer = (*reader)->nextAudioBuffer()) {
        const std::span<const float> samples = buffer->floatSamples();
        if (mono) {
            for (float sample : samples)
                sound.insert(sound.end(), { sample, sample });
        } else {
            sound.insert(sound.end(), samples.begin(), samples.end());
        }
        if (sound.size() > maxSamples)
            break;
    }
    sound.resize(
        std::min(sound.size(), maxSamples) / EffectsExporter::kKeystrokeChannels * EffectsExporter::kKeystrokeChannels);
    return sound;
}

struct Placement {
    std::uint64_t start = 0; // frame in the mix
    const Sound* sound = nullptr;
    std::uint64_t frames() const { return sound->size() / EffectsExporter::kKeystrokeChannels; }
};

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace

std::filesystem::path EffectsExporter::keystrokeSoundPackFolder(std::int64_t packId)
{
    return std::filesystem::path(Paths::applicationDataFolder().toStdString()) / "sound-packs" / std::to_string(packId);
}

std::expected<std::optional<int>, ExportRunError> EffectsExporter::addKeystrokeSounds(Composition& composition,
    const MediaTime& duration, const std::vector<TimelineKeystrokeEvent>& keystrokeEvents,
    const std::filesystem::path& workFolder)
{
    std::vector<const TimelineKeystrokeEvent*> events;
    for (const TimelineKeystrokeEvent& event : keystrokeEvents)
        if (event.enabled)
            events.push_back(&event);
    if (events.empty()) {
        qCInfo(Log::exporting(), "No enabled keystroke events for export");
        return std::nullopt;
    }
    const std::optional<std::int64_t> packId = m_session.editState.soundPackId;
    if (!packId) {
        qCInfo(Log::exporting(), "No sound pack selected for keystroke export");
        return std::nullopt;
    }

    const std::filesystem::path folder = keystrokeSoundPackFolder(*packId);
    std::map<std::string, Sound> sounds;
    for (const char* name : kSoundNames)
        if (std::optional<Sound> sound = loadSound(folder / (std::string(name) + ".wav")))
            sounds.emplace(name, std::move(*sound));
    if (!sounds.contains("key")) {
        qCCritical(Log::exporting(), "No cached WAV files found for sound pack %lld", static_cast<long long>(*packId));
        return std::nullopt;
    }
    qCInfo(Log::exporting(), "Loaded %ld sound buffers for keystroke export", static_cast<long>(sounds.size()));

    // Frame positions are 32-bit, as the mix's length is.
    const double durationSeconds = duration.seconds();
    const double maxFrames = double(std::numeric_limits<std::uint32_t>::max());
    const auto totalFrames = static_cast<std::uint64_t>(std::clamp(
        std::isfinite(durationSeconds) ? std::trunc(durationSeconds * kKeystrokeSampleRate) : 0.0, 0.0, maxFrames));

    std::vector<Placement> placements;
    bool useSecondKey = false;
    for (const TimelineKeystrokeEvent* event : events) {
        std::string name;
        if (event->keyType == "enter" || event->keyType == "delete" || event->keyType == "space") {
            name = event->keyType;
        } else {
            name = useSecondKey && sounds.contains("key2") ? "key2" : "key";
            useSecondKey = !useSecondKey;
        }
        auto found = sounds.find(name);
        const Sound& sound = found != sounds.end() ? found->second : sounds.at("key");
        // A time before zero has no frame (and no sound).
        const double frame = std::trunc(event->time * kKeystrokeSampleRate);
        if (!(frame >= 0) || frame >= double(totalFrames))
            continue;
        placements.push_back({ static_cast<std::uint64_t>(frame), &sound });
    }
    if (placements.empty())
        return std::nullopt;
    qCInfo(Log::exporting(), "Mixed %ld keystroke sounds into export audio", static_cast<long>(placements.size()));

    // Mix chunk by chunk straight into the file.
    std::stable_sort(
        placements.begin(), placements.end(), [](const Placement& a, const Placement& b) { return a.start < b.start; });
    std::uint64_t longest = 0;
    for (const Placement& p : placements)
        longest = std::max(longest, p.frames());
    const std::filesystem::path file = workFolder / ("keystroke_mix_" + Uuid::random().toString() + ".caf");
    FloatCafWriter writer;
    if (std::error_code ec = writer.open(file, kKeystrokeSampleRate, kKeystrokeChannels, totalFrames))
        return std::unexpected(ExportRunError(ExportFileError { file, ec, "write" }));
    std::vector<float> chunk;
    std::size_t first = 0;
    for (std::uint64_t chunkStart = 0; chunkStart < totalFrames; chunkStart += kChunkFrames) {
        if (cancelRequested())
            return std::unexpected(ExportRunError(ExportError::cancelled()));
        const std::uint64_t chunkEnd = std::min(totalFrames, chunkStart + kChunkFrames);
        chunk.assign((chunkEnd - chunkStart) * kKeystrokeChannels, 0.0f);
        while (first < placements.size() && placements[first].start + longest <= chunkStart)
            ++first;
        for (std::size_t i = first; i < placements.size() && placements[i].start < chunkEnd; ++i) {
            const Placement& p = placements[i];
            const std::uint64_t from = std::max(chunkStart, p.start);
            const std::uint64_t to = std::min(chunkEnd, p.start + p.frames());
            for (std::uint64_t f = from; f < to; ++f)
                for (int c = 0; c < kKeystrokeChannels; ++c)
                    chunk[(f - chunkStart) * kKeystrokeChannels + c]
                        += (*p.sound)[(f - p.start) * kKeystrokeChannels + c];
        }
        if (std::error_code ec = writer.write(chunk))
            return std::unexpected(ExportRunError(ExportFileError { file, ec, "write" }));
    }
    if (std::error_code ec = writer.close())
        return std::unexpected(ExportRunError(ExportFileError { file, ec, "write" }));

    auto asset = MediaAsset::open(file.string());
    if (!asset)
        return std::unexpected(ExportRunError(asset.error()));
    const MediaTrack* source = (*asset)->firstTrack(MediaType::Audio);
    if (!source) {
        removeQuietly(file);
        return std::nullopt;
    }
    CompositionTrack* track = composition.addTrack(MediaType::Audio);
    if (!track) {
        removeQuietly(file);
        return std::nullopt;
    }
    auto inserted = track->insertTimeRange(
        MediaTimeRange(MediaTime::zero(), (*asset)->duration()), *asset, source->trackID, MediaTime::zero());
    if (!inserted)
        return std::unexpected(ExportRunError(inserted.error()));
    // The file stays in the run's folder until the run ends: the reader
    // decodes it while the export runs.
    return track->trackID();
}
