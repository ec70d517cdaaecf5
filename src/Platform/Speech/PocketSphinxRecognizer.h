// Speech recognition on the device with PocketSphinx and its packaged
// US-English model. One decoder per recognizer, made on first use and kept for
// the recognizer's life, so a transcription run loads the model once.
//
// Each stretch of speech (between pauses of half a second or more) is decoded
// as an utterance of its own; silence is not searched at all, and neither is
// sound that is not voiced like speech (clicks, rustles, knocks and the rings
// they leave), which the decoder would otherwise fill with words. A stretch
// that gives no word is told as speech without words.
// PocketSphinx reports words as frames (100 a second); each word of the best
// hypothesis becomes one segment from its first frame to the end of its last.
// Silences, sentence marks and noise fillers are left out, and the numbered
// pronunciation variants ("read(2)") give their plain word. There is no
// punctuation. Server recognition does not exist here: a server request fails
// at once.
#pragma once

#include <memory>
#include <string>

#include "Platform/Speech/SpeechRecognizer.h"

class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    // The packaged model's folder (holding "en-us/en-us", "en-us/en-us.lm.bin"
    // and "en-us/cmudict-en-us.dict").
    static std::string defaultModelFolder();
    // A recognizer over the model in `modelFolder`. Nothing is loaded yet.
    explicit PocketSphinxRecognizer(std::string modelFolder = defaultModelFolder());
    ~PocketSphinxRecognizer() override;

    // The factory of the application: one PocketSphinx recognizer per run.
    static SpeechRecognizerFactory factory();

    std::string localeIdentifier() const override { return "en_US"; }
    // Loads the model; false when its files are missing or do not load.
    bool isAvailable() override;
    // Reports progress after each stretch of speech is decoded.
    RecognitionOutcome recognize(
        std::span<const int16_t> samples, RecognitionMode mode, const Progress& progress = {}) override;

    // The word a hypothesis entry stands for, or empty for the entries that
    // are no words (silence, sentence marks, fillers).
    static std::string spokenWord(const std::string& entry);

    // The stretches of `samples` that hold speech: sound above the noise
    // floor near a vowel (sound voiced for 60 ms on end: periodic at a
    // voice's pitch and mostly within the voice's band, and not the one
    // steady tone of a ring or a beep), a quarter second around each;
    // pauses under half a second stay inside.
    struct Stretch {
        size_t begin = 0; // sample index
        size_t end = 0;
        bool operator==(const Stretch&) const = default;
    };
    static std::vector<Stretch> speechStretches(std::span<const int16_t> samples);

private:
    struct Decoder;
    std::expected<void, SpeechRecognitionError> decodeUtterance(
        std::span<const int16_t> samples, double offsetSeconds, std::vector<RecognizedSegment>& segments);
    std::string m_modelFolder;
    std::unique_ptr<Decoder> m_decoder;
    bool m_loadTried = false;
};
