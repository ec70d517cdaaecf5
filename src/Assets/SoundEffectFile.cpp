/*
 * Decodes a whole sound file into stereo samples at the output rate, or reports which stage
 * failed. A resource path is first copied to a temporary file, and both kinds of path end in
 * decodeLocalFile. That function checks the track before reading, gathers the samples buffer by
 * buffer, then trims the result to the allowed length and to whole frames.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "Assets/SoundEffectFile.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"

namespace {
using Error = SoundEffectFileError;

std::unexpected<Error> failure(Error::Kind kind, std::string description)
{
    return std::unexpected(Error { kind, std::move(description) });
}

std::expected<SharedSoundBuffer, Error> decodeLocalFile(const std::string& path)
{
    auto asset = MediaAsset::open(path);
    if (!asset)
        return failure(Error::Kind::cannotOpen, asset.error().message);
    const MediaTrack* track = (*asset)->firstTrack(MediaType::Audio);
    // The sample rate is a divisor further down, so zero must be turned away here.
    if (!track || track->sampleRate <= 0 || track->channelCount <= 0)
        return failure(Error::Kind::cannotOpen, "no audio in the file");
    const double seconds = track->timeRange.duration.seconds();
    // Written as a negated comparison so that a duration that is not a number is refused too.
    if (!(seconds <= kMaxSoundEffectSeconds))
        return failure(Error::Kind::readFailed,
            "the sound is longer than " + std::to_string(int(kMaxSoundEffectSeconds)) + " seconds");

    const bool mono = track->channelCount == 1;
    const int rate = SoundEffectBuffer::kSampleRate;
    // Decides whether the length is trimmed below and which error an empty result gives.
    const bool asRead = track->sampleRate == rate && track->channelCount == SoundEffectBuffer::kChannels;
    // Mono is read as one channel and doubled in the loop; a track with more than two channels is
    // asked for as two.
    auto reader = MediaReader::openAudio(*asset, track->trackID, AudioReadSettings { rate, mono ? 1 : 2 });
    if (!reader)
        return failure(Error::Kind::readFailed, reader.error().message);

    auto sound = std::make_shared<SoundEffectBuffer>();
    // One second above the limit: (5 + 1) × 44,100 × 2 = 529,200 samples. It stops a file that
    // holds more sound than its stated duration. The check follows each append, so the last buffer
    // may overshoot.
    const auto maxSamples = size_t((kMaxSoundEffectSeconds + 1) * rate * SoundEffectBuffer::kChannels);
    while (auto buffer = (*reader)->nextAudioBuffer()) {
        const std::span<const float> samples = buffer->floatSamples();
        if (mono) {
            for (float sample : samples)
                sound->samples.insert(sound->samples.end(), { sample, sample });
        } else {
            sound->samples.insert(sound->samples.end(), samples.begin(), samples.end());
        }
        if (sound->samples.size() > maxSamples)
            break;
    }
    // The loop ends alike at the end of the sound and on an error; the status tells them apart,
    // and a partly decoded sound is dropped.
    if ((*reader)->status() == MediaReaderStatus::Failed) {
        const auto error = (*reader)->error();
        return failure(Error::Kind::readFailed, error ? error->message : "the file could not be decoded");
    }
    if (!asRead) {
        // What a converter with room for the source's length at the new rate
        // holds: the resampler's tail beyond it is dropped.
        const double sourceFrames = std::round(seconds * track->sampleRate);
        // 1,000 frames at 22,050 Hz give 2,000; one frame at 96 kHz gives 0.459, truncated to 0,
        // and is refused.
        const auto capacity = int64_t(std::trunc(double(rate) / track->sampleRate * sourceFrames));
        if (capacity <= 0)
            return failure(Error::Kind::convertFailed, "no frames at the output rate");
        // The smaller of the two, because resizing upwards would append silence.
        sound->samples.resize(std::min(sound->samples.size(), size_t(capacity) * SoundEffectBuffer::kChannels));
    }
    // Integer division drops an odd last sample: 7 samples become 6, three full frames.
    sound->samples.resize(sound->samples.size() / SoundEffectBuffer::kChannels * SoundEffectBuffer::kChannels);
    if (sound->samples.empty())
        return failure(asRead ? Error::Kind::readFailed : Error::Kind::convertFailed, "the file holds no sound");
    return sound;
}
} // namespace

std::expected<SharedSoundBuffer, SoundEffectFileError> decodeSoundEffectFile(const QString& path)
{
    // A leading colon marks a Qt resource path.
    if (!path.startsWith(QLatin1Char(':'))) {
        const QFileInfo info(path);
        if (!info.isFile())
            return failure(Error::Kind::cannotOpen, "no such file");
        return decodeLocalFile(path.toStdString());
    }
    // The media reader opens files only: a resource goes through a copy.
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        return failure(Error::Kind::cannotOpen, "no such resource");
    QTemporaryFile copy;
    // Flushed because the reader opens the copy by name and sees only what has reached the file.
    // The copy is deleted when this function returns, after decoding has finished.
    if (!copy.open() || copy.write(resource.readAll()) < 0 || !copy.flush())
        return failure(Error::Kind::readFailed, copy.errorString().toStdString());
    return decodeLocalFile(copy.fileName().toStdString());
}
