// Speech recognition of recorded audio: one recognizer per transcription run,
// asked to recognise one stretch of samples at a time, on the device or on a
// server. What it answers is the final result of one recognition: timed
// segments, usually one word each, in time order.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One recognised stretch: its text as the recognizer gives it, and where it
// lies in seconds from the first sample handed in.
struct RecognizedSegment {
    std::string substring;
    double timestamp = 0;
    double duration = 0;
    friend bool operator==(const RecognizedSegment&, const RecognizedSegment&) = default;
};

// Where a recognition runs. Only the device is served here; a server request
// fails at once with an error value.
enum class RecognitionMode { onDevice, server };

struct SpeechRecognitionError {
    std::string message; // user-readable, as the recognizer says it

    static constexpr std::string_view typeName = "SpeechRecognitionError";
    const std::string& localizedDescription() const { return message; }
    std::string debugDescription() const { return "recognitionError(" + message + ")"; }
};

// A stretch of the samples, in seconds from the first sample handed in.
struct HeardSpan {
    double timestamp = 0;
    double duration = 0;
    friend bool operator==(const HeardSpan&, const HeardSpan&) = default;
};

// The final result of one recognition: its words, and the stretches that it
// took for speech but could make no word of (too faint, too unclear). A
// recognizer that cannot tell leaves the latter empty, so a list of segments
// alone is a result too.
struct Recognition {
    Recognition(std::vector<RecognizedSegment> segments = {}, std::vector<HeardSpan> speechWithoutWords = {})
        : segments(std::move(segments))
        , speechWithoutWords(std::move(speechWithoutWords))
    {
    }
    std::vector<RecognizedSegment> segments; // in time order
    std::vector<HeardSpan> speechWithoutWords; // in time order
    friend bool operator==(const Recognition&, const Recognition&) = default;
};

using RecognitionOutcome = std::expected<Recognition, SpeechRecognitionError>;

class SpeechRecognizer {
public:
    // The samples every recognition takes: 16 kHz, mono, signed 16-bit.
    static constexpr int kSampleRate = 16000;

    virtual ~SpeechRecognizer() = default;

    // The identifier of the locale it recognises, such as "en_US". Cheap and
    // constant; any thread.
    virtual std::string localeIdentifier() const = 0;

    // Whether recognitions can run (its model is there and loads). May load
    // the model on first call and block for a moment: call it from a worker.
    virtual bool isAvailable() = 0;

    // The share of the samples recognised so far, 0...1, rising.
    using Progress = std::function<void(double fraction)>;

    // Recognises `samples` as one utterance and answers its final result:
    // the segments in time order (none when nothing was recognised) and the
    // speech it heard without making words of it.
    // Blocks for the whole recognition; call it from a worker, one call at a
    // time per recognizer. The samples are only read during the call.
    // `progress`, when set, is called on the calling thread as the
    // recognition moves through the samples (a recognizer that cannot tell
    // may call it only at the end, or not at all).
    virtual RecognitionOutcome recognize(
        std::span<const int16_t> samples, RecognitionMode mode, const Progress& progress = {})
        = 0;
};

// Makes the recognizer of one run, or none when no recognizer for the
// default locale can be made. Any thread.
using SpeechRecognizerFactory = std::function<std::shared_ptr<SpeechRecognizer>()>;
