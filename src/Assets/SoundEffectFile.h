// Decoding a short sound file (a pack's WAV, a bundled click) whole into the
// sound-effect output's format: float, 44.1 kHz, stereo. Mono is doubled to
// both sides at the same level. A file at another rate is resampled, and its
// length is held to the converted capacity: floor(44100 / rate × frames)
// (4,800 frames at 48 kHz give 4,410).
//
// Sounds longer than kMaxSoundSeconds are refused, as the export refuses
// them: a key or click sound that long is not one, and would hold megabytes.
//
// Threads: any; blocks for the file.
#pragma once

#include <expected>
#include <string>

#include <QString>

#include "Platform/Audio/SoundEffectOutput.h"

struct SoundEffectFileError {
    enum class Kind {
        cannotOpen, // missing, or not an audio file
        readFailed, // opens, but decoding fails or it is too long
        convertFailed, // no frames at the output rate
    };
    Kind kind;
    std::string description;
};

// The export's limit for pack sounds (EffectsExporter::kMaxSoundSeconds).
inline constexpr double kMaxSoundEffectSeconds = 5.0;

// `path` is a file path or a Qt resource path (":/sounds/click.wav").
std::expected<SharedSoundBuffer, SoundEffectFileError> decodeSoundEffectFile(const QString& path);
